// How PNG and GIF pictures become image objects: what is kept, what is stored again, and the version rule.
#include "pdf/filters.h"
#include "pdf/lectern.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

namespace pictavo {
namespace {

using namespace std::string_literals;

// ImageMagick arguments; a last word such as "PNG8:" names the output format.
std::string MakePicture(const test::TempDir& dir, const std::string& name, std::string args) {
    // When the last word of args ends with ':', it is split off and put before the output path, so
    // "... PNG8:" writes to PNG8:<path>. The other words reach the convert command unchanged. A
    // failed command fails the test, but the file is read either way.
    const auto path = dir / name;
    std::string format;
    if (!args.empty() && args.back() == ':') {
        format = args.substr(args.rfind(' ') + 1);
        args.resize(args.rfind(' '));
    }
    const auto r = test::Run(std::string(test::kConvert) + " " + args + " " + test::Quote(format + path.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return test::ReadFile(path);
}

// The PNG's IDAT chunks, concatenated.
std::string IdatData(const std::string& png) {
    std::string data;
    // Starts after the 8-byte PNG signature. Each chunk is a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, hence the step of 12 + length. The loop ends once fewer
    // than 8 bytes remain for a length and a type.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(png[at])) << 24 |
                                   static_cast<unsigned char>(png[at + 1]) << 16 |
                                   static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
        // substr stops at the end of the string, so a length running past the file takes only the
        // bytes that are there.
        if (png.compare(at + 4, 4, "IDAT") == 0) data += png.substr(at + 8, length);
        at += 12 + length;
    }
    return data;
}

// The stream behind the selected image's XObject reference.
TPDFStream* ImageStream(TLectern& pdf) { return As<TPDFStream>(pdf.SelectedImage()->xobjectRef->Resolve()); }

// Serialized value of key in the stream dictionary, or "" when the key is absent.
std::string Entry(TPDFStream* stream, const char* key) {
    TPDFObject* v = stream->Dictionary()->GetValue(key);
    return v ? v->Serialize() : "";
}

// Non-interlaced 8-bit RGB data is kept as its IDAT bytes, with FlateDecode and DecodeParms for 3
// colours, 8 bits and 9 columns. The interlaced copy is stored again, without DecodeParms.
TEST(PngImport, KeptDataCarriesItsPredictorOtherwiseStoredAgain) {
    test::TempDir dir;
    const std::string plain = MakePicture(dir, "rgb.png", "-size 9x4 gradient:red-blue -depth 8 -define png:color-type=2");
    const std::string interlaced =
        MakePicture(dir, "rgbi.png", "-size 9x4 gradient:red-blue -depth 8 -define png:color-type=2 -interlace PNG");

    TLectern pdf;
    ASSERT_NE(pdf.AddImageFromBytes(plain, 0), 0);
    TPDFStream* kept = ImageStream(pdf);
    EXPECT_EQ(kept->Data(), IdatData(plain));
    EXPECT_EQ(Entry(kept, "DecodeParms"), "<<\n/Predictor 15\n/Colors 3\n/BitsPerComponent 8\n/Columns 9\n>>\n");
    EXPECT_EQ(Entry(kept, "Filter"), "/FlateDecode");
    EXPECT_EQ(pdf.SelectedImage()->kind, TPDFImage::kPng);
    EXPECT_EQ(pdf.SelectedImage()->xResolution, 96);
    EXPECT_EQ(pdf.SelectedImage()->resolutionUnit, 2);

    ASSERT_NE(pdf.AddImageFromBytes(interlaced, 0), 0);
    TPDFStream* again = ImageStream(pdf);
    EXPECT_EQ(Entry(again, "DecodeParms"), "");
    EXPECT_EQ(Entry(again, "Filter"), "/FlateDecode");
    // The same samples as the kept picture, unfiltered.
    EXPECT_EQ(again->DecodedData(), kept->DecodedData());
    EXPECT_EQ(again->DecodedData().size(), 9u * 4 * 3);
}

// At half alpha, the picture becomes DeviceRGB with no SMask. Its 15 pixels decode to the colour
// bytes alone, 45 in all.
TEST(PngImport, AlphaIsDroppedWithoutASoftMask) {
    test::TempDir dir;
    const std::string rgba = MakePicture(
        dir, "rgba.png", "-size 5x3 xc:#336699 -alpha set -channel A -evaluate set 50% +channel -define png:color-type=6");
    TLectern pdf;
    ASSERT_NE(pdf.AddImageFromBytes(rgba, 0), 0);
    TPDFStream* s = ImageStream(pdf);
    EXPECT_EQ(Entry(s, "ColorSpace"), "/DeviceRGB");
    EXPECT_EQ(Entry(s, "SMask"), "");
    std::string expected;
    for (int i = 0; i < 15; ++i) expected += "\x33\x66\x99";
    EXPECT_EQ(s->DecodedData(), expected);
}

// A 16-colour PNG8 becomes [ /Indexed /DeviceRGB hival lookup ]. The lookup is a hex string of 3
// bytes for each of the hival + 1 entries.
TEST(PngImport, PaletteBecomesAnIndexedColourSpace) {
    test::TempDir dir;
    const std::string png = MakePicture(dir, "pal.png", "-size 16x1 gradient:black-white -depth 8 -colors 16 PNG8:");
    TLectern pdf;
    ASSERT_NE(pdf.AddImageFromBytes(png, 0), 0);
    auto* space = As<TPDFArray>(ImageStream(pdf)->Dictionary()->GetValue("ColorSpace"));
    ASSERT_NE(space, nullptr);
    ASSERT_EQ(space->Count(), 4u);
    EXPECT_EQ(space->Item(0)->Serialize(), "/Indexed");
    EXPECT_EQ(space->Item(1)->Serialize(), "/DeviceRGB");
    const int highest = As<TPDFNumeric>(space->Item(2))->AsInteger();
    auto* lookup = As<TPDFString>(space->Item(3));
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->Mode(), TPDFString::kHex);
    EXPECT_EQ(lookup->Bytes().size(), static_cast<std::size_t>(highest + 1) * 3);
}

TEST(PngImport, SixteenBitsRaiseTheVersionOnlyUpwards) {
    test::TempDir dir;
    const std::string png = MakePicture(dir, "g16.png", "-size 4x4 -seed 3 plasma: -colorspace Gray -depth 16 -define png:color-type=0");
    TLectern pdf;
    ASSERT_NE(pdf.AddImageFromBytes(png, 0), 0);
    EXPECT_EQ(pdf.GetInformation(0), u"1.5");
    EXPECT_EQ(Entry(ImageStream(pdf), "BitsPerComponent"), "16");

    TLectern newer;
    newer.SetInformation(0, u"1.6");
    ASSERT_NE(newer.AddImageFromBytes(png, 0), 0);
    EXPECT_EQ(newer.GetInformation(0), u"1.6");
}

// Compression is off on a new document, yet GIF data is stored with FlateDecode while the image's
// own compress flag stays 0. A one-colour 6 x 5 frame gives a one-entry palette with hival 0. Each
// 6-pixel row of 1-bit indices fits one byte, so the data decodes to five zero bytes.
TEST(GifImport, AlwaysFlateEncodedAndPainted) {
    test::TempDir dir;
    const std::string gif = MakePicture(dir, "p.gif", "-size 6x5 xc:#ff0000");
    TLectern pdf;
    ASSERT_EQ(pdf.SelectedDocument()->compressImages, 0);
    ASSERT_NE(pdf.AddImageFromBytes(gif, 0), 0);
    TPDFStream* s = ImageStream(pdf);
    EXPECT_EQ(Entry(s, "Filter"), "/FlateDecode");
    // At most 256 colours a frame: a palette picture, of one red entry here, one bit an index.
    EXPECT_EQ(Entry(s, "ColorSpace"), "[ /Indexed /DeviceRGB 0 <FF0000> ]");
    EXPECT_EQ(s->DecodedData(), std::string(5, '\0'));
    EXPECT_EQ(pdf.SelectedImage()->compress, 0); // forced for the GIF only
}

// Damaged copies of every kind: refused or imported, never a crash, and what is imported is whole.
TEST(HostilePictures, TruncatedAndMutatedFilesNeverBreakTheImport) {
    test::TempDir dir;
    // Five 20 x 10 sources: a JPEG, a palette BMP, a true-colour BMP, an interlaced PNG and an
    // interlaced GIF.
    const std::string sources[] = {
        MakePicture(dir, "a.jpg", "-size 20x10 gradient:red-blue"),
        MakePicture(dir, "a.bmp", "-size 20x10 gradient:red-blue -colors 50 -type Palette BMP3:"),
        MakePicture(dir, "b.bmp", "-size 20x10 gradient:red-blue -type TrueColor BMP3:"),
        MakePicture(dir, "a.png", "-size 20x10 gradient:red-blue -depth 8 -interlace PNG"),
        MakePicture(dir, "a.gif", "-size 20x10 gradient:red-blue -interlace GIF"),
    };
    std::mt19937 rng(4242);
    for (const std::string& source : sources) {
        ASSERT_FALSE(source.empty());
        // Prefixes of 0, 1, 8 and 30 bytes, of half the file, and of all but the last byte. An
        // accepted prefix must report a positive width.
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{30}, source.size() / 2,
                                source.size() - 1}) {
            TLectern pdf;
            const int handle = pdf.AddImageFromBytes(source.substr(0, cut), 0);
            if (handle) {
                EXPECT_GT(pdf.ImageWidth(), 0);
            }
        }
        // 200 copies per source, each with 4 bytes overwritten at positions from the fixed seed
        // 4242. An accepted copy must have a positive size, and FitImage must return 1.
        for (int round = 0; round < 200; ++round) {
            std::string copy = source;
            for (int k = 0; k < 4; ++k) copy[rng() % copy.size()] = static_cast<char>(rng());
            TLectern pdf;
            if (pdf.AddImageFromBytes(copy, 0)) {
                EXPECT_GT(pdf.ImageWidth(), 0);
                EXPECT_GT(pdf.ImageHeight(), 0);
                EXPECT_EQ(pdf.FitImage(0, 792, 612, 792, 1, 1, 0), 1);
            }
        }
    }
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

// Four bytes, most significant first, as PNG writes lengths and sizes.
std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A PNG chunk: data length, type, data, then the zlib crc32 of type plus data, which the import
// checks.
std::string Chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return Be32(static_cast<std::uint32_t>(data.size())) + body +
           Be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}
