// Whole conversions against the tools users would pick instead, on the same real photos and scans in one
// run: ImageMagick's convert, img2pdf, tiff2pdf, and the bound of the work itself (djpeg | cjpeg on one core,
// tiffcp). Time and peak resident memory come from /usr/bin/time; ratios are printed with a table for the
// README.
#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef PICTAVO_CONVERT_TOOL
#define PICTAVO_CONVERT_TOOL "pictavo-convert"
#endif

namespace pictavo::bench {
namespace {

namespace fs = std::filesystem;

class Workspace {
public:
    Workspace() : root_(fs::temp_directory_path() / "pictavo-bench-peers") {
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
    }
    ~Workspace() { fs::remove_all(root_); }
    const fs::path& Root() const { return root_; }
    fs::path Out() const { return root_ / "out"; }

private:
    fs::path root_;
};

// `count` photos, repeating the set where it is shorter; as one argument list.
std::string PhotoList(const std::vector<fs::path>& photos, std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        list += ' ';
        list += Quote(photos[i % photos.size()]);
    }
    return list;
}

std::string Pictavo(const Workspace& w, const std::string& options, const std::string& files) {
    return Quote(PICTAVO_CONVERT_TOOL) + " -o " + Quote(w.Out()) + " --quiet --name bench " + options + files;
}

// ImageMagick writing PDF under a policy of its own, in a private mount namespace: Debian's forbids it.
std::string ImageMagick(const Workspace& w, const std::string& files, const std::string& options) {
    const fs::path policy = w.Root() / "policy.xml";
    std::ofstream(policy) << "<policymap><policy domain=\"coder\" rights=\"read|write\" pattern=\"PDF\" /></policymap>\n";
    return "unshare --mount sh -c " +
           Quote("mount --bind " + Quote(policy) + " /etc/ImageMagick-6/policy.xml && convert" + files + " " +
                 options + " " + Quote(w.Out() / "im.pdf"));
}

std::vector<std::string> g_table; // rows of the README table

void Row(const std::string& job, const std::string& tool, const Run& run, const std::string& ratio) {
    char line[256];
    std::snprintf(line, sizeof line, "| %s | %s | %.3f s | %ld MB | %s |", job.c_str(), tool.c_str(), run.seconds,
                  run.peakKb / 1024, ratio.c_str());
    g_table.push_back(line);
    std::printf("   %-34s %-36s %8.3f s %6ld MB  %s\n", job.c_str(), tool.c_str(), run.seconds, run.peakKb / 1024,
                ratio.c_str());
}

std::string Ratio(double ours, double theirs, const char* bound) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx (%s)", theirs > 0 ? ours / theirs : 0.0, bound);
    return text;
}

// What a run reads of each picture through system calls (strace): the opens, and the bytes read as a share
// of the pictures' sizes. A picture read once is read at 1.0x its size; mapped bytes would not be counted.
struct PictureReads {
    double opensEach = 0, sizeShare = 0;
    double extraEach = 0; // bytes read a picture beyond its size: the first bytes looked at again
    bool ok = false;
};

