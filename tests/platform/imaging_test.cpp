// Reading: every format of the open dialog against an independent decoder, the choice of reader by content,
// refusals and errors, pages and frames, orientation, transparency, hostile headers and thumbnails.
#include "platform/imaging/imaging.h"

#include "pdf/limits.h"

#include "imaging_fixtures.h"
#include "imaging_writers.h"
#include "support/hostile_files.h"
#include "support/jpeg_faults.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <array>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace pictavo {
namespace {

using namespace test;
using Type = TImagingFileType;

// A shorthand for Quote, so the many command lines below stay readable.
std::string Q(const std::filesystem::path& p) {
    return Quote(p);
}

// Every type has a display name and a save format. Camera raw, HEIF, AVIF and JPEG XL save as
// JPEG, WebP saves as PNG, TIFF, GIF, JPEG and PNG save as themselves, and the remaining kinds
// save as BMP. Unknown has an empty name and no format.
TEST(FileTypes, NamesAndSaveFormats) {
    struct Case {
        Type type;
        const char* name;
        std::optional<TImagingSaveFormat> format;
    };
    const Case cases[] = {
        {Type::Unknown, "", std::nullopt},
        {Type::TIFF, "TIFF Bitmap", TImagingSaveFormat::TIFF},
        {Type::GIF, "CompuServe Bitmap", TImagingSaveFormat::GIF},
        {Type::JPEG, "JPEG Bitmap", TImagingSaveFormat::JPEG},
        {Type::PCX, "PaintBrush", TImagingSaveFormat::BMP},
        {Type::BMP, "Windows Bitmap", TImagingSaveFormat::BMP},
        {Type::ICO, "Windows Icon", TImagingSaveFormat::BMP},
        {Type::CUR, "Windows Cursor", TImagingSaveFormat::BMP},
        {Type::PNG, "Portable Network Graphics", TImagingSaveFormat::PNG},
        {Type::DICOM, "DICOM Bitmap", TImagingSaveFormat::BMP},
        {Type::WMF, "Windows Metafile", TImagingSaveFormat::BMP},
        {Type::EMF, "Enhanced Windows Metafile", TImagingSaveFormat::BMP},
        {Type::TGA, "Targa Bitmap", TImagingSaveFormat::BMP},
        {Type::PNM, "Portable Pixmap, GrayMap, BitMap", TImagingSaveFormat::BMP},
        {Type::WBMP, "Wireless Bitmap", TImagingSaveFormat::BMP},
        {Type::JP2, "JPEG2000", TImagingSaveFormat::BMP},
        {Type::J2K, "JPEG2000 Code Stream", TImagingSaveFormat::BMP},
        {Type::DCX, "Multipage PCX", TImagingSaveFormat::BMP},
        {Type::RAW, "Camera RAW", TImagingSaveFormat::JPEG},
        {Type::PSD, "Photoshop PSD", TImagingSaveFormat::BMP},
        {Type::HEIF, "High Efficiency Image File", TImagingSaveFormat::JPEG},
        {Type::AVIF, "AV1 Image File", TImagingSaveFormat::JPEG},
        {Type::WEBP, "WebP Image", TImagingSaveFormat::PNG},
        {Type::JXL, "JPEG XL Image", TImagingSaveFormat::JPEG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, FileTypeName(c.type));
        // Streaming the name labels the failing row, since an optional's mismatch alone does not
        // say which type it was.
        EXPECT_EQ(c.format, SaveFormatFor(c.type)) << c.name;
    }
}

// How the loaded pixels are judged.
enum class Judge {
    Source, // exactly the source picture (the format kept it without loss)
    File,   // exactly what ImageMagick decodes from the fixture (the format reduced it: palette, grey, 1 bit)
    Close,  // within lossy-coding noise of what ImageMagick decodes from the fixture
};

struct FormatCase {
    const char* label;
    const char* fileName;
    const char* convertArguments; // {in} and {out} stand for the quoted paths
    Type type;
    Judge judge;
    int depth; // of the working raster; 0: not checked
    // Set where the fixture holds 16-bit samples; it widens the exact comparison to a difference
    // of one.
    bool sixteenBit = false;
};

// Lets gtest print a failing parameter by its label instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
    return out << c.label;
}

// Replaces every {in} and then every {out} with the quoted path: "{in} {in} {out}" gives the
// source twice and then the output, which makes a two-page DCX. Each search starts again at the
// front, so a value must not contain its own key.
std::string Expand(std::string text, const std::filesystem::path& in, const std::filesystem::path& out) {
    for (auto [key, value] : {std::pair{std::string("{in}"), Q(in)}, std::pair{std::string("{out}"), Q(out)}})
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

class Formats : public testing::TestWithParam<FormatCase> {};

// Each row writes the 37 x 23 source in one format through ImageMagick and loads it. It then
// checks the detected type, the size, the Leptonica raster depth when given, and the pixels
// against the reference the row's Judge picks.
TEST_P(Formats, LoadAsAnIndependentDecoderSeesThem) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const auto source = MakeSource(dir);
    const auto file = dir / c.fileName;
    Convert(Expand(c.convertArguments, source, file));

    TImagingView view;
    view.IO.LoadImageFile(file);
    EXPECT_EQ(c.type, view.IO.Params.FileType);
    EXPECT_EQ(37, view.IO.Params.Width);
    EXPECT_EQ(23, view.IO.Params.Height);
    if (c.depth) {
        // pixGetDepth takes a non-const PIX, hence the const_cast on the view's raster.
        EXPECT_EQ(c.depth, pixGetDepth(const_cast<PIX*>(view.Pix())));
    }

    const Pixels expected = ReferenceRgb(c.judge == Judge::Source ? source : file);
    // Stops the case here if the reference decode failed, before any pixel comparison.
    ASSERT_EQ(37, expected.width);
    const Pixels loaded = RgbOf(view);
    if (c.judge == Judge::Close) {
        // Lossy rows need only a PSNR above 35 dB against ImageMagick's decode of the same file.
        EXPECT_GT(Psnr(expected, loaded), 35);
    } else {
        // 16-bit samples may round either way to 8 bits.
        EXPECT_LE(MaxDifference(expected, loaded), c.sixteenBit ? 1 : 0);
    }
}

// Rarer extensions (xif, fax, g3f, dib, rle, vda, pxm, jpc, j2c, jpe) are written with a coder
// prefix such as tiff:, so ImageMagick writes the intended format whatever the name, and the
// reader must still detect that type. A depth of 32 is a colour raster, 8 a grey or palette one
// and 1 a bilevel one.
const FormatCase kFormats[] = {
    {"TiffLzw", "lzw.tif", "{in} -type TrueColor -compress lzw {out}", Type::TIFF, Judge::Source, 32},
    {"TiffDeflateTiled", "tiled.tiff", "{in} -compress zip -define tiff:tile-geometry=16x16 {out}",
     Type::TIFF, Judge::Source, 32},
    {"TiffPackBitsNamedXif", "scan.xif", "{in} -type TrueColor -compress rle tiff:{out}", Type::TIFF,
     Judge::Source, 32},
    {"TiffJpeg", "jpeg.tif", "{in} -compress jpeg -quality 95 {out}", Type::TIFF, Judge::Close, 32},
    {"TiffGroup4", "g4.tif", "{in} -monochrome -compress group4 {out}", Type::TIFF, Judge::File, 1},
    {"TiffGroup3NamedFax", "page.fax", "{in} -monochrome -compress fax tiff:{out}", Type::TIFF, Judge::File,
     1},
    {"TiffGroup3NamedG3f", "page.g3f", "{in} -monochrome -compress fax tiff:{out}", Type::TIFF, Judge::File,
     1},
    {"TiffGray16", "gray16.tif", "{in} -colorspace gray -depth 16 {out}", Type::TIFF, Judge::File, 8, true},
    {"TiffCmyk", "cmyk.tif", "{in} -colorspace cmyk {out}", Type::TIFF, Judge::Close, 32},
    {"TiffPalette", "palette.tif", "{in} -colors 16 -type palette {out}", Type::TIFF, Judge::File, 8, true},
    {"Gif", "picture.gif", "{in} {out}", Type::GIF, Judge::Source, 8},
    {"Jpeg", "photo.jpg", "{in} -quality 92 {out}", Type::JPEG, Judge::Close, 32},
    {"JpegGray", "gray.jpeg", "{in} -colorspace gray -quality 92 {out}", Type::JPEG, Judge::Close, 8},
    {"JpegCmykAdobe", "cmyk.jpg", "{in} -colorspace cmyk -quality 95 {out}", Type::JPEG, Judge::Close, 32},
    {"JpegProgressiveJpe", "progressive.jpe", "{in} -interlace jpeg -quality 92 {out}", Type::JPEG,
     Judge::Close, 32},
    {"Pcx", "picture.pcx", "{in} {out}", Type::PCX, Judge::Source, 0},
    {"Dcx", "pages.dcx", "{in} {in} {out}", Type::DCX, Judge::Source, 0},
    {"Bmp", "picture.bmp", "{in} {out}", Type::BMP, Judge::Source, 0},
    {"Bmp24NamedDib", "picture.dib", "{in} -type TrueColor bmp3:{out}", Type::BMP, Judge::Source, 32},
    {"BmpRle8", "picture.rle", "{in} -type palette -compress rle bmp3:{out}", Type::BMP, Judge::Source, 0},
    {"Ico", "icon.ico", "{in} {out}", Type::ICO, Judge::Source, 32},
    {"Png", "picture.png", "{in} png24:{out}", Type::PNG, Judge::Source, 32},
    {"Png16", "deep.png", "{in} -depth 16 png48:{out}", Type::PNG, Judge::Source, 32},
    {"PngPalette", "palette.png", "{in} png8:{out}", Type::PNG, Judge::Source, 8},
    {"PngGray", "gray.png", "{in} -colorspace gray png:{out}", Type::PNG, Judge::File, 8},
    {"PngGray16", "gray16.png", "{in} -colorspace gray -depth 16 png:{out}", Type::PNG, Judge::File, 8, true},
    {"PngGray4", "gray4.png",
     "{in} -colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 {out}", Type::PNG,
     Judge::File, 8},
    {"PngBitmap", "bits.png", "{in} -monochrome -define png:color-type=0 -define png:bit-depth=1 {out}",
     Type::PNG, Judge::File, 1},
    {"PngInterlaced", "interlaced.png", "{in} -interlace PNG png24:{out}", Type::PNG, Judge::Source, 32},
    {"Tga", "picture.tga", "{in} {out}", Type::TGA, Judge::Source, 32},
    {"TgaRleNamedVda", "picture.vda", "{in} -compress rle tga:{out}", Type::TGA, Judge::Source, 32},
    {"Ppm", "picture.ppm", "{in} {out}", Type::PNM, Judge::Source, 32},
    {"Pgm", "picture.pgm", "{in} {out}", Type::PNM, Judge::File, 8},
    {"Pbm", "picture.pbm", "{in} {out}", Type::PNM, Judge::File, 1},
    {"PpmNamedPxm", "picture.pxm", "{in} ppm:{out}", Type::PNM, Judge::Source, 32},
    {"Ppm16", "deep.ppm", "{in} -depth 16 {out}", Type::PNM, Judge::Source, 32},
    {"Pam", "picture.pam", "{in} pam:{out}", Type::PNM, Judge::Source, 32},
    {"Pam16", "deep.pam", "{in} -depth 16 pam:{out}", Type::PNM, Judge::Source, 32},
    {"Wbmp", "picture.wbmp", "{in} {out}", Type::WBMP, Judge::File, 1},
    {"Jp2", "picture.jp2", "{in} {out}", Type::JP2, Judge::Source, 32},
    {"J2k", "picture.j2k", "{in} {out}", Type::J2K, Judge::Source, 32},
    {"J2kNamedJpc", "picture.jpc", "{in} j2k:{out}", Type::J2K, Judge::Source, 32},
    {"J2kNamedJ2c", "picture.j2c", "{in} j2k:{out}", Type::J2K, Judge::Source, 32},
    {"Psd", "picture.psd", "{in} -type TrueColor {out}", Type::PSD, Judge::Source, 32},
};