// A grey PNG of w x h whose IDAT holds `rows` (filter bytes included) deflated.
std::string GreyPng(std::uint32_t w, std::uint32_t h, const std::string& idat) {
    // Signature, IHDR with w, h and fixed header bytes, one IDAT and an empty IEND. idat goes in
    // untouched, so a test can pass bytes that are not zlib.
    return "\x89PNG\r\n\x1A\n"s + Chunk("IHDR", Be32(w) + Be32(h) + "\x08\x00\x00\x00\x00"s) + Chunk("IDAT", idat) +
           Chunk("IEND", "");
}
// A failed FlateCompress fails the test, and the caller then gets whatever out holds.
std::string Deflated(const std::string& data) {
    std::string out;
    EXPECT_TRUE(FlateCompress(data, out));
    return out;
}

// PNG data goes into the document as it is: it must be whole and inflate to exactly its rows.
TEST(PngImport, DamagedOrTooLargeDataIsRefusedWithItsReason) {
    // Two rows of two 8-bit grey samples, each after filter byte 0: 6 bytes in all.
    const std::string rows = "\x00" "ab" "\x00" "cd"s; // 2 x 2, filter 0
    const std::string sound = GreyPng(2, 2, Deflated(rows));
    std::string badCrc = sound;
    // Flips the low bit of the first IDAT data byte, 4 bytes past the type.
    badCrc[badCrc.find("IDAT") + 4] ^= 1; // the data changes, its CRC does not
    const std::string damaged = "the picture data is damaged";
    // In order: the sound file; a cut at find("IEND") - 6, inside IDAT's CRC, since IEND's length
    // starts 4 bytes before its type; a CRC mismatch; data that is not zlib; 3 bytes instead of 6;
    // an extra row; a row filter of 7, outside PNG's 0 to 4; and a size beyond the import's limit.
    const std::pair<std::string, std::string> cases[] = {
        {sound, ""},
        {sound.substr(0, sound.find("IEND") - 6), damaged},
        {badCrc, damaged},
        {GreyPng(2, 2, "garbage, not zlib"), damaged},
        {GreyPng(2, 2, Deflated(rows.substr(0, 3))), damaged},
        {GreyPng(2, 2, Deflated(rows + "\x00xy"s)), damaged},
        {GreyPng(2, 2, Deflated("\x07" "ab" "\x00" "cd"s)), damaged},
        {GreyPng(100000, 100000, Deflated(rows)), "the picture is too large (100000 x 100000 pixels)"},
    };
    for (const auto& [png, problem] : cases) {
        TLectern pdf;
        // A non-zero handle must come with an empty ImageProblem, and a refusal with its reason.
        EXPECT_EQ(pdf.AddImageFromBytes(png, 0) != 0, problem.empty()) << problem;
        EXPECT_EQ(pdf.ImageProblem(), problem);
    }
    // A JPEG frame over the limit is refused the same way.
    const std::string jpeg = "\xFF\xD8\xFF\xC0\x00\x0B\x08\xFF\xDC\xFF\xDC\x01\x01\x11\x00\xFF\xD9"s;
    TLectern pdf;
    EXPECT_EQ(pdf.AddImageFromBytes(jpeg, 0), 0);
    EXPECT_EQ(pdf.ImageProblem(), "the picture is too large (65500 x 65500 pixels)");
}