PictureReads CountPictureReads(const Workspace& w, const std::string& command,
                               const std::vector<fs::path>& files) {
    PictureReads reads;
    std::map<std::string, std::uint64_t> sizes;
    for (const fs::path& file : files) sizes[fs::canonical(file).string()] = fs::file_size(file);
    // A file per thread (-ff): no call is split over two lines by another thread's.
    const fs::path logs = w.Root() / "strace";
    fs::create_directories(logs);
    if (!Shell("strace -ff -qq -y -e trace=openat,read,pread64,readv,preadv -o " + Quote(logs / "log") + " " +
               command + " >/dev/null 2>&1"))
        return reads;
    std::uint64_t opens = 0, bytes = 0, total = 0;
    for (const auto& [path, size] : sizes) total += size;
    for (const auto& entry : fs::directory_iterator(logs)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t equals = line.rfind(" = ");
            if (equals == std::string::npos) continue;
            const long long result = std::atoll(line.c_str() + equals + 3);
            if (result < 0) continue;
            if (line.find("openat(") != std::string::npos) {
                // The file opened is named after the result: "= 3</path>".
                const std::size_t open = line.find('<', equals), close = line.rfind('>');
                if (open != std::string::npos && close > open &&
                    sizes.count(line.substr(open + 1, close - open - 1)))
                    ++opens;
                continue;
            }
            // "read(3</path>, ...) = n"
            const std::size_t open = line.find('<'), close = line.find(">,", open);
            if (open != std::string::npos && close != std::string::npos &&
                sizes.count(line.substr(open + 1, close - open - 1)))
                bytes += static_cast<std::uint64_t>(result);
        }
    }
    reads.opensEach = static_cast<double>(opens) / static_cast<double>(sizes.size());
    reads.sizeShare = total ? static_cast<double>(bytes) / static_cast<double>(total) : 0;
    reads.extraEach = (static_cast<double>(bytes) - static_cast<double>(total)) / static_cast<double>(sizes.size());
    reads.ok = true;
    return reads;
}

bool PhotosIntoOnePdf() {
    const auto photos = Photos();
    if (photos.empty()) return false;
    Workspace w;
    const std::string files = PhotoList(photos, 24);
    const Run ours = Measure(Pictavo(w, "", files));
    const Run im = Measure(ImageMagick(w, files, "-quality 80"), 1);
    std::string bound;
    for (std::size_t i = 0; i < 24; ++i)
        bound += "djpeg " + Quote(photos[i % photos.size()]) + " | cjpeg -quality 80 >/dev/null; ";
    const Run oneCore = Measure("taskset -c 0 sh -c " + Quote(bound));
    Row("24 photos, one PDF", "pictavo-convert", ours, "");
    Row("", "ImageMagick convert -quality 80", im, Ratio(ours.seconds, im.seconds, "ours / theirs, bound 1/4.8"));
    Row("", "djpeg | cjpeg on one core", oneCore, Ratio(ours.seconds, oneCore.seconds, "bound 0.64"));
    // Each photo once in the list: every byte of it read once; its header, to know the format and the page
    // count, may be read again from other opens (kilobytes of megabytes: bound 1.02x).
    const std::vector<fs::path> once(photos.begin(), photos.end());
    const PictureReads reads = CountPictureReads(w, Pictavo(w, "", PhotoList(once, once.size())), once);
    char text[160];
    std::snprintf(text, sizeof text, "%.2f opens, %.4fx its bytes read a photo (%.1f KB more; bound 1.02x)",
                  reads.opensEach, reads.sizeShare, reads.extraEach / 1024);
    std::printf("   %zu photos, each read once: %s\n", once.size(), text);
    g_table.push_back("| " + std::to_string(once.size()) + " photos, each read once | pictavo-convert under strace | | | " +
                      text + " |");
    return ours.ok && im.ok && ours.seconds * 4.8 <= im.seconds && ours.seconds <= 0.64 * oneCore.seconds &&
           reads.ok && reads.sizeShare >= 1 && reads.sizeShare <= 1.02;
}

// Whether a JPEG file's frame is progressive (its first frame marker is SOF2).
bool Progressive(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 2; at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF;) {
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker == 0xC2;
        at += 2 + (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                   static_cast<unsigned char>(bytes[at + 3]));
    }
    return false;
}

// `count` different photos made from the real ones by lossless turns and mirrors (jpegtran), progressive
// where the original is, so that no two pages share a picture; empty when they cannot be made.
std::vector<fs::path> DistinctPhotos(const Workspace& w, const std::vector<fs::path>& photos, std::size_t count) {
    static const char* const kTransforms[] = {"",           "-flip horizontal", "-flip vertical", "-rotate 90",
                                              "-rotate 180", "-rotate 270",      "-transpose",     "-transverse"};
    std::vector<fs::path> distinct;
    const fs::path folder = w.Root() / "distinct";
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t transform = i / photos.size();
        if (transform >= std::size(kTransforms)) return {};
        const fs::path out = folder / (std::to_string(i) + ".jpg");
        const fs::path& photo = photos[i % photos.size()];
        if (!Shell(std::string("jpegtran -copy all -trim ") + (Progressive(photo) ? "-progressive " : "") +
                   kTransforms[transform] + " -outfile " + Quote(out) + " " + Quote(photo)))
            return {};
        distinct.push_back(out);
    }
    return distinct;
}

