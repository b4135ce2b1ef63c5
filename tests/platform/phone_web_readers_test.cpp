// The HEIF/AVIF, WebP and JPEG XL readers as the list and the conversion use them: kind, page count, size,
// thumbnail, Exif orientation.
#include "platform/imaging/imaging.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using test::Quote;

void Make(const std::string& line) {
    const auto r = test::Run(line);
    ASSERT_EQ(r.exitCode, 0) << line << "\n" << r.output;
}

TEST(PhoneWebReadersTest, ListShowsKindPagesSizeAndThumbnail) {
    test::TempDir dir;
    const fs::path source = dir / "source.png", second = dir / "second.png";
    Make(std::string(test::kConvert) + " -size 200x100 gradient:red-blue " + Quote(source));
    Make(std::string(test::kConvert) + " -size 64x48 gradient:white-green " + Quote(second));
    struct Case {
        const char* name;
        std::string make;
        TImagingFileType type;
        int pages;
    };
    const Case cases[] = {
        {"photo.heic", "heif-enc -q 80 " + Quote(source) + " -o ", TImagingFileType::HEIF, 1},
        {"two.heic", "heif-enc -q 80 " + Quote(source) + " " + Quote(second) + " -o ", TImagingFileType::HEIF, 2},
        {"photo.avif", std::string(test::kConvert) + " " + Quote(source) + " AVIF:", TImagingFileType::AVIF, 1},
        {"photo.webp", "cwebp -quiet " + Quote(source) + " -o ", TImagingFileType::WEBP, 1},
        {"photo.jxl", "cjxl " + Quote(source) + " ", TImagingFileType::JXL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named without an extension: the kind is told by the content.
        const fs::path file = dir / (std::string(c.name) + ".bin");
        Make(c.make + Quote(file));
        EXPECT_EQ(ImageFrameCount(file), c.pages);
        TImagingView view;
        view.IO.LoadImageFile(file);
        EXPECT_EQ(view.IO.Params.FileType, c.type);
        EXPECT_EQ(view.Width(), 200);
        EXPECT_EQ(view.Height(), 100);
        const TImagingBitmap thumbnail = LoadThumbnail(file, 0, 50);
        EXPECT_EQ(thumbnail.width, 50);
        EXPECT_EQ(thumbnail.sourceWidth, 200);
        EXPECT_EQ(thumbnail.sourceHeight, 100);
        if (c.pages == 2) {
            view.IO.Params.FrameIndex = 1;
            view.IO.LoadImageFile(file);
            EXPECT_EQ(view.Width(), 64);
            view.IO.Params.FrameIndex = 2;
            try {
                view.IO.LoadImageFile(file);
                ADD_FAILURE() << "a third page was read";
            } catch (const ImagingError& e) {
                EXPECT_NE(std::string(e.what()).find("has 2 pages"), std::string::npos) << e.what();
            }
        }
    }
}

TEST(PhoneWebReadersTest, WebpExifOrientationTurnsThePicture) {
    test::TempDir dir;
    const fs::path source = dir / "source.png", plain = dir / "plain.webp", exif = dir / "exif.bin",
                   turned = dir / "turned.webp";
    Make(std::string(test::kConvert) + " -size 60x30 xc:red -fill blue -draw 'rectangle 0,0 9,29' " + Quote(source));
    Make("cwebp -quiet -lossless " + Quote(source) + " -o " + Quote(plain));
    // A little-endian Exif block with one entry: Orientation = 6 (turn a quarter clockwise to view).
    Make("printf 'II*\\000\\010\\000\\000\\000\\001\\000\\022\\001\\003\\000\\001\\000\\000\\000\\006\\000\\000\\000"
         "\\000\\000\\000\\000' > " + Quote(exif));
    Make("webpmux -set exif " + Quote(exif) + " " + Quote(plain) + " -o " + Quote(turned));
    TImagingView view;
    view.IO.LoadImageFile(turned);
    ASSERT_EQ(view.Width(), 30);
    ASSERT_EQ(view.Height(), 60);
    // The blue band on the left now lies along the top.
    const TImagingBitmap bitmap = view.ToBitmap();
    ASSERT_FALSE(bitmap.rgba.empty());
    const auto at = [&](int x, int y, int c) { return bitmap.rgba[(std::size_t(y) * bitmap.width + x) * 4 + c]; };
    EXPECT_GE(at(15, 2, 2), 250);
    EXPECT_LE(at(15, 2, 0), 5);
    EXPECT_GE(at(15, 50, 0), 250);
}

// A WebP colour profile is read with the picture, and one past the profile limit refuses the file before any
// picture data is decoded (libwebp's incremental decoder went over a large one again with every piece).
TEST(PhoneWebReadersTest, WebpProfileIsKeptAndAHugeOneRefused) {
    test::TempDir dir;
    const fs::path source = dir / "source.png", plain = dir / "plain.webp", profile = dir / "srgb.icc",
                   huge = dir / "huge.icc";
    Make(std::string(test::kConvert) + " -size 300x200 plasma:red-blue " + Quote(source));
    Make("cwebp -quiet -q 90 " + Quote(source) + " -o " + Quote(plain));
    const std::string srgb = test::ReadFile("/usr/share/color/icc/ghostscript/srgb.icc");
    ASSERT_FALSE(srgb.empty());
    test::WriteFile(profile, srgb);
    // One byte past the limit: no reader needs to make sense of it.
    test::WriteFile(huge, std::string((std::size_t{4} << 20) + 1, '\x55'));
    struct Case {
        const char* name;
        fs::path profile;
        std::string refusal; // empty: read, the profile kept
    };
    const Case cases[] = {
        {"profiled.webp", profile, ""},
        {"huge.webp", huge,
         "huge.webp: page 1 cannot be read: the colour profile is too large (5 MB, more than 4 MB); the file may be "
         "hostile or damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make("webpmux -set icc " + Quote(c.profile) + " " + Quote(plain) + " -o " + Quote(dir / c.name));
        TImagingView view;
        if (!c.refusal.empty()) {
            try {
                view.IO.LoadImageFile(dir / c.name);
                ADD_FAILURE() << "read";
            } catch (const ImagingError& e) {
                EXPECT_EQ(c.refusal, e.what());
            }
            continue;
        }
        ASSERT_NO_THROW(view.IO.LoadImageFile(dir / c.name));
        EXPECT_EQ(view.Width(), 300);
        EXPECT_EQ(view.IccProfile(), srgb);
        // The same pixels as without the profile.
        TImagingView bare;
        bare.IO.LoadImageFile(plain);
        EXPECT_EQ(view.ToBitmap().rgba, bare.ToBitmap().rgba);
    }
}

} // namespace
} // namespace pictavo
