// The page effects on the working raster, over Leptonica; the two automatic thresholds are computed here
// from the grey histogram.
#include "platform/imaging/imaging.h"

#include "platform/imaging/colour_p.h"
#include "platform/imaging/pix_p.h"
#include "platform/imaging/threshold_p.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

namespace pictavo {

using imaging::Adopt;

namespace imaging {

namespace {

// Several thresholds may score the same (an empty stretch between two levels): take the middle one.
struct BestThreshold {
    double score = -1;
    int first = 128, last = 127;
    void Offer(int t, double value) {
        constexpr double kTolerance = 1e-9;
        if (value > score * (1 + kTolerance) + kTolerance)
            score = value, first = last = t;
        else if (std::abs(value - score) <= score * kTolerance + kTolerance && t == last + 1)
            last = t;
    }
    int Result() const { return (first + last + 1) / 2; }
};

} // namespace

namespace {

// CMYK inks of width x height scaled by sx, sy as pixScaleAreaMap scaled the picture to `scaled`; empty when
// that fails or the sizes differ.
std::vector<std::uint8_t> ScaledInks(const std::vector<std::uint8_t>& inks, int width, int height, float sx, float sy,
                                     const PIX* scaled) {
    // C, M and Y as a colour raster's three samples, K as a grey one, each scaled as the picture was.
    TPixPtr cmy = Adopt(pixCreate(width, height, 32)), k = Adopt(pixCreate(width, height, 8));
    if (!cmy || !k) return {};
    pixSetSpp(cmy.get(), 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = inks.data() + std::size_t(y) * width * 4;
        l_uint32* cmyLine = pixGetData(cmy.get()) + std::size_t(y) * pixGetWpl(cmy.get());
        l_uint32* kLine = pixGetData(k.get()) + std::size_t(y) * pixGetWpl(k.get());
        for (int x = 0; x < width; ++x, in += 4) {
            cmyLine[x] = l_uint32(in[0]) << 24 | l_uint32(in[1]) << 16 | l_uint32(in[2]) << 8;
            SET_DATA_BYTE(kLine, x, in[3]);
        }
    }
    TPixPtr cmyScaled = Adopt(pixScaleAreaMap(cmy.get(), sx, sy)), kScaled = Adopt(pixScaleAreaMap(k.get(), sx, sy));
    const int w = pixGetWidth(const_cast<PIX*>(scaled)), h = pixGetHeight(const_cast<PIX*>(scaled));
    if (!cmyScaled || !kScaled || pixGetWidth(cmyScaled.get()) != w || pixGetHeight(cmyScaled.get()) != h ||
        pixGetWidth(kScaled.get()) != w || pixGetHeight(kScaled.get()) != h || pixGetDepth(cmyScaled.get()) != 32 ||
        pixGetDepth(kScaled.get()) != 8)
        return {};
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const l_uint32* cmyLine = pixGetData(cmyScaled.get()) + std::size_t(y) * pixGetWpl(cmyScaled.get());
        const l_uint32* kLine = pixGetData(kScaled.get()) + std::size_t(y) * pixGetWpl(kScaled.get());
        std::uint8_t* o = out.data() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x, o += 4) {
            o[0] = static_cast<std::uint8_t>(cmyLine[x] >> 24);
            o[1] = static_cast<std::uint8_t>(cmyLine[x] >> 16);
            o[2] = static_cast<std::uint8_t>(cmyLine[x] >> 8);
            o[3] = static_cast<std::uint8_t>(GET_DATA_BYTE(kLine, x));
        }
    }
    return out;
}

} // namespace

int OtsuThreshold(const GrayHistogram& histogram) {
    double total = 0, sumAll = 0;
    for (int i = 0; i < 256; ++i) total += histogram[i], sumAll += i * histogram[i];
    BestThreshold best;
    double weightBelow = 0, sumBelow = 0;
    for (int t = 1; t < 256; ++t) {
        weightBelow += histogram[t - 1];
        sumBelow += (t - 1) * histogram[t - 1];
        const double weightAbove = total - weightBelow;
        if (weightBelow <= 0 || weightAbove <= 0) continue;
        const double difference = sumBelow / weightBelow - (sumAll - sumBelow) / weightAbove;
        best.Offer(t, weightBelow * weightAbove * difference * difference);
    }
    return best.Result();
}

