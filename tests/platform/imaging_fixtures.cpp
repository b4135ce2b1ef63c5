/*
 * Builds the pictures and checks that the imaging tests share. Some come from ImageMagick's
 * convert run through MustRun, which turns a failing command into an exception carrying its
 * output. Others are made byte by byte: an Exif block spliced into a JPEG, a 16-bit DNG written
 * with libtiff, a placeable Windows metafile and a PNG header that claims any size. The
 * little-endian helpers in the unnamed namespace serve the metafile, and the big-endian one serves
 * the PNG chunks, whose CRC comes from zlib. RgbOf flattens the module's RGBA bitmaps to 3-channel
 * Pixels, the form every comparison here takes, and ReferenceOverWhite and ReferenceOfBytes give
 * ImageMagick's decode in that same form.
 */
#include "imaging_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <tiffio.h>
#include <zlib.h>

namespace pictavo::test {

void MustRun(const std::string& commandLine) {
    const CommandResult result = Run(commandLine);
    if (result.exitCode != 0) throw std::runtime_error(commandLine + " failed: " + result.output);
}

void Convert(const std::string& arguments) {
    MustRun(std::string(kConvert) + " " + arguments);
}

std::filesystem::path MakeSource(const TempDir& dir, const std::string& name) {
    const auto path = dir / name;
    // -depth 8 fixes the samples at 8 bits, so a lossless reader can match the written file
    // exactly.
    Convert("-size 37x23 gradient:red-blue -fill lime -draw 'rectangle 3,2 12,9' -fill white "
            "-draw 'circle 26,14 29,14' -fill black -draw 'point 35,1' -depth 8 " +
            Quote(path));
    return path;
}

Pixels RgbOf(const TImagingBitmap& bitmap) {
    Pixels p;
    p.width = bitmap.width;
    p.height = bitmap.height;
    p.channels = 3;
    // Drops the fourth byte of each pixel: a 37 x 23 bitmap of 3404 RGBA bytes gives 2553 RGB
    // bytes. The bound i + 3 < size stops before a trailing partial pixel, and an empty bitmap
    // gives empty data.
    p.data.reserve(bitmap.rgba.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < bitmap.rgba.size(); i += 4)
        p.data.append(reinterpret_cast<const char*>(&bitmap.rgba[i]), 3);
    return p;
}

Pixels RgbOf(const TImagingView& view) {
    return RgbOf(view.ToBitmap());
}

Pixels ReferenceOfBytes(const TempDir& dir, const std::string& bytes, const std::string& name) {
    // Written to disk first because ReferenceRgb reads from a path.
    WriteFile(dir / name, bytes);
    return ReferenceRgb(dir / name);
}

std::string WithExifOrientation(const std::string& jpeg, int orientation) {
    // A little-endian TIFF header whose first directory starts at offset 8, straight after it, and
    // holds the single Orientation entry.
    std::string tiff("II*\0\x08\0\0\0", 8);
    tiff += std::string("\x01\0", 2);                   // one entry
    tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8); // Orientation, SHORT, count 1
    // A SHORT value sits in the first two bytes of the four-byte value field; only the low byte is
    // set, which is enough for the codes 1 to 8.
    tiff += std::string{static_cast<char>(orientation), '\0', '\0', '\0'};
    tiff += std::string(4, '\0'); // no next IFD
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes and the body but not the FF E1 marker: 6 bytes of Exif
    // header plus a 26-byte TIFF block make a body of 32, so the length is 34 (00 22).
    const std::size_t length = body.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += body;
    // After the JFIF segment when there is one, where Exif readers look for it.
    std::size_t at = 2;
    // A byte 3 of 0xE0 means an APP0 segment follows the start marker; its big-endian length at
    // bytes 4 and 5 counts itself, so 4 plus that length is the offset just past the segment.
    if (jpeg.size() > 6 && static_cast<unsigned char>(jpeg[3]) == 0xE0)
        at = 4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
    return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

void WriteDng(const std::filesystem::path& path) {
    constexpr std::uint32_t kSide = 64;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // A null handle from TIFFOpen means the file could not be created, and nothing below may run
    // on it.
    if (!tif) throw std::runtime_error("cannot write " + path.string());
    static const std::uint8_t kVersion[4] = {1, 4, 0, 0};
    static float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static float kNeutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    // Three 16-bit samples a pixel with the linear raw photometric give full RGB at every pixel,
    // with no colour filter pattern.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892); // linear raw
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_MAKE, "Pictavo");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, kVersion);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, kVersion);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Pictavo Test");
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, kIdentity);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, kNeutral);
    // One strip holds all 64 rows, and the scanlines below are written in increasing order from
    // row 0.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kSide);
    // Each row is 192 samples: 60000 in the left 32 pixels and 3000 in the right 32, the bright
    // and dark halves the camera-raw tests compare.
    std::vector<std::uint16_t> row(kSide * 3);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = x < kSide / 2 ? 60000 : 3000;
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // TIFFClose writes the directory; the file is not a readable DNG until it returns.
    TIFFClose(tif);
}

namespace {

// Low byte first: 0x02FC becomes FC 02.
void Put16(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first, so Put32(7) gives 07 00 00 00, the order of metafile fields.
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, static_cast<int>(value & 0xFFFF));
    Put16(out, static_cast<int>(value >> 16));
}

// Big-endian, as PNG stores lengths and CRCs: 13 gives 00 00 00 0D.
void PutBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// One metafile record: size in 16-bit words, function, parameters.
std::string Record(int function, std::initializer_list<int> words) {
    std::string record;
    // The size counts the two-word size field and the function word too: SetWindowExt with 2
    // parameters is 5 words, and Rectangle with 4 is 7.
    Put32(record, static_cast<std::uint32_t>(3 + words.size()));
    Put16(record, function);
    for (int w : words) Put16(record, w);
    return record;
}

