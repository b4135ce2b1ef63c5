/*
 * Turns a decoded TPDFPicture into the data and entries of a PDF image XObject.
 * ChoosePictureStorage picks a coding from the picture's depth and colour and the caller's flags.
 * StorePicture then checks the picture with PictureWellFormed and codes it as Group 4, JBIG2, the
 * smaller of both, Flate (optionally with PNG prediction through PredictPngRows) or raw samples,
 * filling TStoredPicture. JPEG can be chosen but is never produced here: StorePicture returns
 * false for it.
 */
#include "pdf/picture_storage.h"

#include "pdf/filters.h"
#include "pdf/singleimage/g4_encoder.h"
#include "pdf/singleimage/jbig2_encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pictavo {

namespace {

// Palette is not mapped here; any colour but Gray or Cmyk gives DeviceRGB. StorePicture passes the
// palette's base colour instead.
const char* DeviceSpace(TPictureColour colour) {
    switch (colour) {
    case TPictureColour::Gray: return "DeviceGray";
    case TPictureColour::Cmyk: return "DeviceCMYK";
    default: return "DeviceRGB";
    }
}

} // namespace

bool PictureWellFormed(const TPDFPicture& p) {
    if (p.width <= 0 || p.height <= 0) return false;
    // The product is taken in 64 bits, so huge dimensions cannot wrap below kMaxImagePixels.
    if (static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height) > kMaxImagePixels) return false;
    const int bits = p.bitsPerSample;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
    if (p.colour == TPictureColour::Palette) {
        // A palette needs at most 8 bits per index and a non-palette base. It must also hold a
        // whole number of entries, from 1 to 256. With an RGB base, 768 bytes (256 entries) pass,
        // while 771 or 770 bytes fail.
        if (bits > 8 || p.paletteBase == TPictureColour::Palette) return false;
        const std::size_t entry = static_cast<std::size_t>(TPDFPicture::ComponentsOf(p.paletteBase));
        if (p.palette.empty() || p.palette.size() % entry != 0 || p.palette.size() / entry > 256) return false;
    } else if ((p.colour == TPictureColour::Rgb || p.colour == TPictureColour::Cmyk) && bits < 8) {
        return false;
    }
    // Extra sample bytes are allowed; StorePicture only looks at RowBytes times height.
    return p.samples.size() >= p.RowBytes() * static_cast<std::size_t>(p.height);
}

TPictureStorage ChoosePictureStorage(const TPDFPicture& picture, bool compress, bool jpegCoded,
                                     TBilevelCodec bilevel) {
    // 1-bit grey is always coded as bilevel, whatever `compress` and `jpegCoded` say.
    if (picture.bitsPerSample == 1 && picture.colour == TPictureColour::Gray)
        return bilevel == TBilevelCodec::Jbig2     ? TPictureStorage::Jbig2
               : bilevel == TBilevelCodec::Smaller ? TPictureStorage::SmallerBilevel
                                                   : TPictureStorage::Group4;
    // 16-bit pictures never go to JPEG; they fall through to Flate or Raw.
    if (jpegCoded && picture.bitsPerSample == 8 && picture.colour != TPictureColour::Palette)
        return TPictureStorage::Jpeg;
    return compress ? TPictureStorage::Flate : TPictureStorage::Raw;
}

void PredictPngRows(std::string_view samples, std::size_t stride, std::size_t bpp, std::size_t rows,
                    std::string& out) {
    // One filter byte plus `stride` bytes per row. Rows that samples is too short for stay all
    // zero, which reads as filter 0 with zero bytes.
    out.assign((stride + 1) * rows, '\0');
    const auto* data = reinterpret_cast<const std::uint8_t*>(samples.data());
    std::array<std::string, 5> trial;
    for (auto& t : trial) t.resize(stride);
    // Picks whichever of a, b, c lies nearest to a + b - c, preferring a, then b, when distances
    // are equal.
    const auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    for (std::size_t y = 0; y < rows && stride * (y + 1) <= samples.size(); ++y) {
        const std::uint8_t* row = data + y * stride;
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        std::array<std::uint64_t, 5> cost{};
        for (std::size_t x = 0; x < stride; ++x) {
            // Bytes further left than `bpp` and the row above the first row count as 0.
            const int a = x >= bpp ? row[x - bpp] : 0, b = up ? up[x] : 0, c = up && x >= bpp ? up[x - bpp] : 0;
            const int v = row[x];
            // The five PNG filters in order: None, Sub, Up, Average, Paeth. Each difference wraps
            // to a byte through the cast on the next line.
            const int predicted[5] = {v, v - a, v - b, v - (a + b) / 2, v - paeth(a, b, c)};
            for (int f = 0; f < 5; ++f) {
                const auto byte = static_cast<std::uint8_t>(predicted[f]);
                trial[f][x] = static_cast<char>(byte);
                // A byte's cost is its distance from 0 in either direction, so 255 (a difference
                // of -1) costs 1.
                cost[f] += byte < 128 ? byte : 256 - byte; // small differences either way cost little
            }
        }
        // The filter whose differences are smallest, as PNG encoders choose.
        const int best = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
        char* target = out.data() + y * (stride + 1);
        target[0] = static_cast<char>(best);
        std::memcpy(target + 1, trial[best].data(), stride);
    }
}