int KapurThreshold(const GrayHistogram& histogram) {
    double total = 0;
    for (double count : histogram) total += count;
    if (total <= 0) return 128;
    // Entropy of a class from its mass P and S = sum of p ln p over it: ln P - S / P.
    std::array<double, 257> mass{}, plogp{};
    for (int i = 0; i < 256; ++i) {
        const double p = histogram[i] / total;
        mass[i + 1] = mass[i] + p;
        plogp[i + 1] = plogp[i] + (p > 0 ? p * std::log(p) : 0);
    }
    BestThreshold best;
    for (int t = 1; t < 256; ++t) {
        const double below = mass[t], above = mass[256] - mass[t];
        if (below <= 1e-12 || above <= 1e-12) continue;
        const double entropyBelow = std::log(below) - plogp[t] / below;
        const double entropyAbove = std::log(above) - (plogp[256] - plogp[t]) / above;
        best.Offer(t, entropyBelow + entropyAbove);
    }
    return best.Result();
}

GrayHistogram HistogramOf(const PIX* gray) {
    GrayHistogram histogram{};
    NUMA* counts = pixGetGrayHistogram(const_cast<PIX*>(gray), 1);
    if (!counts) return histogram;
    for (int i = 0; i < 256 && i < numaGetCount(counts); ++i) {
        l_float32 value = 0;
        numaGetFValue(counts, i, &value);
        histogram[i] = value;
    }
    numaDestroy(&counts);
    return histogram;
}

// Largest upright rectangle inside a w x h rectangle turned by `radians`.
std::pair<double, double> InscribedSize(double w, double h, double radians) {
    const double s = std::abs(std::sin(radians)), c = std::abs(std::cos(radians));
    const bool wide = w >= h;
    const double longer = wide ? w : h, shorter = wide ? h : w;
    if (shorter <= 2 * s * c * longer || std::abs(s - c) < 1e-10) {
        // Only the short side limits: the rectangle touches both long sides.
        const double x = 0.5 * shorter;
        return wide ? std::pair{x / s, x / c} : std::pair{x / c, x / s};
    }
    const double cos2 = c * c - s * s;
    return {(w * c - h * s) / cos2, (h * c - w * s) / cos2};
}

} // namespace imaging

namespace imaging {
namespace {

// Colour samples described by an RGB profile, brought into sRGB through it (in place: the raster's words or
// its colour map), so that grey and black and white are taken from the colours the picture shows rather
// than from its raw numbers. False when there is nothing to convert or the profile cannot be used.
bool IntoSrgb(PIX* pix, std::string_view profile) {
    if (!pix || profile.size() < 132 || profile.substr(36, 4) != "acsp" || profile.substr(16, 4) != "RGB ")
        return false;
    PIXCMAP* cmap = pixGetColormap(pix);
    if (pixGetDepth(pix) != 32 && !cmap) return false;
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!in) return false;
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        out ? cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0) : nullptr;
    cmsCloseProfile(in);
    if (out) cmsCloseProfile(out);
    if (!transform) return false;
    const TransformPtr owner(transform);
    std::vector<unsigned char> rgb;
    if (cmap) {
        const int count = pixcmapGetCount(cmap);
        rgb.resize(std::size_t(count) * 3);
        for (int i = 0; i < count; ++i) {
            l_int32 r, g, b;
            pixcmapGetColor(cmap, i, &r, &g, &b);
            rgb[3 * i] = static_cast<unsigned char>(r);
            rgb[3 * i + 1] = static_cast<unsigned char>(g);
            rgb[3 * i + 2] = static_cast<unsigned char>(b);
        }
        cmsDoTransform(transform, rgb.data(), rgb.data(), static_cast<cmsUInt32Number>(count));
        for (int i = 0; i < count; ++i) pixcmapResetColor(cmap, i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        return true;
    }
    const int width = pixGetWidth(pix), height = pixGetHeight(pix), wpl = pixGetWpl(pix);
    rgb.resize(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        l_uint32* line = pixGetData(pix) + std::size_t(y) * wpl;
        for (int x = 0; x < width; ++x) {
            rgb[3 * x] = static_cast<unsigned char>(line[x] >> 24);
            rgb[3 * x + 1] = static_cast<unsigned char>(line[x] >> 16);
            rgb[3 * x + 2] = static_cast<unsigned char>(line[x] >> 8);
        }
        cmsDoTransform(transform, rgb.data(), rgb.data(), static_cast<cmsUInt32Number>(width));
        for (int x = 0; x < width; ++x)
            line[x] = l_uint32(rgb[3 * x]) << 24 | l_uint32(rgb[3 * x + 1]) << 16 | l_uint32(rgb[3 * x + 2]) << 8;
    }
    return true;
}

} // namespace
} // namespace imaging