// Bytes that pass for an ICC profile of `space` ("GRAY", "RGB "): the header fields the import reads.
std::string FakeProfile(const std::string& space, char fill) {
    // 200 bytes of fill, with the colour space at offset 16 and "acsp" at offset 36, where an ICC
    // header holds them.
    std::string profile(200, fill);
    profile.replace(16, 4, space);
    profile.replace(36, 4, "acsp");
    return profile;
}
// iCCP data: the profile name "icc", its terminating zero, compression method 0, then the deflated
// profile.
std::string Iccp(const std::string& profile) { return Chunk("iCCP", "icc\0\0"s + Deflated(profile)); }

// Identical samples are one picture only under the same profile: the colour space is part of what is shared.
TEST(PngImport, ProfilesAreStoredOnceAndPartOfWhatMakesPicturesIdentical) {
    // Profile a goes into pictures 0 and 1, b into 2 and 4, and none into 3. So 0 and 1 must share
    // one XObject, 2 and 4 another, and every other pair must differ.
    const std::string rows = "\x00" "ab" "\x00" "cd"s;
    const std::string plain = GreyPng(2, 2, Deflated(rows));
    // Offset of IDAT's length field, where the iCCP chunk is spliced in ahead of the data.
    const std::size_t idat = plain.find("IDAT") - 4;
    auto withProfile = [&](const std::string& profile) {
        return plain.substr(0, idat) + Iccp(profile) + plain.substr(idat);
    };
    const std::string a = FakeProfile("GRAY", 'a'), b = FakeProfile("GRAY", 'b');
    TLectern pdf;
    std::vector<TPDFImage*> images;
    for (const std::string& png : {withProfile(a), withProfile(a), withProfile(b), plain, withProfile(b)}) {
        ASSERT_NE(pdf.AddImageFromBytes(png, 0), 0) << pdf.ImageProblem();
        images.push_back(pdf.SelectedImage());
    }
    auto number = [](TPDFImage* image) { return image->xobjectRef->Number(); };
    EXPECT_EQ(number(images[0]), number(images[1]));
    EXPECT_EQ(number(images[2]), number(images[4]));
    EXPECT_NE(number(images[0]), number(images[2]));
    EXPECT_NE(number(images[0]), number(images[3]));
    EXPECT_NE(number(images[2]), number(images[3]));
    // Picture 4, added last, ends selected; its ColorSpace text matches picture 2's, so the
    // profile is stored once.
    EXPECT_EQ(Entry(ImageStream(pdf), "ColorSpace"), Entry(As<TPDFStream>(images[2]->xobjectRef->Resolve()), "ColorSpace"));
    EXPECT_EQ(Entry(As<TPDFStream>(images[3]->xobjectRef->Resolve()), "ColorSpace"), "/DeviceGray");
    // In each [ /ICCBased profile ] array, the profile stream must inflate, within 1 MiB, to
    // exactly its original bytes and have N 1 for a grey profile.
    for (int i : {0, 2}) {
        auto* space = As<TPDFArray>(As<TPDFStream>(images[static_cast<std::size_t>(i)]->xobjectRef->Resolve())
                                        ->Dictionary()->GetValue("ColorSpace", true));
        ASSERT_NE(space, nullptr);
        auto* profile = As<TPDFStream>(space->ResolvedItem(1));
        ASSERT_NE(profile, nullptr);
        std::string bytes;
        ASSERT_EQ(FlateDecompress(profile->Data(), bytes, 1 << 20), DecodeStatus::Ok);
        EXPECT_EQ(bytes, i == 0 ? a : b);
        EXPECT_EQ(Entry(profile, "N"), "1");
    }
}

