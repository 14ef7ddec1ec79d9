// SIGINT, SIGTERM and SIGHUP while outputs are under construction, and the
// table of those outputs' temporaries that a signal handler removes.
//
// A program (ecgtool) ends on such a signal: its handler removes every
// temporary and ends the process with status 128 + the signal (130, 143,
// 129). A library caller (the Python package) opens a SignalsDeferred
// scope around each call instead: while one is open, in any thread, the
// signal ends nothing. It is counted, handed at once to the handler that
// was in place before (Python's, which only notes it), and the work of
// every open scope stops at its next check (check_interrupted) with
// Interrupted, its temporaries removed as the outputs unwind. A signal
// whose action was the default is raised again, with the default action,
// once the last scope has closed; an ignored one is left ignored.
//
// fork: the child of a process with scopes open in other threads starts
// with none open, the temporaries table empty (they are the parent's) and
// the handlers that were in place before the scopes.
#pragma once

#include <csignal>
#include <string>

#include "records/base/error.hpp"

namespace ecgtool {

// The work of a SignalsDeferred scope stopped by a signal.
class Interrupted : public Error {
public:
    explicit Interrupted(int signal);
    int signal() const { return signal_; }

private:
    int signal_;
};

// Program mode: installs the handlers that remove the temporaries and end
// the process (once; nothing in library mode).
void install_exit_handlers();

// Library mode from now on: install_exit_handlers does nothing, signals are
// deferred by SignalsDeferred scopes.
void use_library_signals();

// A temporary's path entered in the table (Error "<name>: too many
// temporary files at once" when it is full, "<name>: path too long").
// Returns its entry, for leave_temporary.
int enter_temporary(const std::string& path, const std::string& name);
void leave_temporary(int slot);

// One library call's span: see above. Scopes nest and may be open in many
// threads at once.
class SignalsDeferred {
public:
    SignalsDeferred();
    ~SignalsDeferred();
    SignalsDeferred(const SignalsDeferred&) = delete;
    SignalsDeferred& operator=(const SignalsDeferred&) = delete;

    // The signal that arrived since the scope opened (the last one), or 0.
    int signal() const;

private:
    unsigned long mark_;
    const SignalsDeferred* outer_;
};

// Throws Interrupted when a signal arrived since the current thread's
// innermost SignalsDeferred scope opened; nothing outside a scope.
void check_interrupted();
bool interrupted();

// The cleanup signals held back in the calling thread for the scope's
// lifetime (a rename sequence that must not be cut).
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

} // namespace ecgtool