void TImagingProc::Flip(int direction) {
    PIX* pix = view_.pix_.get();
    if (!pix || (direction != 0 && direction != 1)) return;
    if (direction == 0)
        pixFlipLR(pix, pix);
    else
        pixFlipTB(pix, pix);
    // The inks follow.
    auto& inks = view_.cmyk_;
    const std::size_t width = std::size_t(pixGetWidth(pix)), height = std::size_t(pixGetHeight(pix));
    if (inks.size() != width * height * 4) return;
    using Ink = std::array<std::uint8_t, 4>;
    auto* cells = reinterpret_cast<Ink*>(inks.data());
    for (std::size_t y = 0; direction == 0 && y < height; ++y) std::reverse(cells + y * width, cells + (y + 1) * width);
    for (std::size_t y = 0; direction == 1 && y < height / 2; ++y)
        std::swap_ranges(cells + y * width, cells + (y + 1) * width, cells + (height - 1 - y) * width);
}

void TImagingProc::HistAutoEqualize() {
    const PIX* pix = view_.Pix();
    if (!pix || pixGetDepth(const_cast<PIX*>(pix)) == 1) return; // two levels have nothing to spread
    TPixPtr source;
    if (PIXCMAP* cmap = pixGetColormap(const_cast<PIX*>(pix))) {
        l_int32 colour = 1;
        pixcmapHasColor(cmap, &colour);
        source = colour ? imaging::ToRgb(pix) : imaging::ToGray(pix);
    }
    PIX* input = source ? source.get() : const_cast<PIX*>(pix);
    TPixPtr equalized = Adopt(pixEqualizeTRC(nullptr, input, 1.0f, 1));
    if (equalized) view_.Replace(imaging::Normalize(std::move(equalized)));
}

void TImagingProc::ConvertToGray() {
    const PIX* pix = view_.Pix();
    if (!pix) return;
    // Grey is taken from the colours the profile says the samples are.
    if (imaging::IntoSrgb(view_.pix_.get(), view_.iccProfile_)) view_.iccProfile_.clear();
    TPixPtr gray = imaging::ToGray(pix);
    if (!gray) return;
    // Grey from colour samples by fixed weights: a colour profile no longer describes them.
    if (pixGetDepth(const_cast<PIX*>(pix)) != 8 || pixGetColormap(const_cast<PIX*>(pix))) view_.iccProfile_.clear();
    view_.Replace(std::move(gray));
}

