/*
 * Points standard error at /dev/null while quiet sections run and keeps a private copy of the real
 * stream in MessageStream. A count shared under a mutex lets the first section on any thread
 * redirect and the last to end restore from that copy, so nested or overlapping sections act as
 * one.
 */
#include "platform/imaging/library_output_p.h"

#include "platform/imaging/imaging.h"

#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace pictavo {

namespace {

std::mutex quietLock;
int quietCount = 0;
int nowhere = -1;

} // namespace

std::FILE* MessageStream() {
    // Made before standard error is first pointed elsewhere (a quiet section asks for it first).
    static std::FILE* const stream = [] {
        const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        std::FILE* copy = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!copy) {
            if (fd >= 0) close(fd);
            return stderr;
        }
        setvbuf(copy, nullptr, _IONBF, 0);
        return copy;
    }();
    return stream;
}

namespace imaging {

TQuietLibraries::TQuietLibraries() {
    // Asked before the redirect, so the copy it makes is of the real standard error.
    MessageStream();
    const std::lock_guard lock(quietLock);
    if (quietCount++ > 0) return;
    if (nowhere < 0) nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Flushing first sends anything buffered to the old target before the descriptor is switched.
    std::fflush(stderr);
    if (nowhere >= 0) dup2(nowhere, STDERR_FILENO);
}

TQuietLibraries::~TQuietLibraries() {
    const std::lock_guard lock(quietLock);
    if (--quietCount > 0) return;
    std::fflush(stderr);
    const int real = fileno(MessageStream());
    if (real >= 0 && real != STDERR_FILENO) dup2(real, STDERR_FILENO);
}

} // namespace imaging
} // namespace pictavo
