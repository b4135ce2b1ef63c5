#include "platform/temp/signal_cleanup.h"

#include "platform/temp/temp_folder.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace pictavo {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void CleanUpOnSignals(void (*cleanUp)(), std::atomic<int>* stop) {
    std::signal(SIGXFSZ, SIG_IGN);
    // A signal blocked everywhere waits for sigwait on an ordinary thread, where the cleanup may take locks
    // and call anything, instead of interrupting a thread that holds them.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, cleanUp, stop] {
        int signal = 0;
        for (;;) {
            if (sigwait(&set, &signal) != 0) continue;
            if (!stop || signal == SIGHUP) break;
            int none = 0;
            if (!stop->compare_exchange_strong(none, signal)) break; // asked before: stop now
        }
        RemovePrivateTempFolders();
        if (cleanUp) cleanUp();
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
        _exit(128 + signal); // not reached: the default action of these signals ends the process
    }).detach();
}

} // namespace pictavo
