// Colour profiles the program carries (made at build time by pdf/profiles/make_srgb_profile.cpp).
#pragma once

#include <string_view>

namespace pictavo {

// An ICC version 2 display profile ('mntr', 'RGB ') of sRGB IEC 61966-2.1; the bytes live as long as the program.
std::string_view SrgbIccProfile();

// Whether `profile` can describe samples of `components` colours, by a colour engine: the programs install
// Little CMS's check (imaging::InstallIccProfileCheck). Without one only the profile's header is looked at.
// A profile that fails is left out of the PDF, and the image says so (TPDFImage::profileDropped).
using TIccProfileCheck = bool (*)(std::string_view profile, int components);
void SetIccProfileCheck(TIccProfileCheck check);

} // namespace pictavo
