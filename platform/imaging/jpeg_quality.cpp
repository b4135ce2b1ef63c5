// The lowest JPEG quality that keeps a picture's look, found by coding a sample of it a few times.
#include "platform/imaging/pix_p.h"
#include "platform/imaging/readers_p.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace pictavo::imaging {

namespace {

// The sample judged: tiles of the picture at its own resolution (a reduced copy would show artefacts the
// picture itself never shows), on the 16-pixel grid of the coder's blocks so that each codes as it does in
// the whole, spread over the picture; a few trial codings of it cost little.
constexpr int kTile = 128;
constexpr int kTilesPerSide = 4;

TPixPtr Sample(PIX* pix) {
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    const int across = std::min(kTilesPerSide, w / kTile), down = std::min(kTilesPerSide, h / kTile);
    if (across < 2 || down < 2) return Adopt(pixClone(pix));
    TPixPtr sample = Adopt(pixCreate(across * kTile, down * kTile, pixGetDepth(pix)));
    if (!sample) return {};
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i) {
            const int x = std::clamp((2 * i + 1) * w / (2 * across) - kTile / 2, 0, w - kTile) / 16 * 16;
            const int y = std::clamp((2 * j + 1) * h / (2 * down) - kTile / 2, 0, h - kTile) / 16 * 16;
            pixRasterop(sample.get(), i * kTile, j * kTile, kTile, kTile, PIX_SRC, pix, x, y);
        }
    return sample;
}

TPixPtr Luminance(PIX* pix) {
    return Adopt(pixGetDepth(pix) == 32 ? pixConvertRGBToLuminance(pix) : pixClone(pix));
}

} // namespace

double MeanSsim(const PIX* first, const PIX* second) {
    PIX* a = const_cast<PIX*>(first);
    PIX* b = const_cast<PIX*>(second);
    const int w = pixGetWidth(a), h = pixGetHeight(a);
    if (pixGetDepth(a) != 8 || pixGetDepth(b) != 8 || pixGetWidth(b) != w || pixGetHeight(b) != h) return 0;
    if (w < 8 || h < 8) return 1;
    const l_uint32* dataA = pixGetData(a);
    const l_uint32* dataB = pixGetData(b);
    const int wplA = pixGetWpl(a), wplB = pixGetWpl(b);
    constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    long windows = 0;
    // 8 x 8 windows every 4 pixels, as usual for SSIM without a Gaussian weighting.
    for (int y = 0; y + 8 <= h; y += 4) {
        for (int x = 0; x + 8 <= w; x += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < 8; ++j) {
                const l_uint32* rowA = dataA + static_cast<std::ptrdiff_t>(y + j) * wplA;
                const l_uint32* rowB = dataB + static_cast<std::ptrdiff_t>(y + j) * wplB;
                for (int i = 0; i < 8; ++i) {
                    const double va = GET_DATA_BYTE(rowA, x + i), vb = GET_DATA_BYTE(rowB, x + i);
                    sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
                }
            }
            const double n = 64, ma = sa / n, mb = sb / n;
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    }
    return total / static_cast<double>(windows);
}

int ChooseJpegQuality(const PIX* picture, int smoothing) {
    PIX* pix = const_cast<PIX*>(picture);
    // The coder takes 8-bit grey and 32-bit colour; anything else is judged as colour.
    TPixPtr usable = Adopt((pixGetDepth(pix) == 8 && !pixGetColormap(pix)) || pixGetDepth(pix) == 32
                               ? pixClone(pix)
                               : pixConvertTo32(pix));
    if (!usable) return kMaxAutoJpegQuality;
    const TPixPtr sample = Sample(usable.get());
    if (!sample) return kMaxAutoJpegQuality;
    const TPixPtr original = Luminance(sample.get());
    if (!original) return kMaxAutoJpegQuality;
    // The similarity falls as the quality does, so halving the range finds the lowest in a few codings.
    int low = kMinAutoJpegQuality, high = kMaxAutoJpegQuality, best = kMaxAutoJpegQuality;
    while (low <= high) {
        const int quality = (low + high) / 2;
        const std::string coded = WriteJpeg(sample.get(), quality, smoothing, 0, 0);
        l_int32 warnings = 0;
        TPixPtr decoded = Adopt(pixReadMemJpeg(reinterpret_cast<const l_uint8*>(coded.data()), coded.size(), 0, 1,
                                               &warnings, 0));
        const TPixPtr seen = decoded ? Luminance(decoded.get()) : TPixPtr();
        if (seen && MeanSsim(original.get(), seen.get()) >= kAutoJpegSimilarity) {
            best = quality;
            high = quality - 1;
        } else {
            low = quality + 1;
        }
    }
    return best;
}

} // namespace pictavo::imaging
