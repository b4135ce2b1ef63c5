// Colour profiles the program carries (made at build time by pdf/profiles/make_srgb_profile.cpp).
#pragma once

#include <string_view>

namespace pictavo {

// An ICC version 2 display profile ('mntr', 'RGB ') of sRGB IEC 61966-2.1; the bytes live as long as the program.
std::string_view SrgbIccProfile();

} // namespace pictavo
