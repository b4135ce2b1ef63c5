// Leaving nothing behind when the process is stopped by SIGINT, SIGTERM or SIGHUP: the private temporary
// folders and whatever else a caller lists are removed before the process ends by that signal.
#pragma once

#include <atomic>

namespace pictavo {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread it starts afterwards, and
// starts a thread that waits for them. On one it removes the private temporary folders, runs `cleanUp` (when
// given) and ends the process by the same signal with its default action, so the status says which.
// SIGXFSZ is ignored: a file-size limit then fails the write (EFBIG) instead of killing the process.
// To be called first in main, before any other thread exists; a program started later should be given
// an empty signal mask.
// With `stop`: the first SIGINT or SIGTERM only stores its number there, for the program to stop its work
// at the next page and end by itself; a second one (or SIGHUP) still cleans up and ends the process at once,
// so a run stuck in one long page can be stopped.
void CleanUpOnSignals(void (*cleanUp)() = nullptr, std::atomic<int>* stop = nullptr);

} // namespace pictavo