bool StorePicture(const TPDFPicture& p, TPictureStorage storage, TStoredPicture& out) {
    // The output is reset first, so a false return leaves it at its defaults.
    out = TStoredPicture();
    if (!PictureWellFormed(p) || storage == TPictureStorage::Jpeg) return false;
    const bool bilevel = storage == TPictureStorage::Group4 || storage == TPictureStorage::Jbig2 ||
                         storage == TPictureStorage::SmallerBilevel;
    if (bilevel && (p.bitsPerSample != 1 || p.colour != TPictureColour::Gray)) return false;
    const std::size_t rowBytes = p.RowBytes(), rows = static_cast<std::size_t>(p.height);
    const std::string_view samples(reinterpret_cast<const char*>(p.samples.data()), rowBytes * rows);
    out.bitsPerComponent = p.bitsPerSample;
    if (p.colour == TPictureColour::Palette) {
        out.indexed = true;
        out.deviceSpace = DeviceSpace(p.paletteBase);
        const std::size_t entry = static_cast<std::size_t>(TPDFPicture::ComponentsOf(p.paletteBase));
        // For example, a 12-byte RGB palette has 4 entries, so its highest index is 3.
        out.highIndex = static_cast<int>(p.palette.size() / entry) - 1;
        out.lookup = p.palette;
    } else {
        out.deviceSpace = DeviceSpace(p.colour);
    }
    switch (storage) {
    case TPictureStorage::Group4:
    case TPictureStorage::Jbig2:
    case TPictureStorage::SmallerBilevel: {
        // Both codes take ink as 1 (and both filters give it back as 0, grey's black): samples are inverted.
        std::vector<std::uint8_t> ink(samples.size());
        for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = static_cast<std::uint8_t>(~p.samples[i]);
        // In SmallerBilevel mode Group 4 is coded first. JBIG2 replaces it only when strictly
        // smaller, so on equal sizes Group 4 is kept. An empty result from either coder fails the
        // whole call.
        if (storage != TPictureStorage::Jbig2) {
            out.data = EncodeG4(ink.data(), p.width, p.height, rowBytes);
            if (out.data.empty()) return false;
            out.filter = "CCITTFaxDecode";
            out.ccitt = true;
        }
        if (storage != TPictureStorage::Group4) {
            std::string jbig2 = EncodeJbig2(ink.data(), p.width, p.height, rowBytes);
            if (jbig2.empty()) return false;
            if (out.data.empty() || jbig2.size() < out.data.size()) {
                out.data = std::move(jbig2);
                out.filter = "JBIG2Decode";
                out.ccitt = false;
            }
        }
        return true;
    }
    case TPictureStorage::Flate: {
        // Plain Flate is the baseline that the predicted version must beat.
        if (!FlateCompress(samples, out.data) || out.data.empty()) return false;
        // Differences from the neighbours shrink photographs and gradients much further; noise and flat
        // drawings may not, so the smaller is kept. A palette's indices are no such measure.
        if (p.colour != TPictureColour::Palette && p.bitsPerSample >= 8) {
            std::string predicted, packed;
            // Bytes to the left neighbour: 16-bit RGB gives 3 × 16 / 8 = 6.
            const std::size_t bpp = static_cast<std::size_t>(p.Components() * p.bitsPerSample / 8);
            PredictPngRows(samples, rowBytes, bpp, rows, predicted);
            if (FlateCompress(predicted, packed) && !packed.empty() && packed.size() < out.data.size()) {
                out.data = std::move(packed);
                out.predictorColors = p.Components();
            }
        }
        out.filter = "FlateDecode";
        return true;
    }
    default:
        // Raw keeps the samples uncompressed and leaves the filter empty.
        out.data.assign(samples);
        return true;
    }
}

} // namespace pictavo
