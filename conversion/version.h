// The version the programs, the About box and the Debian package show; CMake reads it from here.
#pragma once

namespace pictavo {

inline constexpr const char* kPictavoVersion = "1.4";

} // namespace pictavo
