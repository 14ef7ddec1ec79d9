#include "records/base/interrupts.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace ecgtool {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = 3;

int index_of(int sig) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == sig) return i;
    }
    return -1;
}

const char* name_of(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// The temporaries: fixed storage that a handler reads without allocating
// or locking. A slot's path is written while it is busy and read only
// while it is held.
constexpr int kSlots = 256;
constexpr std::size_t kSlotPath = 4096;
enum SlotState : int { kFree = 0, kBusy = 1, kHeld = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    char path[kSlotPath];
};
Slot g_slots[kSlots];

void remove_temporaries() {
    for (Slot& s : g_slots) {
        if (s.state.load() == kHeld) ::unlink(s.path);
    }
}

std::atomic<bool> g_library{false};
std::atomic<bool> g_exit_installed{false};

// Library mode. The handler reads g_before, written only while no
// deferring handler is installed.
std::atomic<unsigned long> g_count{0}; // signals deferred so far
std::atomic<int> g_last{0};
std::atomic<int> g_default_pending{0}; // bit i: kSignals[i] came while its action was the default
struct sigaction g_before[kSignalCount];
bool g_installed[kSignalCount] = {};
std::mutex g_scopes_lock; // g_scopes and the installation
int g_scopes = 0;
thread_local const SignalsDeferred* t_scope = nullptr;
thread_local int t_depth = 0;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned long>::is_always_lock_free,
              "the handlers use lock-free atomics only");

extern "C" void remove_temporaries_and_exit(int sig) {
    remove_temporaries();
    static const char msg[] = "ecgtool: interrupted\n";
    const ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    ::_exit(128 + sig);
}

extern "C" void defer_signal(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    g_last.store(sig);
    g_count.fetch_add(1);
    const int i = index_of(sig);
    if (i >= 0) {
        const struct sigaction& before = g_before[i];
        if (before.sa_flags & SA_SIGINFO) {
            if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
        } else if (before.sa_handler == SIG_DFL) {
            g_default_pending.fetch_or(1 << i);
        } else if (before.sa_handler != SIG_IGN) {
            before.sa_handler(sig);
        }
    }
    errno = saved_errno;
}

bool is_deferring(const struct sigaction& sa) { return (sa.sa_flags & SA_SIGINFO) && sa.sa_sigaction == defer_signal; }

void install_deferring() {
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction now {};
        ::sigaction(kSignals[i], nullptr, &now);
        g_installed[i] = false;
        if (is_deferring(now) || (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)) continue;
        g_before[i] = now;
        struct sigaction sa {};
        sa.sa_sigaction = defer_signal;
        sa.sa_flags = SA_SIGINFO; // no SA_RESTART: a blocking read returns EINTR and the work checks
        sigemptyset(&sa.sa_mask);
        for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
        ::sigaction(kSignals[i], &sa, nullptr);
        g_installed[i] = true;
    }
}

// Puts back the actions from before the scopes, where no one replaced the
// deferring handler meanwhile.
void restore_before() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (!g_installed[i]) continue;
        struct sigaction now {};
        ::sigaction(kSignals[i], nullptr, &now);
        if (is_deferring(now)) ::sigaction(kSignals[i], &g_before[i], nullptr);
        g_installed[i] = false;
    }
}

// A forked child has only the forking thread: the other threads' scopes
// and temporaries are the parent's.
void before_fork() { g_scopes_lock.lock(); }
void after_fork_parent() { g_scopes_lock.unlock(); }
void after_fork_child() {
    for (Slot& s : g_slots) s.state.store(kFree);
    g_scopes = t_depth;
    if (g_scopes == 0) {
        restore_before();
        g_default_pending.store(0);
    }
    g_scopes_lock.unlock();
}

struct ForkHandlers {
    ForkHandlers() { ::pthread_atfork(before_fork, after_fork_parent, after_fork_child); }
} g_fork_handlers;

} // namespace

Interrupted::Interrupted(int signal) : Error(std::string("interrupted by ") + name_of(signal)), signal_(signal) {}

void install_exit_handlers() {
    if (g_library.load() || g_exit_installed.exchange(true)) return;
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_exit;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

void use_library_signals() { g_library.store(true); }

int enter_temporary(const std::string& path, const std::string& name) {
    if (path.size() >= kSlotPath) throw Error(name + ": path too long");
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_slots[i].state.store(kHeld);
        return i;
    }
    throw Error(name + ": too many temporary files at once");
}

void leave_temporary(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree);
}

SignalsDeferred::SignalsDeferred() : mark_(g_count.load()), outer_(t_scope) {
    {
        const std::lock_guard<std::mutex> held(g_scopes_lock);
        if (g_scopes++ == 0) install_deferring();
    }
    ++t_depth;
    t_scope = this;
}

SignalsDeferred::~SignalsDeferred() {
    t_scope = outer_;
    --t_depth;
    int pending = 0;
    {
        const std::lock_guard<std::mutex> held(g_scopes_lock);
        if (--g_scopes == 0) {
            restore_before();
            pending = g_default_pending.exchange(0);
        }
    }
    // The default action, now that the work has unwound: the process ends
    // as it would have without the scopes.
    for (int i = 0; i < kSignalCount; ++i) {
        if (pending & (1 << i)) ::raise(kSignals[i]);
    }
}

int SignalsDeferred::signal() const { return g_count.load() != mark_ ? g_last.load() : 0; }

bool interrupted() { return t_scope && t_scope->signal() != 0; }

void check_interrupted() {
    if (!t_scope) return;
    if (const int sig = t_scope->signal()) throw Interrupted(sig);
}

SignalsBlocked::SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalsBlocked::~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

} // namespace ecgtool
