// Leaving nothing behind when the process is stopped by SIGINT, SIGTERM or SIGHUP: the private temporary
// folders and whatever else a caller lists are removed before the process ends by that signal.
#pragma once

namespace pictavo {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread it starts afterwards, and
// starts a thread that waits for them. On one it removes the private temporary folders, runs `cleanUp` (when
// given) and ends the process by the same signal with its default action, so the status says which.
// SIGXFSZ is ignored: a file-size limit then fails the write (EFBIG) instead of killing the process.
// To be called first in main, before any other thread exists; a program started later should be given
// an empty signal mask.
void CleanUpOnSignals(void (*cleanUp)() = nullptr);

} // namespace pictavo