void TImagingProc::ConvertToBWThreshold(int threshold) {
    const PIX* pix = view_.Pix();
    if (!pix || !(threshold == -1 || threshold == -2 || (threshold >= 1 && threshold <= 255))) return;
    if (pixGetDepth(const_cast<PIX*>(pix)) == 1) return; // already black and white
    if (imaging::IntoSrgb(view_.pix_.get(), view_.iccProfile_)) view_.iccProfile_.clear();
    TPixPtr gray = imaging::ToGray(pix);
    if (!gray) return;
    if (threshold < 0) {
        const imaging::GrayHistogram histogram = imaging::HistogramOf(gray.get());
        threshold = threshold == -1 ? imaging::OtsuThreshold(histogram) : imaging::KapurThreshold(histogram);
    }
    TPixPtr binary = Adopt(pixThresholdToBinary(gray.get(), threshold));
    if (binary) {
        pixCopyResolution(binary.get(), gray.get());
        view_.iccProfile_.clear();
        view_.Replace(std::move(binary));
    }
}

double TImagingProc::DetectSkew(int resampleWidth, double angleRange, double precision, bool edgeDetect) {
    const PIX* pix = view_.Pix();
    if (!pix || !(angleRange > 0) || !(precision > 0)) return 0;
    TPixPtr gray = imaging::ToGray(pix);
    if (!gray) return 0;
    const int width = pixGetWidth(gray.get());
    if (resampleWidth > 0 && resampleWidth != width) {
        const float factor = float(resampleWidth) / width;
        gray = Adopt(pixScale(gray.get(), factor, factor));
        if (!gray) return 0;
    }
    if (edgeDetect) {
        // Edges come out bright on black; turned over they read like ink on paper.
        gray = Adopt(pixSobelEdgeFilter(gray.get(), L_ALL_EDGES));
        if (!gray) return 0;
        pixInvert(gray.get(), gray.get());
    }
    const int threshold = imaging::OtsuThreshold(imaging::HistogramOf(gray.get()));
    TPixPtr binary = Adopt(pixThresholdToBinary(gray.get(), threshold));
    if (!binary) return 0;

    // Coarse sweep on a reduced copy, then a binary search down to the precision asked for.
    const int scanWidth = pixGetWidth(binary.get());
    const int sweepReduction = scanWidth >= 1600 ? 4 : scanWidth >= 800 ? 2 : 1;
    const int searchReduction = std::max(1, sweepReduction / 2);
    const float sweepRange = static_cast<float>(angleRange / 2);
    const float sweepStep = static_cast<float>(std::clamp(angleRange / 30, precision, 1.0));
    l_float32 angle = 0, confidence = 0;
    // A photo or a drawing with no lines of text gives an angle of sorts with little behind it: the page
    // is turned only when the skew is found with real confidence, and is large enough to matter.
    constexpr float kMinConfidence = 3.0f, kMinAngle = 0.1f;
    if (pixFindSkewSweepAndSearch(binary.get(), &angle, &confidence, sweepReduction, searchReduction,
                                  sweepRange, sweepStep, static_cast<float>(precision)) != 0 ||
        confidence < kMinConfidence || std::abs(angle) < std::max(kMinAngle, static_cast<float>(precision)))
        return 0;
    // Leptonica gives the clockwise turn that straightens the page; ours count anticlockwise.
    return -angle;
}

