// Colour conversions the readers make themselves, through Little CMS: CMYK samples to sRGB through the
// picture's own profile. Header-only, for the reader modules too.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <lcms2.h>
#include <leptonica/allheaders.h>

namespace pictavo::imaging {

struct TransformFree {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformPtr = std::unique_ptr<void, TransformFree>;

// Whether `profile` is an ICC profile of CMYK data (header signature "acsp", colour space "CMYK").
inline bool IsCmykProfile(std::string_view profile) {
    return profile.size() >= 132 && profile.substr(36, 4) == "acsp" && profile.substr(16, 4) == "CMYK";
}

// 8-bit C, M, Y, K (ink amounts; `inverted`: 255 minus the ink, as Adobe writes them) to 8-bit R, G, B in
// sRGB through `profile`. Null when it is not a CMYK profile Little CMS takes: CMYK without a profile is what
// PDF readers show as device CMYK, and the plain formula matches them.
inline TransformPtr CmykToSrgb(std::string_view profile, bool inverted) {
    if (!IsCmykProfile(profile)) return nullptr;
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!in) return nullptr;
    if (cmsGetColorSpace(in) != cmsSigCmykData) {
        cmsCloseProfile(in);
        return nullptr;
    }
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // Adobe's inverted samples are the "reversed" layout of Little CMS.
    cmsHTRANSFORM transform =
        out ? cmsCreateTransform(in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)
            : nullptr;
    cmsCloseProfile(in);
    if (out) cmsCloseProfile(out);
    return TransformPtr(transform);
}

// One row of `width` CMYK samples through `transform` into a 32-bit PIX line; `rgb` holds 3 * width bytes.
inline void CmykRowToPixLine(void* transform, const unsigned char* cmyk, unsigned char* rgb, l_uint32* line,
                             std::size_t width) {
    cmsDoTransform(transform, cmyk, rgb, static_cast<cmsUInt32Number>(width));
    for (std::size_t x = 0; x < width; ++x, rgb += 3)
        line[x] = l_uint32(rgb[0]) << 24 | l_uint32(rgb[1]) << 16 | l_uint32(rgb[2]) << 8;
}

} // namespace pictavo::imaging