// A palette's colours are in the profile's space: it becomes the base of /Indexed.
TEST(PngImport, PaletteColoursTakeTheProfileAsTheirBase) {
    // A 2 x 1 palette PNG with an RGB profile ahead of PLTE and one row of two indices.
    const std::string rgb = FakeProfile("RGB ", 'r');
    const std::string png = "\x89PNG\r\n\x1A\n"s + Chunk("IHDR", Be32(2) + Be32(1) + "\x08\x03\x00\x00\x00"s) +
                            Iccp(rgb) + Chunk("PLTE", "\xFF\x00\x00\x00\x00\xFF"s) +
                            Chunk("IDAT", Deflated("\x00\x00\x01"s)) + Chunk("IEND", "");
    TLectern pdf;
    ASSERT_NE(pdf.AddImageFromBytes(png, 0), 0) << pdf.ImageProblem();
    // With an RGB profile, the base of /Indexed becomes [ /ICCBased profile ], whose stream has N
    // 3.
    auto* space = As<TPDFArray>(ImageStream(pdf)->Dictionary()->GetValue("ColorSpace", true));
    ASSERT_NE(space, nullptr);
    ASSERT_EQ(space->Count(), 4u);
    EXPECT_EQ(space->Item(0)->Serialize(), "/Indexed");
    auto* base = As<TPDFArray>(space->Item(1));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Item(0)->Serialize(), "/ICCBased");
    auto* profile = As<TPDFStream>(base->ResolvedItem(1));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(Entry(profile, "N"), "3");
    // A grey profile does not describe a palette's colours: the base stays device RGB.
    const std::string grey = "\x89PNG\r\n\x1A\n"s + Chunk("IHDR", Be32(2) + Be32(1) + "\x08\x03\x00\x00\x00"s) +
                             Iccp(FakeProfile("GRAY", 'g')) + Chunk("PLTE", "\xFF\x00\x00\x00\x00\xFF"s) +
                             Chunk("IDAT", Deflated("\x00\x00\x01"s)) + Chunk("IEND", "");
    TLectern other;
    ASSERT_NE(other.AddImageFromBytes(grey, 0), 0) << other.ImageProblem();
    // hival is 1 for the two entries, and the lookup keeps the palette's 6 bytes in hex.
    EXPECT_EQ(Entry(ImageStream(other), "ColorSpace"), "[ /Indexed /DeviceRGB 1 <FF00000000FF> ]");
}

} // namespace
} // namespace pictavo
