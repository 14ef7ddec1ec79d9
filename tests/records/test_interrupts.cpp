// Signals in a library call: deferred, handed on, stopping the work with
// its temporaries removed; the inputs of a call are its own; a forked
// child starts with no call open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "records/base/file_io.hpp"
#include "records/base/interrupts.hpp"

namespace ecgtool {
namespace {

std::atomic<int> g_handled{0};
extern "C" void count_signal(int) { g_handled.fetch_add(1); }

// The action of sig for the test's span, put back after it.
class Action {
public:
    Action(int sig, void (*handler)(int)) : sig_(sig) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, &old_);
    }
    ~Action() { ::sigaction(sig_, &old_, nullptr); }

private:
    int sig_;
    struct sigaction old_ {};
};

std::string scratch_dir() {
    char pattern[] = "/tmp/ecgdsp-interrupts-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string("./");
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Entries of dir besides "." and "..".
int entries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    ::closedir(d);
    return n;
}

void (*current_handler(int sig))(int) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) ? nullptr : now.sa_handler;
}

TEST(Interrupts, ASignalInAScopeIsHandedOnAndStopsTheWork) {
    use_library_signals();
    const struct {
        const char* what;
        int sig;
        void (*before)(int);
        bool stops;  // check_interrupted throws
        int handled; // calls of the handler that was in place
    } cases[] = {
        {"SIGINT, a handler in place", SIGINT, count_signal, true, 1},
        {"SIGTERM, a handler in place", SIGTERM, count_signal, true, 1},
        {"SIGHUP, a handler in place", SIGHUP, count_signal, true, 1},
        {"SIGTERM ignored", SIGTERM, SIG_IGN, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const Action action(k.sig, k.before);
        g_handled = 0;
        {
            const SignalsDeferred scope;
            EXPECT_NO_THROW(check_interrupted());
            ::raise(k.sig);
            EXPECT_EQ(scope.signal(), k.stops ? k.sig : 0);
            if (k.stops) {
                EXPECT_THROW(check_interrupted(), Interrupted);
            } else {
                EXPECT_NO_THROW(check_interrupted());
            }
        }
        EXPECT_EQ(g_handled.load(), k.handled);
        EXPECT_EQ(current_handler(k.sig), k.before); // the action from before the scope is back
        EXPECT_NO_THROW(check_interrupted());        // outside a scope: never
    }
}

TEST(Interrupts, AnOutputSetStoppedByASignalLeavesNothing) {
    use_library_signals();
    const Action action(SIGINT, count_signal);
    const std::string dir = scratch_dir();
    {
        const SignalsDeferred scope;
        OutputSet out;
        PendingFile& f = out.add(dir + "out.dat");
        f.write(std::string(1000, 'x'));
        ::raise(SIGINT);
        EXPECT_THROW(f.write(std::string(1000, 'y')), Interrupted);
        EXPECT_THROW(out.commit(), Interrupted);
    }
    EXPECT_FALSE(exists(dir + "out.dat"));
    EXPECT_EQ(entries(dir), 0);
    ::rmdir(dir.c_str());
}

TEST(Interrupts, TheInputsOfACallAreItsOwn) {
    const std::string dir = scratch_dir();
    const std::string path = dir + "in.dat";
    write_file_atomic(path, std::string("data"));
    {
        const CommandInputs call;
        const InputFile in(path);
        EXPECT_THROW(check_output_path(path), Error); // an input of this call
    }
    {
        // The next call may write it. (Outside any call, the process's own
        // table would answer: it holds what earlier tests opened.)
        const CommandInputs next;
        EXPECT_NO_THROW(check_output_path(path));
    }
    {
        const CommandInputs call;
        EXPECT_NO_THROW(write_file_atomic(path, std::string("new")));
    }
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

TEST(Interrupts, AChildForkedWhileAnotherThreadIsInACallStartsWithNone) {
    use_library_signals();
    const Action action(SIGTERM, count_signal);
    std::atomic<bool> inside{false}, done{false};
    std::thread call([&] {
        const SignalsDeferred scope;
        inside = true;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(current_handler(SIGTERM), nullptr); // the deferring handler (SA_SIGINFO)
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The parent's scope is not the child's: its own action is back.
        ::_exit(current_handler(SIGTERM) == count_signal ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    done = true;
    call.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(current_handler(SIGTERM), count_signal);
}

} // namespace
} // namespace ecgtool