// Test names come from the labels, as Imaging/Formats.LoadAsAnIndependentDecoderSeesThem/TiffLzw,
// so each label must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Imaging, Formats, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.label; });

// img2dcm wraps the source twice. The first is uncompressed pixels from a 24-bit BMP, which must
// match the source exactly. The second is the JPEG itself, encapsulated, which is compared with
// ImageMagick's decode of that JPEG, since the coding loss is already in the file.
TEST(Dicom, UncompressedAndJpegEncapsulatedFromDcmtk) {
    TempDir dir;
    const auto source = MakeSource(dir);
    Convert(Q(source) + " -type TrueColor bmp3:" + Q(dir / "source.bmp"));
    MustRun("img2dcm -q -i BMP " + Q(dir / "source.bmp") + " " + Q(dir / "scan.dcm"));
    Convert(Q(source) + " -quality 95 " + Q(dir / "source.jpg"));
    MustRun("img2dcm -q " + Q(dir / "source.jpg") + " " + Q(dir / "baseline.dicom"));

    TImagingView view;
    view.IO.LoadImageFile(dir / "scan.dcm");
    EXPECT_EQ(Type::DICOM, view.IO.Params.FileType);
    EXPECT_EQ(0, MaxDifference(ReferenceRgb(source), RgbOf(view)));

    view.IO.LoadImageFile(dir / "baseline.dicom");
    EXPECT_EQ(Type::DICOM, view.IO.Params.FileType);
    EXPECT_GT(Psnr(ReferenceRgb(dir / "source.jpg"), RgbOf(view)), 40);
}

TEST(Cursor, IconDirectoryOfTypeTwo) {
    TempDir dir;
    const auto source = MakeSource(dir);
    // ImageMagick writes cursors with the icon type; a cursor file says 2 there.
    Convert(Q(source) + " ico:" + Q(dir / "icon.ico"));
    std::string cursor = ReadFile(dir / "icon.ico");
    // Byte 2 is the low byte of the little-endian type field after the two reserved bytes of the
    // icon directory; the rest of the file stays as ImageMagick wrote it.
    cursor[2] = 2;
    WriteFile(dir / "pointer.cur", cursor);
    TImagingView view;
    view.IO.LoadImageFile(dir / "pointer.cur");
    EXPECT_EQ(Type::CUR, view.IO.Params.FileType);
    EXPECT_EQ(0, MaxDifference(ReferenceRgb(source), RgbOf(view)));
}

TEST(Wmf, DrawnAtPrintResolutionOverWhite) {
    TempDir dir;
    WriteFile(dir / "drawing.wmf", WmfWithRedRectangle());
    TImagingView view;
    view.IO.LoadImageFile(dir / "drawing.wmf");
    EXPECT_EQ(Type::WMF, view.IO.Params.FileType);
    // 2 x 1 inches at 300 dpi.
    EXPECT_EQ(600, view.Width());
    EXPECT_EQ(300, view.Height());
    // The drawing resolution is reported as the picture's own.
    EXPECT_EQ(300, view.IO.Params.DpiX);
    const Pixels p = RgbOf(view);
    ExpectWmfRectangle(p);
}

TEST(CameraRaw, MinimalDngThroughLibRaw) {
    TempDir dir;
    // The same DNG bytes under a .nef name must also read as camera raw.
    for (const char* name : {"shot.dng", "shot.nef"}) {
        SCOPED_TRACE(name);
        WriteDng(dir / name);
        TImagingView view;
        view.IO.LoadImageFile(dir / name);
        EXPECT_EQ(Type::RAW, view.IO.Params.FileType);
        EXPECT_EQ(64, view.Width());
        EXPECT_EQ(64, view.Height());
        const Pixels p = RgbOf(view);
        // Column 10 lies in the bright left half (60000) and column 54 in the dark right half
        // (3000); they must differ by more than 100 in every channel, whatever tone curve the
        // decoder applies.
        for (int c = 0; c < 3; ++c) EXPECT_GT(p.At(10, 32, c), p.At(54, 32, c) + 100);
    }
}

TEST(Detection, ContentDecidesOverTheName) {
    TempDir dir;
    const auto source = MakeSource(dir);
    struct Case {
        const char* convertPrefix;
        const char* name;
        Type type;
    };
    // Each extension belongs to a different format from the bytes, which the coder prefix forces;
    // the type must come from the content, and the pixels must match ImageMagick's decode of the
    // same file.
    const Case cases[] = {
        {"png:", "really-png.jpg", Type::PNG},    {"jpeg:", "really-jpeg.png", Type::JPEG},
        {"tiff:", "really-tiff.bmp", Type::TIFF}, {"bmp:", "really-bmp.tif", Type::BMP},
        {"gif:", "really-gif.pcx", Type::GIF},    {"jp2:", "really-jp2.j2k", Type::JP2},
        {"pcx:", "really-pcx.dat", Type::PCX},    {"psd:", "really-psd.png", Type::PSD},
        {"ppm:", "really-ppm.tga", Type::PNM},    {"ico:", "really-ico.cur", Type::ICO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Convert(Q(source) + " -type TrueColor " + c.convertPrefix + Q(dir / c.name));
        TImagingView view;
        view.IO.LoadImageFile(dir / c.name);
        EXPECT_EQ(c.type, view.IO.Params.FileType);
        EXPECT_GT(Psnr(ReferenceRgb(dir / c.name), RgbOf(view)), 40) << "decoded as what it is";
    }
}

TEST(Refusals, FormatsWithoutAReaderNameTheFileAndTheReason) {
    TempDir dir;
    // An 88-byte Enhanced Metafile header: record type 1 in the first byte and the " EMF"
    // signature at offset 40, with the rest zeros.
    std::string emf(88, '\0');
    emf[0] = 1;
    emf.replace(40, 4, " EMF");
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"logo.emf", emf, "logo.emf: Enhanced Windows Metafile files cannot be read on this system"},
        {"logo.wmf", emf, "logo.wmf: Enhanced Windows Metafile files cannot be read on this system"},
        {"shapes.iev", "objects", "shapes.iev: Vectorial objects files cannot be read on this system"},
        {"stack.lyr", "layers", "stack.lyr: Layers files cannot be read on this system"},
        {"both.all", "everything", "both.all: Layers and objects files cannot be read on this system"},
    };
    const auto good = MakeSource(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.name, c.bytes);
        TImagingView view;
        // A good picture is loaded first so that the checks after the refusal have an earlier
        // picture that must not survive.
        view.IO.LoadImageFile(good);
        try {
            view.IO.LoadImageFile(dir / c.name);
            ADD_FAILURE() << "loaded";
        } catch (const ImagingError& e) {
            EXPECT_EQ(c.message, std::string(e.what()));
        }
        // Nothing of the picture before may be written in its place.
        EXPECT_TRUE(view.Empty());
        EXPECT_EQ(Type::Unknown, view.IO.Params.FileType);
        EXPECT_EQ(0, view.IO.Params.Width);
        EXPECT_FALSE(SaveFormatFor(view.IO.Params.FileType).has_value());
        // A refused kind counts as zero frames.
        EXPECT_EQ(0, ImageFrameCount(dir / c.name));
    }
}

// Loads the 0-based frame into a fresh view and returns the error text; messages number pages from
// 1, so frame 0 is "page 1". A failed load must leave the view empty and of Unknown type. A
// successful load returns "loaded", which no expected message equals, so the caller's check fails
// with a readable value.
std::string LoadError(const std::filesystem::path& file, int frame = 0) {
    TImagingView view;
    view.IO.Params.FrameIndex = frame;
    try {
        view.IO.LoadImageFile(file);
    } catch (const ImagingError& e) {
        EXPECT_TRUE(view.Empty());
        EXPECT_EQ(Type::Unknown, view.IO.Params.FileType);
        return e.what();
    }
    return "loaded";
}

