// Library chatter kept off the terminal. libjxl prints its failures (file and line) and libwmf its complaints
// straight to standard error, with no setting to turn them off or a hook to take them: while such a library
// runs, standard error points at /dev/null. Our own messages go to MessageStream, a copy of standard error
// made before, which no library writes to.
#pragma once

namespace pictavo::imaging {

// Standard error points at /dev/null from construction to destruction; sections on several threads nest.
class TQuietLibraries {
public:
    TQuietLibraries();
    ~TQuietLibraries();
    TQuietLibraries(const TQuietLibraries&) = delete;
    TQuietLibraries& operator=(const TQuietLibraries&) = delete;
};

} // namespace pictavo::imaging