// Peak memory does not grow with the pages: 30 against 300 pages of the photos repeated (pictures shared), and
// 30 against 120 pages of different pictures. The bound is 1.2x and 100 MB, or, where one photo alone needs
// more (a progressive 5120 x 2880 photo's coefficients are 88 MB before a pixel comes out), 1.1x what the
// hungriest photo takes alone.
bool MemoryStaysFlat() {
    const auto photos = Photos();
    if (photos.empty()) return false;
    Workspace w;
    Run hungriest;
    std::string name;
    for (const fs::path& photo : photos)
        if (const Run alone = Measure(Pictavo(w, "", PhotoList({photo}, 1)), 1); alone.peakKb > hungriest.peakKb) {
            hungriest = alone;
            name = photo.filename().string();
        }
    const double ceilingKb = std::max(100.0 * 1024, 1.1 * static_cast<double>(hungriest.peakKb));
    char bound[160];
    std::snprintf(bound, sizeof bound, "peak memory, bound 1.2 and %.0f MB", ceilingKb / 1024);
    std::string job = "1 photo alone, the hungriest (";
    job += name;
    job += ')';
    Row(job, "pictavo-convert", hungriest, "");
    const Run thirty = Measure(Pictavo(w, "", PhotoList(photos, 30)), 1);
    const Run many = Measure(Pictavo(w, "", PhotoList(photos, 300)), 1);
    Row("30 photos, one PDF", "pictavo-convert", thirty, "");
    Row("300 photos, one PDF", "pictavo-convert", many,
        Ratio(static_cast<double>(many.peakKb), static_cast<double>(thirty.peakKb), bound));
    const auto distinct = DistinctPhotos(w, photos, 120);
    if (distinct.empty()) return false;
    const Run distinct30 = Measure(Pictavo(w, "", PhotoList(distinct, 30)), 1);
    const Run distinct120 = Measure(Pictavo(w, "", PhotoList(distinct, 120)), 1);
    Row("30 different photos, one PDF", "pictavo-convert", distinct30, "");
    Row("120 different photos, one PDF", "pictavo-convert", distinct120,
        Ratio(static_cast<double>(distinct120.peakKb), static_cast<double>(distinct30.peakKb), bound));
    const auto flat = [&](const Run& few, const Run& more) {
        return few.ok && more.ok && static_cast<double>(more.peakKb) <= ceilingKb &&
               static_cast<double>(more.peakKb) <= 1.2 * static_cast<double>(few.peakKb);
    };
    return hungriest.ok && flat(thirty, many) && flat(distinct30, distinct120);
}

// Each run of `command` when it is run `times` times over: fast tools finish within the 10 ms steps of
// /usr/bin/time.
Run MeasureEach(const std::string& command, int times, int repeats = 2) {
    std::string loop = "i=0; while [ $i -lt " + std::to_string(times) + " ]; do " + command +
                       " || exit 1; i=$((i+1)); done";
    Run run = Measure(loop, repeats);
    run.seconds /= times;
    return run;
}

