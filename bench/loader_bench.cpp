// Loading and saving again a large file made elsewhere: 3,000 pages of incompressible pictures (~70 MB) with
// the page objects in object streams and a cross-reference stream, written here byte by byte. Ours
// (pictavo-pdf resave) against MuPDF's `mutool clean` and qpdf on the same file; time and peak resident
// memory from /usr/bin/time.
#include "bench.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifndef PICTAVO_PDF_TOOL
#define PICTAVO_PDF_TOOL "pictavo-pdf"
#endif

namespace pictavo::bench {
namespace {

namespace fs = std::filesystem;

// Pages of 152 x 152 grey random pixels, each with its own content stream; catalog 1, page tree 2, page i at
// 3 + 3i, its content 4 + 3i, its picture 5 + 3i; page objects 100 to an object stream.
std::string LargeFile(int pages) {
    // A comment line of high bytes marks the file as binary to readers.
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    // One cross-reference stream entry: type 0 is free, type 1 a byte offset in field1, and type 2
    // an object inside the object stream numbered field1, at index field2.
    struct Row {
        int type;
        std::size_t field1;
        int field2;
    };
    std::map<int, Row> rows;
    auto object = [&](int n, const std::string& body) {
        // The offset is taken before the object is appended, so it points at "n 0 obj".
        rows[n] = {1, out.size(), 0};
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    auto stream = [&](int n, const std::string& dict, const std::string& data) {
        object(n, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                      "\nendstream");
    };
    std::vector<std::pair<int, std::string>> packed;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 3 * i) + " 0 R ";
    packed.emplace_back(2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        packed.emplace_back(3 + 3 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 152 152 ] /Contents " +
                                           std::to_string(4 + 3 * i) +
                                           " 0 R /Resources << /XObject << /Im0 " +
                                           std::to_string(5 + 3 * i) + " 0 R >> >> >>");
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // A fixed seed gives the same file on every run.
    std::mt19937 random(7);
    std::string pixels(152 * 152, '\0');
    for (int i = 0; i < pages; ++i) {
        // Random bytes, so no tool can shrink the pictures and the file stays large.
        for (char& c : pixels) c = static_cast<char>(random() & 0xFF);
        stream(4 + 3 * i, "", "q 152 0 0 152 0 0 cm /Im0 Do Q");
        stream(5 + 3 * i,
               "/Type /XObject /Subtype /Image /Width 152 /Height 152 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8",
               pixels);
    }
    // Object streams are numbered after the last picture: 3,000 pages give 3,001 packed objects
    // (page tree and pages) in 31 streams, 9003 to 9033, and the cross-reference stream at 9034.
    int next = 3 + 3 * pages;
    for (std::size_t k = 0; k < packed.size(); k += 100, ++next) {
        std::string head, body;
        for (std::size_t j = k; j < packed.size() && j < k + 100; ++j) {
            // The stream's header lists pairs of object number and offset into the body; offsets
            // count from /First.
            head += std::to_string(packed[j].first) + " " + std::to_string(body.size()) + " ";
            body += packed[j].second + "\n";
            rows[packed[j].first] = {2, static_cast<std::size_t>(next), static_cast<int>(j - k)};
        }
        stream(next,
               "/Type /ObjStm /N " + std::to_string(std::min<std::size_t>(100, packed.size() - k)) +
                   " /First " + std::to_string(head.size()),
               head + body);
    }
    const std::size_t xrefAt = out.size();
    // The cross-reference stream holds an entry for itself at its own offset.
    rows[next] = {1, xrefAt, 0};
    std::string table;
    // Every number from 0 to next gets an entry; numbers with no row, such as 0, are written as
    // free.
    for (int n = 0; n <= next; ++n) {
        const auto it = rows.find(n);
        const Row row = it == rows.end() ? Row{0, 0, 0} : it->second;
        table += static_cast<char>(row.type);
        // With /W [ 1 4 2 ] the offset is four big-endian bytes and the index two, so offsets must
        // stay below 4 GiB.
        for (int shift = 24; shift >= 0; shift -= 8) table += static_cast<char>((row.field1 >> shift) & 0xFF);
        table += static_cast<char>((row.field2 >> 8) & 0xFF);
        table += static_cast<char>(row.field2 & 0xFF);
    }
    stream(next, "/Type /XRef /W [ 1 4 2 ] /Size " + std::to_string(next + 1) + " /Root 1 0 R", table);
    // startxref points at the cross-reference stream object, since there is no classic table.
    out += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    return out;
}

bool LoadAndSaveLargeFile() {
    const fs::path root = fs::temp_directory_path() / "pictavo-bench-loader";
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path in = root / "large.pdf";
    const std::string bytes = LargeFile(3000);
    std::ofstream(in, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file's size in kilobytes, the unit /usr/bin/time reports, so it can be compared with
    // peak memory.
    const long fileKb = static_cast<long>(bytes.size() / 1024);

    const Run ours =
        Measure(Quote(PICTAVO_PDF_TOOL) + " resave " + Quote(in) + " " + Quote(root / "ours.pdf"), 3);
    const Run mutool = Measure("mutool clean " + Quote(in) + " " + Quote(root / "mutool.pdf"), 3);
    const Run qpdf = Measure("qpdf " + Quote(in) + " " + Quote(root / "qpdf.pdf"), 1);
    // Checks that our resaved file still has all 3,000 pages.
    const bool pages = Shell("pdfinfo " + Quote(root / "ours.pdf") + " | grep -q '^Pages: *3000$'");
    fs::remove_all(root);

    auto line = [](const char* tool, const Run& run) {
        std::printf("   %-36s %7.2f s %6ld MB\n", tool, run.seconds, run.peakKb / 1024);
    };
    std::printf("   file: 3000 pages, object streams, %ld MB\n", fileKb / 1024);
    line("pictavo-pdf resave", ours);
    line("mutool clean", mutool);
    line("qpdf", qpdf);
    const double toMutool = mutool.seconds > 0 ? ours.seconds / mutool.seconds : 0;
    const double toQpdf = qpdf.seconds > 0 ? ours.seconds / qpdf.seconds : 0;
    std::printf("   time: %.2fx mutool clean (bound 1.5), %.2fx qpdf\n", toMutool, toQpdf);
    std::printf("   peak memory: %ld MB, the file's size + %ld MB (bound + 40 MB)\n", ours.peakKb / 1024,
                (ours.peakKb - fileKb) / 1024);
    // qpdf is only reported and has no bound. Peak memory may exceed the file's size by 40 MB: a
    // 70 MB file allows up to 110 MB.
    return ours.ok && mutool.ok && pages && ours.seconds <= 1.5 * mutool.seconds &&
           ours.peakKb <= fileKb + 40 * 1024;
}

const Register r1("loader: load and save a 3,000-page file with object streams", LoadAndSaveLargeFile);

} // namespace
} // namespace pictavo::bench