// A 7-word record: size 2, function 1, style 1, COLORREF 2 and a hatch word. The COLORREF's low
// byte is red, so 0x000000FF is red and 0x00FFFFFF is white.
std::string Brush(std::uint32_t colorRef) {
    std::string record;
    Put32(record, 7);
    Put16(record, 0x02FC); // CreateBrushIndirect
    Put16(record, 0);      // solid
    Put32(record, colorRef);
    Put16(record, 0);
    return record;
}

void PngChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts only the data, while the CRC covers the four type letters and the data;
    // IEND's empty data gives length 0 and a CRC of the type alone.
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    PutBig32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

} // namespace

std::string WmfWithRedRectangle() {
    std::string body;
    // Metafile parameters run last first: SetWindowExt {100, 200} is 100 high and 200 wide,
    // matching the 200 x 100 bounding box.
    body += Record(0x020B, {0, 0});     // SetWindowOrg
    body += Record(0x020C, {100, 200}); // SetWindowExt
    // Written by hand because its 8 words include two 32-bit fields; it is the largest record,
    // hence the 8 in the header.
    std::string nullPen;
    Put32(nullPen, 8);
    Put16(nullPen, 0x02FA); // CreatePenIndirect
    Put16(nullPen, 5);      // no outline
    Put32(nullPen, 0);
    Put32(nullPen, 0);
    // The pen and the brushes fill the two object slots the header declares; once DeleteObject
    // frees slot 1, the red brush takes it again.
    body += nullPen + Record(0x012D, {0});           // pen: object 0
    body += Brush(0x00FFFFFF) + Record(0x012D, {1}); // white brush: object 1
    // The white rectangle covers the whole window, so everything outside the red one is white
    // whatever background the reader starts from.
    body += Record(0x041B, {100, 200, 0, 0});        // Rectangle bottom, right, top, left
    body += Record(0x01F0, {1});                     // DeleteObject
    body += Brush(0x000000FF) + Record(0x012D, {1}); // red brush
    // Red from left 50, top 20 to right 150, bottom 80, which at 3 pixels a unit is x 150..450 and
    // y 60..240.
    body += Record(0x041B, {80, 150, 20, 50});
    body += Record(0x0000, {}); // end of file

    std::string header;
    Put16(header, 1);      // in memory
    Put16(header, 9);      // header words
    Put16(header, 0x0300); // version
    // The size in words of the header and the records, without the placeable block: the header is
    // 18 bytes, 9 words.
    Put32(header, static_cast<std::uint32_t>((18 + body.size()) / 2));
    Put16(header, 2); // objects
    Put32(header, 8); // largest record
    Put16(header, 0);

    std::string placeable;
    Put32(placeable, 0x9AC6CDD7);
    Put16(placeable, 0);
    for (int v : {0, 0, 200, 100}) Put16(placeable, v); // bounding box
    Put16(placeable, 100);                              // units an inch
    Put32(placeable, 0);
    // The checksum is the XOR of the ten little-endian 16-bit words (20 bytes) written so far.
    int checksum = 0;
    for (std::size_t i = 0; i < placeable.size(); i += 2)
        checksum ^= static_cast<unsigned char>(placeable[i]) | static_cast<unsigned char>(placeable[i + 1])
                                                                   << 8;
    Put16(placeable, checksum);
    // The header's size field leaves out the placeable block that comes before it.
    return placeable + header + body;
}

std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutBig32(ihdr, width);
    PutBig32(ihdr, height);
    // Bit depth 8, colour type 2, and zeros for compression, filter and interlace. The IDAT below
    // is the same eight bytes whatever size is claimed, so the header promises far more pixels
    // than the data holds.
    ihdr += std::string("\x08\x02\0\0\0", 5); // 8-bit RGB
    PngChunk(png, "IHDR", ihdr);
    PngChunk(png, "IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8));
    PngChunk(png, "IEND", "");
    return png;
}

} // namespace pictavo::test

namespace pictavo::test {

void ExpectWmfRectangle(const Pixels& picture) {
    ASSERT_EQ(600, picture.width);
    struct Point {
        int x, y, r, g, b;
    };
    // Three red points, at the middle and near two opposite corners, and four white ones in the
    // corner and to the left of, right of and above the rectangle; each point near an edge is 10
    // pixels from it.
    for (const Point& at : {Point{300, 150, 255, 0, 0}, Point{160, 70, 255, 0, 0}, Point{440, 230, 255, 0, 0},
                            Point{10, 10, 255, 255, 255}, Point{140, 150, 255, 255, 255},
                            Point{460, 150, 255, 255, 255}, Point{300, 50, 255, 255, 255}}) {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        EXPECT_EQ(at.r, picture.At(at.x, at.y, 0));
        EXPECT_EQ(at.g, picture.At(at.x, at.y, 1));
        EXPECT_EQ(at.b, picture.At(at.x, at.y, 2));
    }
}

Pixels ReferenceOverWhite(const std::filesystem::path& image) {
    TempDir dir;
    // Flattening over white and forcing 8-bit sRGB TrueColor turns grey, palette and alpha
    // pictures into plain RGB that compares with RgbOf; the PPM is parsed while the temporary
    // directory is still in scope.
    Convert(Quote(image) + " -background white -alpha remove -alpha off -depth 8 -colorspace sRGB " +
            "-type TrueColor " + Quote(dir / "flat.ppm"));
    return ParsePnm(ReadFile(dir / "flat.ppm"));
}

} // namespace pictavo::test