void TImagingProc::RotateAndCrop(double angle, bool antialias, int antialiasMode) {
    (void)antialiasMode; // area mapping is the only anti-aliased mode
    const PIX* pix = view_.Pix();
    if (!pix || !std::isfinite(angle) || std::abs(angle) < 1e-6) return;
    PIX* source = const_cast<PIX*>(pix);
    // Quarter turns move pixels without resampling and expose nothing.
    const double quarters = angle / 90;
    if (std::abs(quarters - std::round(quarters)) < 1e-9) {
        const int clockwise = ((-static_cast<int>(std::lround(quarters)) % 4) + 4) % 4;
        TPixPtr turned = Adopt(pixRotateOrth(source, clockwise));
        if (turned) view_.Replace(std::move(turned));
        return;
    }
    const int width = pixGetWidth(source), height = pixGetHeight(source);
    const double radians = angle * std::numbers::pi / 180;
    // Leptonica turns clockwise for positive angles; with the size given it enlarges the canvas so that no
    // corner is lost.
    TPixPtr turned =
        Adopt(pixRotate(source, static_cast<float>(-radians),
                        antialias ? L_ROTATE_AREA_MAP : L_ROTATE_SAMPLING, L_BRING_IN_WHITE, width, height));
    if (!turned) return;
    // Nothing of the picture is cut away: the turned picture is brought back to its own size only when all
    // that falls outside that size is white (the margins of a scan); otherwise the larger canvas stays.
    const int turnedWidth = pixGetWidth(turned.get()), turnedHeight = pixGetHeight(turned.get());
    const int cropWidth = std::min(width, turnedWidth), cropHeight = std::min(height, turnedHeight);
    BOX* box =
        boxCreate((turnedWidth - cropWidth) / 2, (turnedHeight - cropHeight) / 2, cropWidth, cropHeight);
    TPixPtr cropped = Adopt(pixClipRectangle(turned.get(), box, nullptr));
    boxDestroy(&box);
    const auto darkPixels = [](const PIX* p) -> l_int32 {
        TPixPtr gray = imaging::ToGray(p);
        TPixPtr dark = gray ? Adopt(pixThresholdToBinary(gray.get(), 250)) : nullptr;
        l_int32 count = -1;
        if (dark) pixCountPixels(dark.get(), &count, nullptr);
        return count;
    };
    TPixPtr result = cropped && darkPixels(cropped.get()) == darkPixels(turned.get()) ? std::move(cropped)
                                                                                      : std::move(turned);
    pixCopyResolution(result.get(), source);
    view_.Replace(imaging::Normalize(std::move(result)));
}

void TImagingProc::ResampleTo(int width, int height) {
    const PIX* pix = view_.Pix();
    if (!pix || width <= 0 || height <= 0) return;
    PIX* source = const_cast<PIX*>(pix);
    const int w = pixGetWidth(source), h = pixGetHeight(source);
    width = std::min(width, w);
    height = std::min(height, h);
    if (width == w && height == h) return;
    // Leptonica sizes the result as scale * side + 0.5.
    const float sx = static_cast<float>(width) / w, sy = static_cast<float>(height) / h;
    TPixPtr scaled;
    if (pixGetDepth(source) == 1) {
        TPixPtr gray = Adopt(pixConvert1To8(nullptr, source, 255, 0));
        if (!gray) return;
        TPixPtr averaged = Adopt(pixScaleAreaMap(gray.get(), sx, sy));
        if (!averaged) return;
        // A line one pixel thin covers 1/f of the pixels it falls in after a reduction by f: a pixel is black
        // from half that on, so thin strokes survive (and text grows a little bolder rather than breaking up).
        const double f = std::max(1.0 / sx, 1.0 / sy);
        const int threshold = std::clamp(static_cast<int>(std::lround(255 * (1 - 1 / (2 * f)))) + 1, 129, 250);
        scaled = Adopt(pixThresholdToBinary(averaged.get(), threshold));
    } else {
        TPixPtr plain;
        if (pixGetColormap(source)) {
            plain = Adopt(pixRemoveColormap(source, REMOVE_CMAP_BASED_ON_SRC));
            if (!plain) return;
        }
        scaled = Adopt(pixScaleAreaMap(plain ? plain.get() : source, sx, sy));
    }
    if (!scaled) return;
    pixCopyResolution(scaled.get(), source);
    // The inks are averaged alike: a page made smaller keeps its CMYK.
    std::vector<std::uint8_t> inks;
    std::string inkProfile = view_.cmykProfile_;
    if (view_.HasInks()) inks = imaging::ScaledInks(view_.cmyk_, w, h, sx, sy, scaled.get());
    view_.Replace(imaging::Normalize(std::move(scaled)));
    if (!inks.empty() && inks.size() == std::size_t(view_.Width()) * std::size_t(view_.Height()) * 4) {
        view_.cmyk_ = std::move(inks);
        view_.cmykProfile_ = std::move(inkProfile);
    }
}

} // namespace pictavo