TEST(Errors, MissingUnreadableAndDamagedFiles) {
    TempDir dir;
    const auto source = MakeSource(dir);
    std::filesystem::create_directory(dir / "folder.png");
    WriteFile(dir / "empty.png", "");
    WriteFile(dir / "notes.txt", "just words");
    WriteFile(dir / "words.jpg", "just words");
    const std::string png = ReadFile(source);
    WriteFile(dir / "cut.png", png.substr(0, png.size() / 2));
    std::string damaged = png;
    // Six bytes past the IDAT type is two bytes into that chunk's data; XOR with 0x55 changes four
    // bits of the byte, so the chunk's CRC no longer matches its contents.
    damaged[damaged.find("IDAT") + 6] ^= 0x55;
    WriteFile(dir / "damaged.png", damaged);
    // A TIFF header whose first-directory offset, 8, points just past the end of the 8-byte file;
    // only the prefix of its message is fixed.
    WriteFile(dir / "header.tif", std::string("II*\0\x08\0\0\0", 8));
    WriteFile(dir / "signature.png", png.substr(0, 8));

    struct Case {
        const char* name;
        const char* message; // the start of it
    };
    const Case cases[] = {
        {"missing.png", "missing.png: page 1 cannot be read: the file does not exist"},
        {"folder.png", "folder.png: page 1 cannot be read: it is a folder"},
        {"empty.png", "empty.png: page 1 cannot be read: the file is empty"},
        {"notes.txt", "notes.txt: page 1 cannot be read: the file is not a picture of a kind read here"},
        {"words.jpg", "words.jpg: page 1 cannot be read: Not a JPEG file"},
        {"cut.png", "cut.png: page 1 cannot be read: the file ends before the picture does"},
        {"damaged.png", "damaged.png: page 1 cannot be read: the picture data is damaged (IDAT: "},
        {"signature.png", "signature.png: page 1 cannot be read: the file ends before the picture does"},
        {"header.tif", "header.tif: page 1 cannot be read: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(0u, LoadError(dir / c.name).rfind(c.message, 0)) << LoadError(dir / c.name);
}

// A picture the decoder reports damaged is refused on every way of decoding it, with the file and the reason:
// never drawn with its missing part grey.
TEST(DamagedJpeg, RefusedByEveryDecodingWay) {
    TempDir dir;
    for (const JpegFault& fault : DamagedJpegs()) {
        SCOPED_TRACE(fault.name);
        const auto file = dir / fault.name;
        WriteFile(file, fault.bytes);
        const std::string message = fault.name + ": page 1 cannot be read: " + fault.reason;
        EXPECT_EQ(message, LoadError(file));
        // A small and a large bound are both tried, since they can choose different decode
        // reductions of the same bytes.
        for (int side : {16, 1000}) {
            try {
                LoadThumbnail(file, 0, side);
                ADD_FAILURE() << "thumbnail of " << side;
            } catch (const ImagingError& e) {
                EXPECT_EQ(message, e.what());
            }
        }
        EXPECT_THROW(LoadFrameBitmap(file, 0), ImagingError);
        // The streaming way leaves the verdict to the ordinary one.
        EXPECT_FALSE(TranscodeJpeg(file, 80, 0).has_value());
    }
}

// The hand-made pictures differ from one the decoder reads only in what is refused: the same bytes with an
// 8-bit baseline or extended frame load as the mid-grey block they code.
TEST(DamagedJpeg, HandMadeFramesOfEightBitsLoad) {
    TempDir dir;
    // 0xC0 and 0xC1 are the baseline and extended sequential frame markers; both must decode to an
    // 8 x 8 block of 128, checked on the red channel.
    for (int sof : {0xC0, 0xC1}) {
        WriteFile(dir / "grey.jpg", HandMadeJpeg(sof, 8));
        TImagingView view;
        view.IO.LoadImageFile(dir / "grey.jpg");
        ASSERT_EQ(8, view.Width()) << sof;
        ASSERT_EQ(8, view.Height()) << sof;
        const Pixels pixels = RgbOf(view);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(128, pixels.At(x, y, 0)) << sof << " " << x << "," << y;
    }
}

// What libjpeg only warns about without losing pixels converts: the picture is the sound file's, bit for bit.
TEST(DamagedJpeg, HarmlessOdditiesLoadAsTheSoundFile) {
    TempDir dir;
    // Cjpeg() gives the well-formed bytes; its full load, its 16-pixel thumbnail and its
    // transcoded JPEG are what every oddity must reproduce exactly.
    WriteFile(dir / "sound.jpg", Cjpeg());
    TImagingView sound;
    sound.IO.LoadImageFile(dir / "sound.jpg");
    const Pixels expected = RgbOf(sound);
    const auto streamedSound = TranscodeJpeg(dir / "sound.jpg", 80, 0);
    ASSERT_TRUE(streamedSound.has_value());
    for (const JpegOddity& odd : HarmlessJpegOddities()) {
        SCOPED_TRACE(odd.name);
        const auto file = dir / odd.name;
        WriteFile(file, odd.bytes);
        TImagingView view;
        ASSERT_NO_THROW(view.IO.LoadImageFile(file));
        EXPECT_EQ(0, MaxDifference(expected, RgbOf(view)));
        EXPECT_EQ(0, MaxDifference(RgbOf(LoadThumbnail(dir / "sound.jpg", 0, 16)),
                                   RgbOf(LoadThumbnail(file, 0, 16))));
        const auto streamed = TranscodeJpeg(file, 80, 0);
        ASSERT_TRUE(streamed.has_value());
        // Equal transcoded bytes show that the streaming path also passes over the oddity without
        // changing a pixel.
        EXPECT_EQ(streamedSound->jpeg, streamed->jpeg);
    }
}

TEST(Pages, PastTheLastPageNamesTheCount) {
    TempDir dir;
    const auto source = MakeSource(dir);
    // A three-page TIFF, a two-page DCX, a two-frame GIF and a one-page JPEG.
    Convert(Q(source) + " " + Q(source) + " " + Q(source) + " " + Q(dir / "scan.tif"));
    Convert(Q(source) + " " + Q(source) + " " + Q(dir / "pages.dcx"));
    Convert("-delay 10 " + Q(source) + " -flip " + Q(source) + " " + Q(dir / "anim.gif"));
    Convert(Q(source) + " " + Q(dir / "photo.jpg"));
    struct Case {
        const char* name;
        int frame;
        const char* message;
    };
    // The frame index is 0-based and the page number in the message is 1-based: frame 3 of
    // scan.tif is page 4. Frame -1 becomes page 0 and gets its own reason instead of a count.
    const Case cases[] = {
        {"scan.tif", 3, "scan.tif: page 4 cannot be read: the file has 3 pages"},
        {"pages.dcx", 5, "pages.dcx: page 6 cannot be read: the file has 2 pages"},
        {"anim.gif", 2, "anim.gif: page 3 cannot be read: the file has 2 pages"},
        {"photo.jpg", 1, "photo.jpg: page 2 cannot be read: the file has 1 page"},
        {"scan.tif", -1, "scan.tif: page 0 cannot be read: there is no such page"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.message, LoadError(dir / c.name, c.frame));
}

TEST(Pages, EachPageOrFrameByIndex) {
    TempDir dir;
    std::vector<std::filesystem::path> frames;
    // Pages of 20 x 10, 30 x 15 and 40 x 20, so a wrong page shows in the size as well as the
    // colour.
    const char* colours[] = {"red", "lime", "blue"};
    for (int i = 0; i < 3; ++i) {
        frames.push_back(dir / ("frame" + std::to_string(i) + ".png"));
        Convert("-size " + std::to_string(20 + 10 * i) + "x" + std::to_string(10 + 5 * i) +
                " xc:" + colours[i] + " " + Q(frames.back()));
    }
    const std::string all = Q(frames[0]) + " " + Q(frames[1]) + " " + Q(frames[2]);
    Convert(all + " " + Q(dir / "three.tif"));
    // Pages are found by their own directories: both byte orders and the 64-bit layout.
    Convert("-endian MSB " + all + " " + Q(dir / "three-msb.tif"));
    Convert(all + " TIFF64:" + Q(dir / "three-64.tif"));
    Convert(all + " " + Q(dir / "three.dcx"));
    for (const char* name : {"three.tif", "three-msb.tif", "three-64.tif", "three.dcx"}) {
        // Pages are read out of order, last first, so a reader that could only step forward from
        // the page before would fail.
        for (int i : {2, 0, 1}) {
            SCOPED_TRACE(testing::Message() << name << " page " << i);
            TImagingView view;
            view.IO.Params.FrameIndex = i;
            view.IO.LoadImageFile(dir / name);
            EXPECT_EQ(20 + 10 * i, view.Width());
            EXPECT_EQ(10 + 5 * i, view.Height());
            EXPECT_EQ(0, MaxDifference(ReferenceRgb(frames[i]), RgbOf(view)));
        }
    }
}

TEST(Pages, AnimationFramesAreShownAsAViewerComposesThem) {
    TempDir dir;
    const auto source = MakeSource(dir);
    // Later frames reduced to what changes, the rest transparent: only composing gives the whole picture.
    Convert(Q(source) +
            " \\( +clone -fill yellow -draw 'rectangle 20,5 30,12' \\) \\( +clone -fill navy -draw "
            "'rectangle 1,15 8,20' \\) -layers optimize " +
            Q(dir / "anim.gif"));
    // Every frame, the first included, must match ImageMagick's reference for that frame exactly.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        TImagingView view;
        view.IO.Params.FrameIndex = frame;
        view.IO.LoadImageFile(dir / "anim.gif");
        EXPECT_EQ(Type::GIF, view.IO.Params.FileType);
        EXPECT_EQ(0, MaxDifference(ReferenceRgb(dir / "anim.gif", frame, true), RgbOf(view)));
    }
}

TEST(Pages, FrameCountsJudgedFromContent) {
    TempDir dir;
    const auto source = MakeSource(dir);
    const std::string three = Q(source) + " " + Q(source) + " " + Q(source);
    Convert(three + " " + Q(dir / "three.tif"));
    Convert(three + " " + Q(dir / "three.gif"));
    Convert(three + " " + Q(dir / "three.dcx"));
    Convert(Q(source) + " " + Q(source) + " " + Q(dir / "two.ico"));
    Convert(Q(source) + " " + Q(dir / "one.jpg"));
    Convert(Q(source) + " " + Q(dir / "one.pcx"));
    Convert(Q(source) + " -type TrueColor " + Q(dir / "one.psd"));
    WriteDng(dir / "one.dng");
    // Text and a bare PNG signature under .png names count 0, as does a missing file, instead of
    // throwing.
    WriteFile(dir / "garbage.png", "not a picture");
    WriteFile(dir / "signature.png", std::string("\x89PNG\r\n\x1a\n", 8));
    struct Case {
        const char* name;
        int count;
    };
    // An animation and an icon file are one picture each: the first frame, the largest image.
    const Case cases[] = {{"three.tif", 3},  {"three.gif", 1},   {"three.dcx", 3},   {"two.ico", 1},
                          {"one.jpg", 1},    {"one.pcx", 1},     {"one.psd", 1},     {"one.dng", 1},
                          {"source.png", 1}, {"missing.png", 0}, {"garbage.png", 0}, {"signature.png", 0}};
    for (const Case& c : cases) EXPECT_EQ(c.count, ImageFrameCount(dir / c.name)) << c.name;
}

// Exif and TIFF orientation codes and ImageMagick's names for them.
const char* const kOrientationNames[] = {
    "",         "top-left",  "top-right",    "bottom-right", "bottom-left",
    "left-top", "right-top", "right-bottom", "left-bottom"};

// Each case is a container kind and an orientation code from 1 to 8.
class Orientation : public testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(Orientation, TurnedUprightOnLoading) {
    const auto [kind, code] = GetParam();
    TempDir dir;
    const auto source = MakeSource(dir);
    std::filesystem::path file;
    // The JPEG gets its orientation from an Exif block spliced into a plain file, and the TIFF
    // from -orient, which writes the TIFF Orientation tag.
    if (std::string(kind) == "jpeg") {
        Convert(Q(source) + " -quality 100 -sampling-factor 1x1 " + Q(dir / "plain.jpg"));
        file = dir / "turned.jpg";
        WriteFile(file, WithExifOrientation(ReadFile(dir / "plain.jpg"), code));
    } else {
        file = dir / "turned.tif";
        Convert(Q(source) + " -orient " + kOrientationNames[code] + " " + Q(file));
    }
    // ImageMagick turns the same file upright for the reference, so both sides decode the same
    // bytes before applying the code.
    Convert(Q(file) + " -auto-orient " + Q(dir / "upright.png"));

    TImagingView view;
    view.IO.LoadImageFile(file);
    // Codes 5 to 8 include a quarter turn, which swaps width and height: 23 x 37 instead of 37 x
    // 23.
    const bool quarter = code >= 5;
    EXPECT_EQ(quarter ? 23 : 37, view.Width());
    EXPECT_EQ(quarter ? 37 : 23, view.Height());
    EXPECT_EQ(0, MaxDifference(ReferenceRgb(dir / "upright.png"), RgbOf(view)));
}

// Range(1, 9) is half-open, giving codes 1 to 8 for each kind: 16 cases, named like jpeg6 and
// tiff6.
INSTANTIATE_TEST_SUITE_P(Imaging, Orientation,
                         testing::Combine(testing::Values("jpeg", "tiff"), testing::Range(1, 9)),
                         [](const testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                             return std::string(std::get<0>(info.param)) +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Transparency, LaidOverWhite) {
    TempDir dir;
    // 16x16, clear everywhere but a square in the middle: half-transparent red, or opaque blue where the
    // format has only on/off transparency.
    const std::string halfRed = "-size 16x16 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'rectangle 4,4 11,11' ";
    const std::string halfGray =
        "-size 16x16 xc:none -fill 'rgba(102,102,102,0.5)' -draw 'rectangle 4,4 11,11' ";
    const std::string blue = "-size 16x16 xc:none -fill blue -draw 'rectangle 4,4 11,11' ";
    struct Case {
        const char* name;
        std::string arguments; // the output path follows
        int r, g, b;           // in the middle; the corners are white
    };
    // Half-transparent red over white keeps red at 255 and gives green and blue 0.5 x 255, about
    // 128. Half-transparent grey 102 gives 102 x 0.5 + 255 x 0.5 = 178.5, about 179. The opaque
    // blue square stays pure blue, and EXPECT_NEAR allows 2 for rounding.
    const Case cases[] = {
        {"rgba.png", halfRed + "png32:", 255, 128, 128},
        {"graya.png", halfGray + "-colorspace gray -define png:color-type=4 png:", 179, 179, 179},
        {"palette.png", blue + "png8:", 0, 0, 255},
        {"clear.gif", blue + "gif:", 0, 0, 255},
        {"masked.ico", blue + "ico:", 0, 0, 255},
        {"alpha.tif", halfRed + "tiff:", 255, 128, 128},
        {"alpha.tga", halfRed + "tga:", 255, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Convert(c.arguments + Q(dir / c.name));
        TImagingView view;
        view.IO.LoadImageFile(dir / c.name);
        const Pixels p = RgbOf(view);
        ASSERT_EQ(16, p.width);
        const int middle[] = {c.r, c.g, c.b};
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(middle[channel], p.At(8, 8, channel), 2);
            // (1, 1) and (14, 14) lie outside the square from 4 to 11, where every pixel is clear
            // and must come out exactly white.
            EXPECT_EQ(255, p.At(1, 1, channel));
            EXPECT_EQ(255, p.At(14, 14, channel));
        }
    }
}

// PNG transparency of every kind, each picture 4 x 2 pixels written sample by sample by libpng.
struct PngCase {
    const char* label;
    // Width and height are 4 x 2 for every picture made through Png.
    PngPicture picture;
    int depth;   // of the working raster
    bool mapped; // keeps a colour map
    // Eight RGB values in row order: entry i is the pixel at (i % 4, i / 4).
    std::vector<std::array<int, 3>> expected;
};

std::ostream& operator<<(std::ostream& out, const PngCase& c) {
    return out << c.label;
}

// The key is the tRNS colour taken as transparent: one grey sample, or three for RGB; empty means
// no key.
PngPicture Png(PngPicture::Colour colour, int bitDepth, std::vector<unsigned> samples,
               std::vector<unsigned> key = {}, bool interlaced = false) {
    PngPicture p;
    p.width = 4, p.height = 2, p.colour = colour, p.bitDepth = bitDepth;
    p.samples = std::move(samples), p.key = std::move(key), p.interlaced = interlaced;
    return p;
}

// Index 0 is red but clear, so it turns white; index 1 is green at alpha 128, which over white
// gives (127, 255, 127). Blue and black are opaque because tRNS entries past the list count as
// opaque. The samples 0 1 2 3 / 3 2 1 0 therefore give white, light green, blue, black and back.
PngPicture PaletteWithAlpha(bool interlaced) {
    PngPicture p = Png(PngPicture::Palette, 8, {0, 1, 2, 3, 3, 2, 1, 0}, {}, interlaced);
    p.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    p.paletteAlpha = {0, 128}; // red clear, green half, the rest opaque
    return p;
}

constexpr std::array<int, 3> kWhite{255, 255, 255}, kBlack{0, 0, 0};
std::array<int, 3> Grey(int v) {
    return {v, v, v};
}

// The key is matched on all 16 bits: 0x8001 keeps its grey though it narrows like 0x8000.
const std::vector<unsigned> kGray16{0xC011, 0x8000, 0x8001, 0, 0xFFFF, 0x80FF, 0x7FFF, 0x8000};
// Each value is the high byte of its sample: 0xC011 gives 192, 0x80FF and 0x8001 give 128, and
// 0x7FFF gives 127, while the two 0x8000 samples are the key and turn white.
const std::vector<std::array<int, 3>> kGray16Expected{
    Grey(192), kWhite, Grey(128), kBlack, kWhite, Grey(128), Grey(127), kWhite};

const PngCase kPngCases[] = {
    {"Gray1KeyWhite", Png(PngPicture::Gray, 1, {0, 1, 0, 1, 1, 1, 0, 0}, {1}), 1, false,
     {kBlack, kWhite, kBlack, kWhite, kWhite, kWhite, kBlack, kBlack}},
    {"Gray1KeyBlack", Png(PngPicture::Gray, 1, {0, 1, 0, 1, 1, 1, 0, 0}, {0}), 1, false,
     {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite}},
    {"Gray4Key", Png(PngPicture::Gray, 4, {0, 5, 10, 15, 5, 5, 3, 12}, {5}), 8, false,
     {kBlack, kWhite, Grey(170), kWhite, kWhite, kWhite, Grey(51), Grey(204)}},
    {"Gray8Key", Png(PngPicture::Gray, 8, {0, 128, 200, 255, 127, 129, 128, 64}, {128}), 8, false,
     {kBlack, kWhite, Grey(200), kWhite, Grey(127), Grey(129), kWhite, Grey(64)}},
    {"Gray16Key", Png(PngPicture::Gray, 16, kGray16, {0x8000}), 8, false, kGray16Expected},
    {"Gray16KeyInterlaced", Png(PngPicture::Gray, 16, kGray16, {0x8000}, true), 8, false, kGray16Expected},
    {"GrayAlpha16",
     Png(PngPicture::GrayAlpha, 16,
         {0x6400, 0xFFFF, 0x6400, 0, 0, 0x8000, 0xC800, 0x3300, 0, 0xFFFF, 0xFFFF, 0, 0x2000, 0xFFFF, 0, 0}),
     8, false, {Grey(100), kWhite, Grey(127), Grey(244), kBlack, kWhite, Grey(32), kWhite}},
    {"Rgb8Key",
     Png(PngPicture::Rgb, 8,
         {255, 0, 0, 0, 0, 255, 0, 0, 254, 10, 20, 30, 0, 0, 255, 0, 0, 255, 1, 0, 255, 255, 255, 255},
         {0, 0, 255}),
     32, false,
     {{255, 0, 0}, kWhite, {0, 0, 254}, {10, 20, 30}, kWhite, kWhite, {1, 0, 255}, kWhite}},
    {"Rgb16Key",
     Png(PngPicture::Rgb, 16,
         {0x1234, 0x5678, 0x9ABC, 0x1234, 0x5678, 0x9ABD, 0, 0, 0, 0xFFFF, 0, 0,
          0x1234, 0x5678, 0x9ABC, 0x1200, 0x5600, 0x9A00, 0, 0xFFFF, 0, 0x1234, 0x5678, 0x9ABC},
         {0x1234, 0x5678, 0x9ABC}),
     32, false,
     {kWhite, {18, 86, 154}, kBlack, {255, 0, 0}, kWhite, {18, 86, 154}, {0, 255, 0}, kWhite}},
    {"RgbaInterlaced",
     Png(PngPicture::Rgba, 8,
         {255, 0, 0, 128, 0, 0, 255, 255, 0, 255, 0, 0, 10, 20, 30, 255,
          0, 0, 0, 51, 255, 255, 255, 0, 0, 0, 255, 128, 0, 0, 0, 255},
         {}, true),
     32, false,
     {{255, 127, 127}, {0, 0, 255}, kWhite, {10, 20, 30}, Grey(204), kWhite, {127, 127, 255}, kBlack}},
    {"PaletteAlpha", PaletteWithAlpha(false), 8, true,
     {kWhite, {127, 255, 127}, {0, 0, 255}, kBlack, kBlack, {0, 0, 255}, {127, 255, 127}, kWhite}},
    {"PaletteAlphaInterlaced", PaletteWithAlpha(true), 8, true,
     {kWhite, {127, 255, 127}, {0, 0, 255}, kBlack, kBlack, {0, 0, 255}, {127, 255, 127}, kWhite}},
};

class PngTransparency : public testing::TestWithParam<PngCase> {};

// Besides the worked values, the raster must keep the stated depth and colour map, and the whole
// picture must agree within 1 with ImageMagick's picture laid over white.
TEST_P(PngTransparency, OnlyWhatIsClearTurnsWhite) {
    const PngCase& c = GetParam();
    TempDir dir;
    const auto file = dir / "picture.png";
    WritePng(file, c.picture);
    TImagingView view;
    view.IO.LoadImageFile(file);
    EXPECT_EQ(Type::PNG, view.IO.Params.FileType);
    ASSERT_EQ(4, view.Width());
    ASSERT_EQ(2, view.Height());
    EXPECT_EQ(c.depth, pixGetDepth(const_cast<PIX*>(view.Pix())));
    EXPECT_EQ(c.mapped, pixGetColormap(const_cast<PIX*>(view.Pix())) != nullptr);
    const Pixels loaded = RgbOf(view);
    for (int i = 0; i < 8; ++i)
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(c.expected[i][channel], loaded.At(i % 4, i / 4, channel), 1)
                << "pixel " << i % 4 << "," << i / 4 << " channel " << channel;
    EXPECT_LE(MaxDifference(ReferenceOverWhite(file), loaded), 1) << "as ImageMagick lays it over white";
}

INSTANTIATE_TEST_SUITE_P(Imaging, PngTransparency, testing::ValuesIn(kPngCases),
                         [](const testing::TestParamInfo<PngCase>& info) { return info.param.label; });

TEST(Psd, CmykTurnedIntoRgbWithItsBlack) {
    TempDir dir;
    const auto file = dir / "cmyk.psd";
    Convert("-size 40x30 xc:white -fill cyan -draw 'rectangle 0,0 19,14' -fill red "
            "-draw 'rectangle 20,0 39,14' -fill black -draw 'rectangle 0,15 19,29' "
            "-colorspace CMYK -depth 8 " +
            Q(file));
    // Confirms that ImageMagick really wrote CMYK; read as RGB, the file would not exercise the
    // conversion.
    ASSERT_EQ("CMYK", test::Run("identify -format '%[colorspace]' " + Q(file.string() + "[0]")).output);
    TImagingView view;
    view.IO.LoadImageFile(file);
    EXPECT_EQ(Type::PSD, view.IO.Params.FileType);
    const Pixels p = RgbOf(view);
    ASSERT_EQ(40, p.width);
    struct Region {
        int x, y;
        std::array<int, 3> rgb;
    };
    // Cyan top left, red top right, black bottom left and untouched white bottom right; the black
    // quarter comes out black only if the K channel is used.
    for (const Region& r : {Region{5, 5, {0, 255, 255}}, Region{30, 5, {255, 0, 0}}, Region{5, 25, {0, 0, 0}},
                            Region{30, 25, {255, 255, 255}}})
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(r.rgb[channel], p.At(r.x, r.y, channel), 2)
                << r.x << "," << r.y << " channel " << channel;
}

TEST(Pnm, DeepSamplesAreBigEndianAndScaled) {
    struct Case {
        const char* name;
        std::string bytes;
        int depth;
        std::vector<std::array<int, 3>> expected; // the row's pixels
    };
    // 16-bit samples are stored most significant byte first: C0 11 is 0xC011, which narrows to
    // 192, and 80 00 narrows to 128. Read the other way round, the first would give 17.
    const std::string p5 = std::string("P5\n# sixteen bits\n2 1\n65535\n") + std::string("\xC0\x11\x80\0", 4);
    const Case cases[] = {
        {"p5-16.pgm", p5, 8, {Grey(192), Grey(128)}},
        {"p6-16.ppm", "P6\n2 1\n65535\n" + std::string("\xC0\x11\0\0\xFF\xFF\x10\0\x80\0\x20\0", 12), 32,
         {{192, 0, 255}, {16, 128, 32}}},
        {"p2-16.pgm", "P2\n3 1\n65535\n49169 32768 0\n", 8, {Grey(192), Grey(128), kBlack}},
        {"p3-16.ppm", "P3\n2 1\n65535\n65535 0 0  0 32768 65535\n", 32, {{255, 0, 0}, {0, 128, 255}}},
        {"p3-1000.ppm", "P3\n2 1\n1000\n1000 0 500  0 1000 250\n", 32, {{255, 0, 128}, {0, 255, 64}}},
        {"p5-1000.pgm", "P5\n2 1\n1000\n" + std::string("\x03\xE8\0\xFA", 4), 8, {kWhite, Grey(64)}},
        {"p5-100.pgm", std::string("P5\n2 1\n100\n") + "\x64\x32", 8, {kWhite, Grey(128)}},
        {"p2-15.pgm", "P2\n2 1\n15\n15 8\n", 8, {kWhite, Grey(136)}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.name, c.bytes);
        EXPECT_EQ(1, ImageFrameCount(dir / c.name));
        TImagingView view;
        view.IO.LoadImageFile(dir / c.name);
        EXPECT_EQ(Type::PNM, view.IO.Params.FileType);
        ASSERT_EQ(static_cast<int>(c.expected.size()), view.Width());
        EXPECT_EQ(c.depth, pixGetDepth(const_cast<PIX*>(view.Pix())));
        const Pixels p = RgbOf(view);
        for (int x = 0; x < p.width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(c.expected[x][channel], p.At(x, 0, channel), 1) << x << " channel " << channel;
    }
    // Dropping the last byte leaves the second sample short; only the prefix of the message is
    // fixed.
    WriteFile(dir / "cut.pgm", p5.substr(0, p5.size() - 1));
    EXPECT_EQ(0u, LoadError(dir / "cut.pgm").rfind("cut.pgm: page 1 cannot be read: ", 0));
}

TEST(Icons, TheLargestImageIsThePage) {
    TempDir dir;
    const auto source = MakeSource(dir);
    auto square = [&](const std::string& name, const std::string& fill, int side) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        Convert("-size " + size + " " + fill + " " + Q(dir / name));
        return Q(dir / name);
    };
    // Each lambda call writes a square and returns its quoted path, ready for the command lines.
    const std::string red16 = square("red16.png", "xc:red", 16), blue48 = square("blue48.png", "xc:blue", 48),
                      lime32 = square("lime32.png", "xc:lime", 32),
                      ramp32 = square("ramp32.png", "gradient:yellow-navy", 32);
    // Red 16, blue 48 and lime 32 in that order, so the largest is neither first nor last.
    Convert(red16 + " " + blue48 + " " + lime32 + " " + Q(dir / "sizes.ico"));
    Convert(Q(source) + " -define icon:auto-resize=16,32,64 " + Q(dir / "auto.ico"));
    // Same size: the one of more colours (a 1-bit flat square against a 32-bit ramp), wherever it stands.
    Convert(lime32 + " " + ramp32 + " " + Q(dir / "ramp-second.ico"));
    Convert(ramp32 + " " + lime32 + " " + Q(dir / "ramp-first.ico"));
    std::string cursor = ReadFile(dir / "sizes.ico");
    cursor[2] = 2;
    WriteFile(dir / "sizes.cur", cursor);
    struct Case {
        const char* name;
        Type type;
        int entry, side; // the image expected and its size
    };
    // entry is the 0-based image index in the file: blue48 is entry 1 of sizes.ico, and the
    // 64-pixel image is entry 2 of auto.ico. The ramp wins among the 32-pixel images in either
    // position.
    const Case cases[] = {{"sizes.ico", Type::ICO, 1, 48},      {"auto.ico", Type::ICO, 2, 64},
                          {"ramp-second.ico", Type::ICO, 1, 32}, {"ramp-first.ico", Type::ICO, 0, 32},
                          {"sizes.cur", Type::CUR, 1, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        EXPECT_EQ(1, ImageFrameCount(file));
        TImagingView view;
        view.IO.LoadImageFile(file);
        EXPECT_EQ(c.type, view.IO.Params.FileType);
        EXPECT_EQ(c.side, view.Width());
        EXPECT_EQ(c.side, view.Height());
        // file[n] makes ImageMagick read image n alone, giving the chosen entry's reference.
        EXPECT_EQ(0, MaxDifference(ReferenceOverWhite(std::filesystem::path(file.string() + "[" +
                                                                             std::to_string(c.entry) + "]")),
                                   RgbOf(view)));
        // The thumbnail reports the chosen image's size as its source, so it is taken from the
        // same entry.
        EXPECT_EQ(c.side, LoadThumbnail(file, 0, 16).sourceWidth);
        // An icon file has a single page, so page 2 is refused.
        EXPECT_EQ(std::string(c.name) + ": page 2 cannot be read: the file has 1 page", LoadError(file, 1));
    }
}

TEST(Pages, DcxPagesAndDicomFramesByIndex) {
    TempDir dir;
    // Pages of one size told apart by their colour alone.
    const char* colours[] = {"red", "lime", "blue"};
    std::string pcx;
    for (const char* colour : colours) {
        Convert("-size 20x10 xc:" + std::string(colour) + " " + Q(dir / (std::string(colour) + ".pcx")));
        pcx += Q(dir / (std::string(colour) + ".pcx")) + " ";
    }
    Convert(pcx + Q(dir / "pages.dcx"));
    // Three frames, each with a black and a white pixel so that any window keeps the levels, and a body of
    // its own grey.
    constexpr int kWidth = 8, kHeight = 6, kFrames = 3;
    std::vector<std::uint8_t> samples;
    for (int frame = 0; frame < kFrames; ++frame)
        for (int i = 0; i < kWidth * kHeight; ++i)
            samples.push_back(i == 0 ? 0 : i == 1 ? 255 : static_cast<std::uint8_t>(60 * (frame + 1)));
    WriteMultiFrameDicom(dir / "frames.dcm", kWidth, kHeight, kFrames, samples);

    EXPECT_EQ(3, ImageFrameCount(dir / "pages.dcx"));
    EXPECT_EQ(3, ImageFrameCount(dir / "frames.dcm"));
    // One view loads a DCX page and then a DICOM frame, so each load must replace the picture
    // before it.
    for (int i : {2, 0, 1}) {
        SCOPED_TRACE(i);
        TImagingView view;
        view.IO.Params.FrameIndex = i;
        view.IO.LoadImageFile(dir / "pages.dcx");
        EXPECT_EQ(Type::DCX, view.IO.Params.FileType);
        EXPECT_EQ(0, MaxDifference(ReferenceRgb(dir / (std::string(colours[i]) + ".pcx")), RgbOf(view)));

        view.IO.LoadImageFile(dir / "frames.dcm");
        EXPECT_EQ(Type::DICOM, view.IO.Params.FileType);
        ASSERT_EQ(kWidth, view.Width());
        const Pixels p = RgbOf(view);
        EXPECT_EQ(0, p.At(0, 0, 0));
        EXPECT_EQ(255, p.At(1, 0, 0));
        // (4, 3) lies in the body, away from the two marker pixels.
        EXPECT_NEAR(60 * (i + 1), p.At(4, 3, 0), 1);
        // DCMTK's own tool as the independent decoder: ImageMagick reads no uncompressed DICOM here.
        const auto reference = dir / ("frame" + std::to_string(i) + ".pgm");
        // dcm2pnm counts frames from 1, hence i + 1.
        MustRun("dcm2pnm --frame " + std::to_string(i + 1) + " +Wm " + Q(dir / "frames.dcm") + " " +
                Q(reference));
        EXPECT_EQ(0, MaxDifference(ReferenceRgb(reference), p));
    }
    EXPECT_EQ("pages.dcx: page 4 cannot be read: the file has 3 pages", LoadError(dir / "pages.dcx", 3));
    EXPECT_EQ("frames.dcm: page 4 cannot be read: the file has 3 pages", LoadError(dir / "frames.dcm", 3));
}

// The most memory this process has held at once, in kilobytes.
long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(HostileFiles, HeadersClaimingHugePicturesAreRefusedBeforeDecoding) {
    TempDir dir;
    const auto source = MakeSource(dir);
    Convert(Q(source) + " " + Q(dir / "small.jpg"));
    Convert(Q(source) + " " + Q(dir / "small.gif"));
    Convert(Q(source) + " -type TrueColor bmp3:" + Q(dir / "small.bmp"));
    Convert(Q(source) + " " + Q(dir / "small.pcx"));
    Convert(Q(source) + " -type TrueColor " + Q(dir / "small.psd"));

    std::string jpeg = ReadFile(dir / "small.jpg");
    // After the FF C0 marker come the segment length (2 bytes), the precision (1) and then the
    // height and width, big-endian, from offset 5.
    const std::size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, sof);
    jpeg.replace(sof + 5, 4, "\xFD\xE8\xFD\xE8"); // 65000 x 65000
    std::string gif = ReadFile(dir / "small.gif");
    // The logical screen width and height, two little-endian bytes each, follow the 6-byte
    // signature.
    gif.replace(6, 4, "\xFF\xFF\xFF\xFF"); // screen 65535 x 65535
    std::string bmp = ReadFile(dir / "small.bmp");
    // The width and height of the info header are 32-bit little-endian values at offsets 18 and
    // 22.
    bmp.replace(18, 8, std::string("\x60\xEA\0\0\x60\xEA\0\0", 8)); // 60000 x 60000
    std::string pcx = ReadFile(dir / "small.pcx");
    pcx.replace(8, 4, "\xFE\xFF\xFE\xFF"); // xmax, ymax 65534
    std::string psd = ReadFile(dir / "small.psd");
    // The height and then the width, 32-bit big-endian, start at offset 14, after the signature,
    // version, reserved bytes and channel count.
    psd.replace(14, 8, std::string("\0\0\x75\x30\0\0\x75\x30", 8)); // 30000 x 30000
    std::string tiff("II*\0\x08\0\0\0", 8);
    // Baseline TIFF tags for a 100000 x 100000 one-sample picture, in ascending order as TIFF
    // requires; the single strip's offset 200 points into the zero padding.
    const std::pair<int, std::uint32_t> tags[] = {{256, 100000}, {257, 100000}, {258, 8},
                                                  {259, 1},      {262, 1},      {273, 200},
                                                  {277, 1},      {278, 100000}, {279, 1}};
    tiff += static_cast<char>(std::size(tags));
    tiff += '\0';
    for (const auto& [tag, value] : tags) {
        // Values over 0xFFFF take the LONG type; three value bytes are written, which holds
        // 100000.
        const char type = value > 0xFFFF ? 4 : 3; // LONG or SHORT
        const char entry[12] = {static_cast<char>(tag & 0xFF),
                                static_cast<char>(tag >> 8),
                                type,
                                0,
                                1,
                                0,
                                0,
                                0,
                                static_cast<char>(value & 0xFF),
                                static_cast<char>((value >> 8) & 0xFF),
                                static_cast<char>((value >> 16) & 0xFF),
                                0};
        tiff.append(entry, 12);
    }
    // Four zero bytes end the directory chain, and 200 more give the strip offset somewhere to
    // point: 8 + 2 + 108 + 204 = 322 bytes in all.
    tiff += std::string(4 + 200, '\0');

    // bomb.pgm is a header alone: 100000 x 100000 16-bit samples and no data.
    const std::pair<const char*, std::string> bombs[] = {
        {"bomb.png", PngClaiming(100000, 100000)},
        {"bomb.jpg", jpeg},
        {"bomb.gif", gif},
        {"bomb.bmp", bmp},
        {"bomb.tif", tiff},
        {"bomb.pcx", pcx},
        {"bomb.psd", psd},
        {"bomb.pgm", std::string("P5\n100000 100000\n65535\n")},
    };
    // Refused from the headers, never by a decoder that set out on the picture: by our size checks, or by
    // ImageMagick's comparison of the declared size with the file's; and the process's peak memory stays far
    // below what any of them declares.
    const long peakBefore = PeakResidentKb();
    // Every bomb goes through LoadError, so each refusal must also leave the view empty and of
    // Unknown type.
    for (const auto& [name, bytes] : bombs) {
        SCOPED_TRACE(name);
        WriteFile(dir / name, bytes);
        const std::string message = LoadError(dir / name);
        const std::string refused = std::string(name) + ": page 1 cannot be read: ";
        const bool checked = message.rfind(refused + "the picture is too large (", 0) == 0 ||
                             message == refused + "insufficient image data in file";
        EXPECT_TRUE(checked) << message;
        // Thumbnails pass the same header checks and must throw too.
        EXPECT_THROW(LoadThumbnail(dir / name, 0, 100), ImagingError);
    }
    // kMaxPictureBytes >> 10 is the limit in kilobytes; across all eight files, the peak may rise
    // by less than a quarter of it.
    EXPECT_LT(PeakResidentKb() - peakBefore, static_cast<long>(kMaxPictureBytes >> 10) / 4);
    // The PNG message names the claimed size as its header gave it.
    EXPECT_NE(std::string::npos, LoadError(dir / "bomb.png").find("(100000 x 100000 pixels)"));
}

TEST(Resolution, TakenFromTheFileAndTurnedWithThePicture) {
    TempDir dir;
    const auto source = MakeSource(dir);
    struct Case {
        const char* name;
        const char* arguments;
        double x, y;
    };
    // 40 pixels a centimetre is 40 x 2.54 = 101.6 an inch. right-top turns the picture a quarter,
    // so 200 x 100 becomes 100 across and 200 down. A PPM carries no resolution and reports 0.
    const Case cases[] = {
        {"dense.jpg", "-units PixelsPerInch -density 300x150", 300, 150},
        {"dense.tif", "-units PixelsPerInch -density 200x100", 200, 100},
        {"metric.tif", "-units PixelsPerCentimeter -density 40", 101.6, 101.6},
        {"dense.png", "-units PixelsPerInch -density 150", 150, 150},
        {"turned.tif", "-units PixelsPerInch -density 200x100 -orient right-top", 100, 200},
        {"plain.ppm", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Convert(Q(source) + " " + c.arguments + " " + Q(dir / c.name));
        TImagingView view;
        view.IO.LoadImageFile(dir / c.name);
        EXPECT_NEAR(c.x, view.IO.Params.DpiX, 0.5);
        EXPECT_NEAR(c.y, view.IO.Params.DpiY, 0.5);
    }
}

TEST(Thumbnails, LargeJpegDecodedAtAnEighth) {
    TempDir dir;
    Convert("-size 3000x2000 gradient:white-black -fill red -draw 'rectangle 0,0 1499,999' -quality 85 " +
            Q(dir / "large.jpg"));
    // 1/8 is libjpeg's smallest scale and still gives 375 x 250, at least the 200 asked, so it is
    // chosen and then reduced to 200 x 133 (2000 x 200 / 3000 = 133.3).
    const TImagingBitmap thumb = LoadThumbnail(dir / "large.jpg", 0, 200);
    EXPECT_EQ(8, thumb.decodeDenominator);
    EXPECT_EQ(200, thumb.width);
    EXPECT_EQ(133, thumb.height);
    EXPECT_EQ(3000, thumb.sourceWidth);
    EXPECT_EQ(2000, thumb.sourceHeight);
    Convert(Q(dir / "large.jpg") + " -resize 200x133! " + Q(dir / "expected.png"));
    // Two different downscaling paths are compared, so only 25 dB is required.
    EXPECT_GT(Psnr(ReferenceRgb(dir / "expected.png"), RgbOf(thumb)), 25);

    // Turned upright, with the reduction chosen on the stored size.
    WriteFile(dir / "turned.jpg", WithExifOrientation(ReadFile(dir / "large.jpg"), 6));
    // Orientation 6 is a quarter turn: the stored 3000 x 2000 still picks 1/8, and the result is
    // 133 x 200 with the upright source width of 2000.
    const TImagingBitmap turned = LoadThumbnail(dir / "turned.jpg", 0, 200);
    EXPECT_EQ(8, turned.decodeDenominator);
    EXPECT_EQ(133, turned.width);
    EXPECT_EQ(200, turned.height);
    EXPECT_EQ(2000, turned.sourceWidth);

    // A bound larger than an eighth keeps more of the picture.
    EXPECT_EQ(2, LoadThumbnail(dir / "large.jpg", 0, 1000).decodeDenominator);
}

TEST(Thumbnails, OtherFormatsDecodeThenReduce) {
    TempDir dir;
    const auto source = MakeSource(dir);
    // Not a JPEG, so there is no reduced decode: the denominator is 1, and the whole picture is
    // reduced from 37 x 23 to 10 x 6 (23 x 10 / 37 = 6.2).
    const TImagingBitmap thumb = LoadThumbnail(source, 0, 10);
    EXPECT_EQ(1, thumb.decodeDenominator);
    EXPECT_EQ(10, thumb.width);
    EXPECT_EQ(6, thumb.height);
    EXPECT_EQ(37, thumb.sourceWidth);

    const TImagingBitmap small = LoadThumbnail(source, 0, 100); // never enlarged
    EXPECT_EQ(37, small.width);
    EXPECT_EQ(0, MaxDifference(ReferenceRgb(source), RgbOf(small)));

    WriteDng(dir / "shot.dng");
    const TImagingBitmap raw = LoadThumbnail(dir / "shot.dng", 0, 16);
    // The raw picture is decoded at half size, 32 pixels, before being reduced to 16.
    EXPECT_EQ(2, raw.decodeDenominator);
    EXPECT_EQ(16, raw.width);
    EXPECT_EQ(64, raw.sourceWidth);
}

TEST(Thumbnails, ManyAtOnceOnWorkerThreads) {
    TempDir dir;
    const auto source = MakeSource(dir);
    std::vector<std::filesystem::path> files;
    for (const char* name : {"a.jpg", "b.tif", "c.pcx", "d.png", "e.gif", "f.psd"}) {
        files.push_back(dir / name);
        Convert(Q(source) + " -type TrueColor " + Q(files.back()));
    }
    WriteDng(dir / "g.dng");
    files.push_back(dir / "g.dng");
    std::vector<TImagingBitmap> alone;
    for (const auto& file : files) alone.push_back(LoadThumbnail(file, 0, 20));

    // Four workers each decode all seven files into their own vector. The outer vector is sized up
    // front, so the references the lambdas hold stay valid. Each result must match the one-thread
    // result byte for byte.
    std::vector<std::vector<TImagingBitmap>> together(4, std::vector<TImagingBitmap>(files.size()));
    std::vector<std::thread> workers;
    for (auto& results : together)
        workers.emplace_back([&files, &results] {
            for (std::size_t i = 0; i < files.size(); ++i) results[i] = LoadThumbnail(files[i], 0, 20);
        });
    for (auto& worker : workers) worker.join();
    for (const auto& results : together)
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(alone[i].rgba, results[i].rgba) << files[i];
}

TEST(FrameBitmaps, FullSizeAsTheViewHoldsThem) {
    TempDir dir;
    const auto source = MakeSource(dir);
    // Page 0 is flipped and page 1 is the source, so reading page 1 gives the unflipped picture
    // only if the index is honoured.
    Convert(Q(source) + " -flip " + Q(source) + " " + Q(dir / "two.tif"));
    TImagingView view;
    view.IO.Params.FrameIndex = 1;
    view.IO.LoadImageFile(dir / "two.tif");
    const TImagingBitmap bitmap = LoadFrameBitmap(dir / "two.tif", 1);
    // LoadFrameBitmap must give the very RGBA bytes of the view's bitmap for that page.
    EXPECT_EQ(view.ToBitmap().rgba, bitmap.rgba);
    EXPECT_EQ(0, MaxDifference(ReferenceRgb(source), RgbOf(bitmap)));
    // Index 2 is past the two pages.
    EXPECT_THROW(LoadFrameBitmap(dir / "two.tif", 2), ImagingError);
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

using namespace test;

// Deeply nested sequences would run DCMTK out of stack: the structure is scanned first, and every way in
// (page count, preview, decoding) refuses them; 64 levels still read.
TEST(HostileFiles, DicomSequencesNestedTooDeeplyAreRefusedBeforeParsing) {
    TempDir dir;
    // The refusal and the 64-level read are checked under each of these encodings.
    const DicomEncoding encodings[] = {DicomEncoding::ExplicitUndefined, DicomEncoding::ImplicitUndefined,
                                       DicomEncoding::ExplicitDefined, DicomEncoding::Deflated};
    const std::string refusal = "deep.dcm: page 1 cannot be read: the file's sequences are nested too deeply "
                                "(more than 64 levels)";
    for (const DicomEncoding encoding : encodings) {
        // The enum is traced as its number, since gtest has no printer for it.
        SCOPED_TRACE(static_cast<int>(encoding));
        WriteFile(dir / "deep.dcm", NestedDicom(10000, encoding));
        EXPECT_EQ(0, ImageFrameCount(dir / "deep.dcm"));
        EXPECT_EQ(refusal, LoadError(dir / "deep.dcm"));
        try {
            LoadThumbnail(dir / "deep.dcm", 0, 100);
            ADD_FAILURE() << "thumbnail";
        } catch (const ImagingError& e) {
            EXPECT_EQ(refusal, e.what());
        }
        EXPECT_THROW(LoadFrameBitmap(dir / "deep.dcm", 0), ImagingError);
        // 65 levels, the first depth over the limit, is refused like 10000, while 64 must still
        // read.
        WriteFile(dir / "deep.dcm", NestedDicom(65, encoding));
        EXPECT_EQ(refusal, LoadError(dir / "deep.dcm"));

        WriteFile(dir / "nested.dcm", NestedDicom(64, encoding));
        // The 64-level file counts one frame and loads as a 4 x 2 picture.
        EXPECT_EQ(1, ImageFrameCount(dir / "nested.dcm"));
        TImagingView view;
        ASSERT_NO_THROW(view.IO.LoadImageFile(dir / "nested.dcm"));
        ASSERT_EQ(4, view.Width());
        ASSERT_EQ(2, view.Height());
        const Pixels p = RgbOf(view);
        // The full range 0..240 shown as 0..255.
        EXPECT_EQ(0, p.At(0, 0, 0));
        EXPECT_NEAR(127.5, p.At(3, 0, 0), 1);
        EXPECT_NEAR(25.5, p.At(3, 1, 0), 1); // 280 % 256
    }
}

// Thousands of repeated progressive scans kept the decoder busy for minutes; more than 1000 are refused
// on every way of decoding, a few load as the picture they code.
TEST(HostileFiles, JpegOfTooManyScansIsRefused) {
    TempDir dir;
    // 1001 scans are one over the limit; a full load, a thumbnail and a transcode must all give
    // the same message, while 1000 scans still load as the 128 grey they code.
    WriteFile(dir / "scans.jpg", ManyScanJpeg(1001));
    const std::string refusal =
        "scans.jpg: page 1 cannot be read: the JPEG data has more than 1000 scans; the file may be hostile or "
        "damaged";
    EXPECT_EQ(refusal, LoadError(dir / "scans.jpg"));
    try {
        LoadThumbnail(dir / "scans.jpg", 0, 4);
        ADD_FAILURE() << "thumbnail";
    } catch (const ImagingError& e) {
        EXPECT_EQ(refusal, e.what());
    }
    try {
        TranscodeJpeg(dir / "scans.jpg", 80, 0);
        ADD_FAILURE() << "transcode";
    } catch (const ImagingError& e) {
        EXPECT_EQ(refusal, e.what());
    }

    WriteFile(dir / "few.jpg", ManyScanJpeg(1000));
    TImagingView view;
    ASSERT_NO_THROW(view.IO.LoadImageFile(dir / "few.jpg"));
    // The same view is reused below, each load replacing its picture.
    EXPECT_EQ(128, RgbOf(view).At(4, 4, 0));

    // A scan that gives again what an earlier one gave adds nothing: refused at the first repeat.
    WriteFile(dir / "repeated.jpg", RepeatedScanJpeg(2));
    EXPECT_EQ("repeated.jpg: page 1 cannot be read: the JPEG data is damaged (a scan repeats what an earlier one "
              "gave)",
              LoadError(dir / "repeated.jpg"));
    WriteFile(dir / "once.jpg", RepeatedScanJpeg(1));
    ASSERT_NO_THROW(view.IO.LoadImageFile(dir / "once.jpg"));
    EXPECT_EQ(128, RgbOf(view).At(4, 4, 0));
}

// Times the HEIF reader's module has parsed a container, from its own count.
int HeifContainerReads() {
    // RTLD_NOLOAD only finds the module if it is already loaded, so this never loads it; -1 means
    // not loaded or no counter. dlclose drops only the reference this dlopen added.
    void* module = dlopen(PICTAVO_MODULE_DIR "/pictavo-heif.so", RTLD_NOW | RTLD_NOLOAD);
    if (!module) return -1;
    const auto reads = reinterpret_cast<int (*)()>(dlsym(module, "pictavo_heif_container_reads"));
    const int count = reads ? reads() : -1;
    dlclose(module);
    return count;
}

// A HEIF file of many pictures is parsed once for its page count and all its pages; one of more pictures than
// the limit, or of more items than its item limit (which libheif would take minutes over, or refuse with a
// reason that misleads), is refused with that reason.
TEST(HostileFiles, HeifOfManyPicturesIsParsedOnceAndBounded) {
    TempDir dir;
    Convert("-size 64x64 xc:red " + Q(dir / "red.png"));
    MustRun("heif-enc -q 90 " + Q(dir / "red.png") + " -o " + Q(dir / "one.heic") + " >/dev/null");
    const std::string one = ReadFile(dir / "one.heic");

    WriteFile(dir / "three.heic", ManyPictureHeif(one, 3));
    // Reading one file loads the module, so a baseline count can be taken next.
    ASSERT_EQ(1, ImageFrameCount(dir / "one.heic")); // the module is loaded from here on
    const int before = HeifContainerReads();
    ASSERT_GE(before, 1);
    EXPECT_EQ(3, ImageFrameCount(dir / "three.heic"));
    for (int page = 0; page < 3; ++page) {
        TImagingView view;
        view.IO.Params.FrameIndex = page;
        ASSERT_NO_THROW(view.IO.LoadImageFile(dir / "three.heic")) << page;
        ASSERT_EQ(64, view.Width());
        EXPECT_NEAR(255, RgbOf(view).At(10, 10, 0), 8);
    }
    EXPECT_EQ("three.heic: page 4 cannot be read: the file has 3 pages", LoadError(dir / "three.heic", 3));
    // The page count, the three page loads and the refused page 4 together parse the container
    // only once more.
    EXPECT_EQ(before + 1, HeifContainerReads());
    // A new file under the same name is a new container.
    WriteFile(dir / "three.heic", ManyPictureHeif(one, 2));
    // Rewriting the file forces a fresh parse, one more read.
    EXPECT_EQ(2, ImageFrameCount(dir / "three.heic"));
    EXPECT_EQ(before + 2, HeifContainerReads());

    WriteFile(dir / "many.heic", ManyPictureHeif(one, kMaxHeifPictures + 1));
    EXPECT_EQ(0, ImageFrameCount(dir / "many.heic"));
    // With kMaxHeifPictures + 1 pictures, the message states the count, 1001, and the limit, 1000.
    EXPECT_EQ("many.heic: page 1 cannot be read: the file holds 1001 pictures, more than 1000; it may be hostile or "
              "damaged",
              LoadError(dir / "many.heic"));
    const int afterMany = HeifContainerReads();
    // 20001 pictures break the 4096-item limit first; the read count stays as it was, so the
    // refusal comes before libheif parses the file.
    WriteFile(dir / "items.heic", ManyPictureHeif(one, 20001));
    EXPECT_EQ(0, ImageFrameCount(dir / "items.heic"));
    EXPECT_EQ("items.heic: page 1 cannot be read: the file holds 20001 items (pictures, their parts and their data), "
              "more than 4096; it may be hostile or damaged",
              LoadError(dir / "items.heic"));
    EXPECT_EQ(afterMany, HeifContainerReads()); // refused before libheif parsed it
}

// The environment variable for this process alone, and back as it was afterwards.
class ScopedDeadline {
public:
    // setenv overwrites any value already set, and the destructor removes the variable.
    explicit ScopedDeadline(const char* ms) { setenv("PICTAVO_READ_DEADLINE_MS", ms, 1); }
    ~ScopedDeadline() { unsetenv("PICTAVO_READ_DEADLINE_MS"); }
};

// A read stopped by its deadline fails with the reason, on each library's own way of stopping: ImageMagick's
// progress monitor (a metafile, a Targa picture), libjpeg's, and between libpng's and giflib's rows. Nothing
// partly drawn is kept.
TEST(HostileFiles, ReadsPastTheDeadlineFail) {
    TempDir dir;
    const auto source = MakeSource(dir);
    WriteFile(dir / "drawing.wmf", WmfWithRedRectangle());
    // Pictures that take far longer than a millisecond to decode.
    for (const char* name : {"large.jpg", "large.png", "large.gif", "large.tga"})
        Convert("-size 2000x2000 gradient:red-blue " + Q(dir / name));
    // The deadline is set only after the fixtures are written, so only the loads below run under 1
    // ms.
    const ScopedDeadline deadline("1");
    for (const char* name : {"drawing.wmf", "large.jpg", "large.png", "large.gif", "large.tga"}) {
        SCOPED_TRACE(name);
        const std::string message = LoadError(dir / name);
        EXPECT_NE(std::string::npos,
                  message.find(": page 1 cannot be read: reading took longer than 1 ms; the file may be "
                               "hostile or damaged"))
            << message;
    }
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

using namespace test;

TEST(Messages, SayWhatIsWrongWithTheFile) {
    TempDir dir;
    const auto source = MakeSource(dir);
    Convert(Q(source) + " -type TrueColor bmp3:" + Q(dir / "whole.bmp"));
    const std::string bmp = ReadFile(dir / "whole.bmp");
    // 200 bytes: the 54 of the headers and 146 of pixel data.
    WriteFile(dir / "short.bmp", bmp.substr(0, 200));
    // A named pipe, and a symbolic link whose relative target is its own name, so resolving it
    // loops.
    mkfifo((dir / "pipe.png").c_str(), 0600);
    std::filesystem::create_symlink("loop.png", dir / "loop.png");
    // 37 x 23 at 24 bits: rows of 112 bytes after the 54 of the headers.
    const std::pair<const char*, std::string> cases[] = {
        {"short.bmp", "short.bmp: page 1 cannot be read: the picture data is cut short (146 of 2576 bytes)"},
        {"pipe.png", "pipe.png: page 1 cannot be read: it is a FIFO (named pipe), not a file"},
        {"loop.png", "loop.png: page 1 cannot be read: it is a loop of symbolic links"},
    };
    for (const auto& [name, message] : cases) {
        EXPECT_EQ(message, LoadError(dir / name));
        // None of them counts as a frame.
        EXPECT_EQ(0, ImageFrameCount(dir / name)) << name;
    }
}

// Pictures the system's ImageMagick policy would refuse (16000 pixels a side) read under our own limit;
// over it, a header gets our message.
TEST(Magick, PicturesUnderOurPixelLimitRead) {
    TempDir dir;
    // Uncompressed 8-bit grey, rows from the top, 17000 x 4; the system's convert would not write it.
    std::string tga("\0\0\x03\0\0\0\0\0\0\0\0\0\x68\x42\x04\0\x08\x20", 18);
    // Row y is filled with 60 x y, so the last row is 180, as the check at the right edge expects.
    for (int y = 0; y < 4; ++y) tga += std::string(17000, static_cast<char>(60 * y));
    WriteFile(dir / "wide.tga", tga);
    TImagingView view;
    ASSERT_NO_THROW(view.IO.LoadImageFile(dir / "wide.tga"));
    EXPECT_EQ(17000, view.Width());
    EXPECT_EQ(180, RgbOf(view).At(16999, 3, 0));
    // Bytes 12 to 15 hold the TGA width and height, 16 bits each, little-endian; the pixel data
    // stays that of 17000 x 4.
    tga.replace(12, 4, "\xFF\xFF\xFF\xFF"); // 65535 x 65535
    WriteFile(dir / "huge.tga", tga);
    EXPECT_EQ("huge.tga: page 1 cannot be read: the picture is too large (65535 x 65535 pixels)",
              LoadError(dir / "huge.tga"));
}

// Samples of 16 bits are reduced to 8, as ImageMagick reduces them for the reference.
TEST(Jpeg2000, SixteenBitSamplesRead) {
    TempDir dir;
    for (const char* name : {"deep.jp2", "deep.j2k"}) {
        SCOPED_TRACE(name);
        // A 16-bit grey gradient in each JPEG 2000 form; a difference of 1 allows for rounding the
        // other way from 16 bits to 8.
        Convert("-size 64x64 gradient: -depth 16 " + Q(dir / name));
        TImagingView view;
        ASSERT_NO_THROW(view.IO.LoadImageFile(dir / name));
        EXPECT_LE(MaxDifference(ReferenceRgb(dir / name), RgbOf(view)), 1);
    }
}

// LibRaw tells of damaged data on standard error and draws on: here the read fails, with words of ours,
// and nothing else is printed.
TEST(CameraRaw, DamagedDataFailsWithoutTheLibraryPrinting) {
    TempDir dir;
    WriteDng(dir / "whole.dng");
    std::string dng = ReadFile(dir / "whole.dng");
    // The strip moved to the last bytes of the file: its data runs past the end.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(dng[at])) | std::uint32_t(std::uint8_t(dng[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(dng[at + 2])) << 16 | std::uint32_t(std::uint8_t(dng[at + 3])) << 24;
    };
    // Bytes 4 to 7 of a TIFF header give the first directory's offset; the 16-bit entry count sits
    // there, followed by 12-byte entries.
    const std::uint32_t ifd = u32(4);
    const unsigned entries = std::uint8_t(dng[ifd]) | std::uint8_t(dng[ifd + 1]) << 8;
    bool moved = false;
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        // Tag 273 holds the strip offsets. The one strip is 64 x 64 x 3 x 2 = 24576 bytes, so an
        // offset 64 bytes before the end leaves almost all of it past the file.
        if ((std::uint8_t(dng[entry]) | std::uint8_t(dng[entry + 1]) << 8) != 273) continue;
        const std::uint32_t at = static_cast<std::uint32_t>(dng.size() - 64);
        for (int b = 0; b < 4; ++b) dng[entry + 8 + b] = static_cast<char>(at >> (8 * b));
        moved = true;
    }
    ASSERT_TRUE(moved);
    WriteFile(dir / "cut.dng", dng);
    // Standard error is captured around the load, so anything the library printed shows up as a
    // failure.
    testing::internal::CaptureStderr();
    const std::string message = LoadError(dir / "cut.dng");
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0u, message.rfind("cut.dng: page 1 cannot be read: ", 0)) << message;
    EXPECT_EQ("cut.dng: page 1 cannot be read: the camera data is damaged or cut short", message);
}

} // namespace
} // namespace pictavo