bool Group4Scans() {
    const auto photos = Photos();
    if (photos.size() < 8) return false;
    Workspace w;
    const fs::path scan = w.Root() / "scans.tif", eight = w.Root() / "scans8.tif", many = w.Root() / "scans240.tif";
    // Eight scans made one by one (ImageMagick's limits refuse forty at once), then put together as they are:
    // 40 and 240 pages. ImageMagick, minutes a page, is timed on the first eight.
    std::string pages;
    for (std::size_t i = 0; i < 8; ++i) {
        const fs::path page = w.Root() / ("page" + std::to_string(i) + ".tif");
        if (!Shell("convert " + Quote(photos[i]) + " -resize 2480x3508! -colorspace gray -threshold 50% "
                   "-type Bilevel -density 300 -compress Group4 " + Quote(page) + " 2>/dev/null"))
            return false;
        pages += ' ';
        pages += Quote(page);
    }
    std::string all, more;
    for (int copy = 0; copy < 5; ++copy) all += pages;
    for (int copy = 0; copy < 6; ++copy) more += ' ' + Quote(scan);
    if (!Shell("tiffcp" + pages + " " + Quote(eight)) || !Shell("tiffcp" + all + " " + Quote(scan)) ||
        !Shell("tiffcp" + more + " " + Quote(many)))
        return false;
    const Run ours = Measure(Pictavo(w, "", " " + Quote(scan)), 3);
    const Run tiffcp = Measure("taskset -c 0 tiffcp -c g4 " + Quote(scan) + " " + Quote(w.Root() / "copy.tif"), 3);
    const Run im = Measure(ImageMagick(w, " " + Quote(eight), "-compress Group4"), 1);
    const Run ours240 = Measure(Pictavo(w, "", " " + Quote(many)), 3);
    const Run tiffcp240 = Measure("taskset -c 0 tiffcp -c g4 " + Quote(many) + " " + Quote(w.Root() / "copy.tif"), 3);
    const Run kept = MeasureEach(Pictavo(w, "--keep-original", " " + Quote(scan)), 10);
    const Run tiff2pdf = MeasureEach("tiff2pdf -o " + Quote(w.Out() / "t2p.pdf") + " " + Quote(scan), 10);
    // Ten runs a measure, best of three: each run is a few hundredths of a second, near /usr/bin/time's step.
    const Run kept240 = MeasureEach(Pictavo(w, "--keep-original", " " + Quote(many)), 10, 3);
    const Run tiff2pdf240 = MeasureEach("tiff2pdf -o " + Quote(w.Out() / "t2p.pdf") + " " + Quote(many), 10, 3);
    Row("40 Group 4 A4 pages at 300 dpi", "pictavo-convert", ours, "");
    Row("", "tiffcp -c g4 on one core", tiffcp, Ratio(ours.seconds, tiffcp.seconds, "bound 0.7"));
    Row("", "ImageMagick convert, 8 of the pages", im,
        Ratio(ours.seconds / 40, im.seconds / 8, "per page, bound 1/2"));
    Row("", "pictavo-convert --keep-original", kept, "");
    Row("", "tiff2pdf", tiff2pdf,
        Ratio(kept.seconds, tiff2pdf.seconds, "keep-original / tiff2pdf, 40 pages; mostly the start of each"));
    Row("240 Group 4 A4 pages at 300 dpi", "pictavo-convert", ours240, "");
    Row("", "tiffcp -c g4 on one core", tiffcp240, Ratio(ours240.seconds, tiffcp240.seconds, "bound 0.7"));
    Row("", "pictavo-convert --keep-original", kept240, "");
    Row("", "tiff2pdf", tiff2pdf240,
        Ratio(kept240.seconds, tiff2pdf240.seconds,
              "keep-original (every fax code checked) / tiff2pdf (checks nothing), 240 pages, bound 3"));
    return ours.ok && im.ok && ours.seconds / 40 * 2 <= im.seconds / 8 && ours.seconds <= 0.7 * tiffcp.seconds &&
           ours240.seconds <= 0.7 * tiffcp240.seconds && kept240.ok && kept240.seconds <= 3 * tiff2pdf240.seconds;
}

bool AutoSettings() {
    const auto photos = Photos();
    if (photos.empty()) return false;
    Workspace w;
    const std::string files = PhotoList(photos, 20);
    const Run ours = Measure(Pictavo(w, "--auto", files), 1);
    const Run im = Measure(ImageMagick(w, files, "-compress none"), 1);
    Row("20 photos, Auto Settings", "pictavo-convert --auto", ours, "");
    Row("", "ImageMagick convert", im, Ratio(ours.seconds, im.seconds, "bound 1/3"));
    return ours.ok && ours.seconds * 3 <= im.seconds;
}

