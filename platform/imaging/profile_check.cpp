// Colour profiles are opened by Little CMS before the PDF library embeds them: a profile whose tags lie
// outside it, or that is cut short, is left out rather than handed to readers.
#include "platform/imaging/imaging.h"

#include "pdf/icc_profiles.h"

#include <cstdint>

#include <lcms2.h>

namespace pictavo::imaging {

namespace {

// The profile opens, is of the samples' colour space, and converts a few of them: that reads every tag the
// conversion needs, where a damaged table shows.
bool ProfileDescribesSamples(std::string_view profile, int components) {
    // Every tag inside the profile, those the conversion below does not read included: readers may.
    const auto big32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(profile[at + i]);
        return v;
    };
    if (profile.size() < 132) return false;
    const std::uint64_t tags = big32(128);
    if (tags > (profile.size() - 132) / 12) return false;
    for (std::uint64_t i = 0; i < tags; ++i) {
        const std::uint64_t offset = big32(132 + 12 * i + 4), size = big32(132 + 12 * i + 8);
        if (offset < 132 || offset > profile.size() || size > profile.size() - offset) return false;
    }
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!in) return false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(in);
    cmsUInt32Number format = 0;
    if (components == 1 && space == cmsSigGrayData) format = TYPE_GRAY_8;
    else if (components == 3 && space == cmsSigRgbData) format = TYPE_RGB_8;
    else if (components == 4 && space == cmsSigCmykData) format = TYPE_CMYK_8;
    bool usable = false;
    if (format != 0) {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM transform =
            lab ? cmsCreateTransform(in, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                : nullptr;
        if (transform) {
            const unsigned char samples[2][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}};
            cmsCIELab out[2] = {};
            cmsDoTransform(transform, samples, out, 2);
            usable = true;
            cmsDeleteTransform(transform);
        }
        if (lab) cmsCloseProfile(lab);
    }
    cmsCloseProfile(in);
    return usable;
}

} // namespace

void InstallIccProfileCheck() { SetIccProfileCheck(&ProfileDescribesSamples); }

} // namespace pictavo::imaging
