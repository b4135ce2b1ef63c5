#include "support/jpeg_faults.h"

#include "support/test_support.h"

#include <stdexcept>

namespace pictavo::test {

namespace {

std::string Segment(int marker, const std::string& body) {
    const std::size_t length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           body;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

constexpr const char* kTruncated = "the JPEG data ends early (the file is truncated)";

} // namespace

std::string Cjpeg(const std::string& options) {
    constexpr int kWidth = 96, kHeight = 64;
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int dx = x - 60, dy = y - 30;
            const bool disc = dx * dx + dy * dy < 15 * 15;
            ppm += static_cast<char>(disc ? 250 : x * 255 / (kWidth - 1));
            ppm += static_cast<char>(disc ? 240 : y * 255 / (kHeight - 1));
            ppm += static_cast<char>(disc ? 40 : (x / 3 + y / 5) % 2 * 200);
        }
    TempDir dir;
    WriteFile(dir / "in.ppm", ppm);
    const CommandResult r =
        Run("cjpeg " + options + " -outfile " + Quote(dir / "out.jpg") + " " + Quote(dir / "in.ppm"));
    if (r.exitCode != 0) throw std::runtime_error("cjpeg " + options + " failed: " + r.output);
    return ReadFile(dir / "out.jpg");
}

std::string HandMadeJpeg(int sof, int precision) {
    const bool lossless = sof == 0xC3;
    std::string jpeg = "\xFF\xD8";
    if (!lossless) jpeg += Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    jpeg += Segment(sof, Bytes({precision, 0, 8, 0, 8, 1, 1, 0x11, 0}));
    // One code of one bit in each table, for symbol 0: no difference, and for the AC table end of block.
    const std::string table = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
    jpeg += Segment(0xC4, '\x00' + table + (lossless ? std::string() : '\x10' + table));
    // One component with tables 0: coefficients 0 to 63, or predictor 1 for lossless.
    jpeg += Segment(0xDA, Bytes({1, 1, 0, lossless ? 1 : 0, lossless ? 0 : 63, 0}));
    // The block: codes 0 and 0 padded with ones; lossless: 64 differences of 0.
    jpeg += lossless ? std::string(8, '\0') : std::string(1, '\x3F');
    return jpeg + "\xFF\xD9";
}

std::size_t FindMarker(const std::string& jpeg, int code, int nth) {
    const std::string marker{'\xFF', static_cast<char>(code)};
    std::size_t at = jpeg.find(marker);
    for (int i = 0; i < nth && at != std::string::npos; ++i) at = jpeg.find(marker, at + 1);
    return at;
}

std::vector<JpegFault> DamagedJpegs() {
    const std::string baseline = Cjpeg();
    const std::size_t scan = FindMarker(baseline, 0xDA), end = baseline.size();
    const std::string progressive = Cjpeg("-progressive");
    const std::size_t fifthScan = FindMarker(progressive, 0xDA, 4), lastScan = progressive.rfind("\xFF\xDA");
    const std::string restarts = Cjpeg("-restart 1");
    const std::size_t second = FindMarker(restarts, 0xD1);

    // Ones where a code must start are no code: 64 of them (FF stuffed with 00) in the middle of the scan.
    std::string badCode = baseline, ones;
    for (int i = 0; i < 8; ++i) ones += std::string("\xFF\x00", 2);
    std::size_t middle = scan + (end - scan) / 2;
    while (badCode[middle - 1] == '\xFF' || badCode[middle] == '\xFF') ++middle;
    badCode.replace(middle, ones.size(), ones);

    // Every 7th byte of the scan replaced by a pseudo-random one (never FF, which would make markers).
    std::string randomised = baseline;
    unsigned seed = 38;
    for (std::size_t at = scan + 40; at + 2 < end; at += 7) {
        if (randomised[at - 1] == '\xFF') continue;
        seed = seed * 1103515245u + 12345u;
        randomised[at] = static_cast<char>((seed >> 16) % 255);
    }

    // A frame that claims more rows and columns than its scan holds.
    const std::size_t frame = FindMarker(baseline, 0xC0);
    const auto claiming = [&](int width, int height) {
        std::string jpeg = baseline;
        jpeg.replace(frame + 5, 4, Bytes({height >> 8, height & 0xFF, width >> 8, width & 0xFF}));
        return jpeg;
    };

    // A progressive file with one of its scans given again: the last (a refinement) or the first (the first
    // pass of the DC coefficients), each three times over.
    const auto repeatingScan = [&](std::size_t from, std::size_t to) {
        const std::string scanBytes = progressive.substr(from, to - from);
        return progressive.substr(0, to) + scanBytes + scanBytes + progressive.substr(to);
    };
    const std::size_t firstScan = FindMarker(progressive, 0xDA), secondScan = FindMarker(progressive, 0xDA, 1);
    const std::size_t eoi = progressive.size() - 2;
    // Every band given at full precision (no refinements), and the luma's AC band then given once more:
    // consistent as far as libjpeg's own checks go, yet it adds nothing.
    TempDir scripts;
    WriteFile(scripts / "full.txt", "0 1 2: 0 0 0 0;\n0: 1 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n");
    const std::string full = Cjpeg("-scans " + Quote(scripts / "full.txt"));
    const std::size_t lumaAc = FindMarker(full, 0xDA, 1), chromaAc = FindMarker(full, 0xDA, 2);
    const std::string bandTwice = full.substr(0, chromaAc) + full.substr(lumaAc, chromaAc - lumaAc) + full.substr(chromaAc);

    return {
        {"cut-before-the-scan.jpg", baseline.substr(0, scan - 20), kTruncated, "damaged"},
        {"cut-at-a-third.jpg", baseline.substr(0, scan + (end - scan) / 3), kTruncated, "damaged"},
        {"cut-at-two-thirds.jpg", baseline.substr(0, scan + (end - scan) * 2 / 3), kTruncated, "damaged"},
        {"no-end-marker.jpg", baseline.substr(0, end - 2), kTruncated, "damaged"},
        {"progressive-cut-between-scans.jpg", progressive.substr(0, fifthScan), kTruncated, "damaged"},
        {"progressive-cut-in-the-last-scan.jpg",
         progressive.substr(0, lastScan + (progressive.size() - lastScan) / 2), kTruncated, "damaged"},
        {"restart-out-of-order.jpg", restarts.substr(0, second) + "\xFF\xD3" + restarts.substr(second + 2),
         "the JPEG data is damaged (a restart marker is missing or out of order)", "damaged"},
        {"bad-code.jpg", badCode, "the JPEG data is damaged (a bad code in the compressed data)", "damaged"},
        {"random-bytes-in-the-scan.jpg", randomised, "the JPEG data is damaged (a bad code in the compressed data)",
         "damaged"},
        {"frame-larger-than-its-data.jpg", claiming(2000, 1500), "the JPEG data is damaged (a scan ends early)",
         "damaged"},
        {"frame-of-16000-by-16000.jpg", claiming(16000, 16000),
         "the picture is too large (16000 x 16000 pixels, 977 MB)", "too large"},
        {"progressive-refinement-repeated.jpg", repeatingScan(lastScan, eoi),
         "the JPEG data is damaged (its scans do not fit together)", "damaged"},
        {"progressive-first-pass-repeated.jpg", repeatingScan(firstScan, secondScan),
         "the JPEG data is damaged (its scans do not fit together)", "damaged"},
        {"progressive-band-given-twice.jpg", bandTwice,
         "the JPEG data is damaged (a scan repeats what an earlier one gave)", "damaged"},
        {"twelve-bit.jpg", HandMadeJpeg(0xC1, 12), "12-bit JPEG is not supported", "format"},
        {"lossless.jpg", HandMadeJpeg(0xC3, 8), "lossless JPEG is not supported", "format"},
    };
}

std::vector<JpegOddity> HarmlessJpegOddities() {
    const std::string jpeg = Cjpeg();
    const std::size_t eoi = jpeg.size() - 2;
    const std::size_t afterJfif =
        4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
    // The standard Huffman tables, which the data is coded with, left out: libjpeg stands them in.
    std::string noTables = jpeg;
    for (std::size_t at; (at = FindMarker(noTables, 0xC4)) != std::string::npos;)
        noTables.erase(at, 2 + (static_cast<unsigned char>(noTables[at + 2]) << 8 |
                                static_cast<unsigned char>(noTables[at + 3])));
    return {
        {"no-huffman-tables.jpg", noTables, "damaged"},
        {"padded-before-the-end.jpg", jpeg.substr(0, eoi) + std::string(16, '\0') + jpeg.substr(eoi), ""},
        {"junk-between-segments.jpg", jpeg.substr(0, afterJfif) + "junk" + jpeg.substr(afterJfif), "damaged"},
        {"unknown-app9.jpg",
         jpeg.substr(0, afterJfif) + Segment(0xE9, "Vendor notes") + jpeg.substr(afterJfif), ""},
    };
}

} // namespace pictavo::test