bool KeepOriginalPhotos() {
    const auto photos = Photos();
    if (photos.empty()) return false;
    Workspace w;
    const std::string files = PhotoList(photos, 24);
    const Run ours = Measure(Pictavo(w, "--keep-original", files), 3);
    const Run img2pdf = Measure("img2pdf" + files + " -o " + Quote(w.Out() / "img2pdf.pdf"), 3);
    Row("24 photos, kept as they are", "pictavo-convert --keep-original", ours, "");
    Row("", "img2pdf", img2pdf, Ratio(ours.seconds, img2pdf.seconds, "bound 1/2"));
    return ours.ok && img2pdf.ok && ours.seconds * 2 <= img2pdf.seconds;
}

// Per page from 10 to 1,000 pages of a small photo: the run's start is taken off.
bool TimePerPageFlat() {
    const auto photos = Photos();
    if (photos.empty()) return false;
    Workspace w;
    const fs::path small = w.Root() / "small.jpg";
    if (!Shell("convert " + Quote(photos[0]) + " -resize 320x240 -quality 85 " + Quote(small))) return false;
    const std::vector<fs::path> one{small};
    const Run start = Measure(Pictavo(w, "", PhotoList(one, 1)), 3);
    double low = 1e300, high = 0;
    for (std::size_t n : {10, 100, 1000}) {
        const Run run = Measure(Pictavo(w, "", PhotoList(one, n)), n < 1000 ? 3 : 1);
        const double perPage = (run.seconds - start.seconds) / static_cast<double>(n - 1);
        std::printf("   %4zu pages: %.2f ms a page\n", n, perPage * 1e3);
        if (n >= 100) {
            low = std::min(low, perPage);
            high = std::max(high, perPage);
        }
    }
    std::printf("   per-page time, 1000 against 100 pages: %.2fx (bound 1.3)\n", high / low);
    return high <= 1.3 * low;
}

// A page drawn by MuPDF as 8-bit grey.
struct Gray {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

Gray DrawGray(const fs::path& pdf, int page, int dpi, const fs::path& scratch) {
    Gray gray;
    if (!Shell("mutool draw -q -r " + std::to_string(dpi) + " -c gray -o " + Quote(scratch) + " " + Quote(pdf) + " " +
               std::to_string(page) + " 2>/dev/null"))
        return gray;
    std::ifstream in(scratch, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> gray.width >> gray.height >> maxValue;
    in.get();
    if (magic != "P5" || maxValue != 255 || gray.width <= 0 || gray.height <= 0) return {};
    gray.pixels.resize(static_cast<std::size_t>(gray.width) * gray.height);
    in.read(reinterpret_cast<char*>(gray.pixels.data()), static_cast<std::streamsize>(gray.pixels.size()));
    return in ? gray : Gray{};
}

// Mean structural similarity of two grey pages of one size, over 8 x 8 windows every 4 pixels (the
// constants of the original paper for 8-bit samples); 0 when the sizes differ.
double Ssim(const Gray& a, const Gray& b) {
    if (a.width != b.width || a.height != b.height || a.width < 8 || a.height < 8) return 0;
    constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    long windows = 0;
    for (int y = 0; y + 8 <= a.height; y += 4)
        for (int x = 0; x + 8 <= a.width; x += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    const std::size_t at = static_cast<std::size_t>(y + j) * a.width + x + i;
                    const double p = a.pixels[at], q = b.pixels[at];
                    sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
                }
            const double ma = sa / 64, mb = sb / 64;
            const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
            total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows ? total / static_cast<double>(windows) : 0;
}

// The lowest SSIM of any page of `pdf` against the same page of `reference`, both drawn at 150 dpi.
double LowestSsim(const fs::path& reference, const fs::path& pdf, int pages, const fs::path& scratch) {
    double lowest = 1;
    for (int page = 1; page <= pages; ++page)
        lowest = std::min(lowest, Ssim(DrawGray(reference, page, 150, scratch), DrawGray(pdf, page, 150, scratch)));
    return lowest;
}

// The finest picture of a PDF as placed, in pixels per inch, as poppler's pdfimages lists it.
double FinestPlacedDpi(const fs::path& pdf, const fs::path& scratch) {
    if (!Shell("pdfimages -list " + Quote(pdf) + " > " + Quote(scratch))) return 1e9;
    std::ifstream in(scratch);
    std::string line;
    double finest = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string field[14];
        int n = 0;
        while (n < 14 && row >> field[n]) ++n;
        if (n == 14 && field[2] == "image") finest = std::max({finest, std::stod(field[12]), std::stod(field[13])});
    }
    return finest;
}

// Photos fitted on A4 pages brought down to 150 dpi, against Ghostscript's /ebook setting over the same
// layout (our full-resolution file as its input): smaller, as faithful, and faster.
bool PhotosOnA4At150Dpi() {
    const auto photos = Photos();
    if (photos.size() < 6) return false;
    Workspace w;
    const std::string files = PhotoList(photos, 6);
    const auto convert = [&](const std::string& options, const std::string& name) {
        return Quote(PICTAVO_CONVERT_TOOL) + " -o " + Quote(w.Out()) + " --quiet --page-size A4 --name " + name +
               " " + options + files;
    };
    const fs::path full = w.Out() / "full.pdf", small = w.Out() / "small.pdf", ebook = w.Out() / "ebook.pdf";
    if (!Shell(convert("", "full"))) return false;
    const Run ours = Measure(convert("--max-dpi 150", "small"), 3);
    const Run gs = Measure("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile=" +
                               Quote(ebook) + " " + Quote(full),
                           2);
    const fs::path scratch = w.Root() / "page.pgm";
    const double oursSsim = LowestSsim(full, small, 6, scratch), gsSsim = LowestSsim(full, ebook, 6, scratch);
    const auto bytes = [](const fs::path& p) { return static_cast<double>(fs::file_size(p)); };
    const double finest = FinestPlacedDpi(small, w.Root() / "list.txt");
    char text[160];
    std::snprintf(text, sizeof text, "%.0f KB of %.0f KB, SSIM %.3f, finest %.0f dpi", bytes(small) / 1024,
                  bytes(full) / 1024, oursSsim, finest);
    Row("6 photos on A4, 150 dpi", "pictavo-convert --max-dpi 150", ours, text);
    std::snprintf(text, sizeof text, "%.0f KB, SSIM %.3f; ours %.2fx its size, %.2fx its time", bytes(ebook) / 1024,
                  gsSsim, bytes(small) / bytes(ebook), ours.seconds / gs.seconds);
    Row("", "Ghostscript pdfwrite /ebook", gs, text);
    return ours.ok && gs.ok && bytes(small) <= bytes(ebook) && oursSsim >= 0.95 && ours.seconds < gs.seconds &&
           finest <= 151;
}

bool PrintTable() {
    std::printf("\n| job | tool | time | peak memory | ratio |\n|---|---|---|---|---|\n");
    for (const std::string& row : g_table) std::printf("%s\n", row.c_str());
    return true;
}

const Register r1("peers: photos into one PDF", PhotosIntoOnePdf);
const Register r2("peers: memory for 30 and 300 photos", MemoryStaysFlat);
const Register r3("peers: Group 4 scans", Group4Scans);
const Register r4("peers: Auto Settings", AutoSettings);
const Register r5("peers: keep-original photos", KeepOriginalPhotos);
const Register r6("peers: time per page, 10 to 1000 pages", TimePerPageFlat);
const Register r7("peers: photos on A4 at 150 dpi", PhotosOnA4At150Dpi);
const Register r8("peers: table", PrintTable);

} // namespace
} // namespace pictavo::bench
