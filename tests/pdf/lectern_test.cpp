/*
 * Exercises the TLectern facade through its public calls: page sizes by name and number, the
 * information entries and their dates, handles and selection, image import from bytes, streams and
 * TIFF pages, and drawing with fit, mirror and invert. Most tests check the return code and
 * LastError directly. Tests that save a file also run outside tools on it: qpdf to check the
 * structure, pdfimages to list the objects, and MuPDF rendering to read back pixels. Image tests
 * use a tiny hand-built BMP, so the picture needs no outside program.
 */
#include "pdf/lectern.h"

#include "pdf/environment.h"
#include "pdf/text_encoding.h"
#include "pdf/tiff.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <sstream>
#include <tuple>

namespace pictavo {
namespace {

// A 3 x 2 24-bit BMP, bottom-up: the smallest picture the facade imports without outside help.
std::string SmallBmp() {
    // Builds a 14-byte file header and a 40-byte info header, so the pixels start at offset 54.
    // Two rows of 12 bytes make the file 78 bytes long.
    std::string bmp = "BM";
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i));
    };
    auto le16 = [&](std::uint16_t v) {
        bmp += static_cast<char>(v);
        bmp += static_cast<char>(v >> 8);
    };
    le32(54 + 24);
    le32(0);
    le32(54);
    le32(40);
    le32(3);
    // A positive height means the rows are stored bottom-up.
    le32(2);
    le16(1);
    le16(24);
    le32(0);
    le32(24);
    // 2835 pixels per metre is about 72 dpi on both axes.
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    // Bottom row then top row, B G R, each row padded to 12 bytes.
    bmp += std::string("\x00\x00\xff\x00\xff\x00\xff\x00\x00", 9) + std::string(3, '\0');
    bmp += std::string("\xff\xff\xff\x80\x80\x80\x00\x00\x00", 9) + std::string(3, '\0');
    return bmp;
}

std::string ContentOfSelectedPage(TLectern& pdf) {
    // Returns the content stream the facade draws into for the current page.
    return pdf.SelectedDocument()->PageTree()->TargetStream()->Data();
}

TEST(Lectern, NewFacadeHasOneLetterPageAndItsInformation) {
    TLectern pdf;
    EXPECT_EQ(pdf.PageCount(), 1);
    EXPECT_EQ(pdf.PageWidth(), 612);
    EXPECT_EQ(pdf.PageHeight(), 792);
    EXPECT_EQ(pdf.GetInformation(6), TLectern::kProductText);
    EXPECT_EQ(pdf.GetInformation(5), TLectern::kProductText);
    EXPECT_EQ(pdf.GetInformation(0), u"1.4");
    // A full date such as D:20260307090501+01'00' has 2 + 14 + 7 = 23 characters.
    EXPECT_EQ(pdf.GetInformation(7).size(), 23u);
    EXPECT_EQ(pdf.LastError(), 0);
    EXPECT_EQ(pdf.ImageWidth(), 0);
    EXPECT_EQ(pdf.ImageHeight(), 0);
}

TEST(Lectern, SetInformationResults) {
    struct Case {
        int key;
        std::u16string value;
        int result;
        int error;
    };
    const Case cases[] = {
        {0, u"1.8", 0, 0},
        {0, u"1.5", 1, 0},
        {1, u"J\u00fcrgen", 1, 0},
        {6, u"\u4e2d\u6587 producer", 1, 0},
        {7, u"D:20260307090501+01'00'", 1, 0},
        {7, u"D:2026", 0, 0}, // completed on reading, so it does not read back as given
        {9, u"any bag", 1, 0},
        {2, u"\u00fe\u00ffabcd", 1, 0}, // begins like a byte-order mark
        {3, u"\u00ff\u00fe", 1, 0},
        {10, u"x", 0, 202},
        {-1, u"x", 0, 202},
    };
    TLectern pdf;
    for (const auto& c : cases) {
        EXPECT_EQ(pdf.SetInformation(c.key, c.value), c.result) << c.key;
        EXPECT_EQ(pdf.LastError(), c.error) << c.key;
    }
    EXPECT_EQ(pdf.GetInformation(0), u"1.5");
}

TEST(Lectern, DatesAreCompletedOrRefused) {
    // A short date is filled out with January 1st at midnight and zone -00'00'. A missing D:
    // prefix is added, and a bare Z gets 00'00' after it.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"D:2026", u"D:20260101000000-00'00'"},
        {u"20261231", u"D:20261231000000-00'00'"},
        {u"D:20260307090501Z", u"D:20260307090501Z00'00'"},
        {u"D:20260307090501+01'00'", u"D:20260307090501+01'00'"},
        {u"D:2026030709050123456789", u""},
        {u"D:", u""},
    };
    for (const auto& [stored, read] : cases) {
        TLectern pdf;
        pdf.SelectedDocument()->SetInfo("CreationDate", stored);
        EXPECT_EQ(pdf.GetInformation(7), read) << WideToUtf8(stored);
        EXPECT_EQ(pdf.LastError(), read.empty() ? TLectern::kErrorBadDate : 0);
    }
}

TEST(Lectern, PageSizesByName) {
    struct Case {
        std::u16string name;
        int result;
        const char* width;
        const char* height;
    };
    const Case cases[] = {
        {u"A4", 1, "595.2756", "841.8898"},
        {u"LETTER", 1, "612", "792"},
        {u"a4 landscape", 1, "841.8898", "595.2756"},
        {u"A4landscape", 1, "841.8898", "595.2756"},
        {u"  landscape A5 ", 1, "595.2756", "419.5276"},
        {u"LEDGER", 1, "1224", "792"},
        {u"Ledger Landscape", 1, "1224", "792"},
        {u"dl", 1, "311.811", "623.622"},
        {u"ISOB10", 1, "87.874", "124.7244"},
        {u"A11", 0, "612", "792"},
        {u"", 0, "612", "792"},
    };
    for (const auto& c : cases) {
        TLectern pdf;
        EXPECT_EQ(pdf.SetPageSize(c.name), c.result) << WideToUtf8(c.name);
        EXPECT_EQ(FormatPdfNumber(pdf.PageWidth()), c.width) << WideToUtf8(c.name);
        EXPECT_EQ(FormatPdfNumber(pdf.PageHeight()), c.height) << WideToUtf8(c.name);
    }
}

TEST(Lectern, PagesTakeTheSizeBeforeThem) {
    TLectern pdf;
    // NewPage returns the new page count, and the page it adds takes the size set last.
    EXPECT_EQ(pdf.SetPageDimensions(500, 300), 1);
    EXPECT_EQ(pdf.NewPage(), 2);
    EXPECT_EQ(pdf.PageWidth(), 500);
    EXPECT_EQ(pdf.PageHeight(), 300);
    // A NaN is refused and changes nothing, so page 3 is still 500 x 300.
    EXPECT_EQ(pdf.SetPageDimensions(std::nan(""), 10), 0);
    EXPECT_EQ(pdf.PageWidth(), 500);
    EXPECT_EQ(pdf.PageHeight(), 300);
    EXPECT_EQ(pdf.NewPage(), 3);
    EXPECT_EQ(pdf.PageCount(), 3);
}

// Sizes no reader can hold are refused and leave the page as it was.
TEST(Lectern, PageSizesReadersCannotHoldAreRefused) {
    struct Case {
        double width, height;
        int result;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1e19, 100, 0}, {100, 1e19, 0}, {inf, 100, 0}, {100, -inf, 0}, {-1e19, 100, 0},
        {2147483648.0, 100, 0}, {14400, 14400, 1}, {100000, 3, 1},
    };
    for (const auto& c : cases) {
        TLectern pdf;
        EXPECT_EQ(pdf.SetPageDimensions(c.width, c.height), c.result) << c.width << " x " << c.height;
        if (c.result == 0) {
            EXPECT_EQ(pdf.PageWidth(), 612) << c.width;
            EXPECT_EQ(pdf.PageHeight(), 792) << c.width;
        }
    }

    // After a refused size, the file saved with the default page must still pass qpdf's check.
    TLectern pdf;
    pdf.SetPageDimensions(1e19, 1e19);
    test::TempDir dir;
    ASSERT_EQ(pdf.SaveToFile(dir / "page.pdf"), 1);
    const auto check = test::Run("qpdf --check " + test::Quote(dir / "page.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST(Lectern, PageModeAndCompressionFlags) {
    TLectern pdf;
    auto mode = [&] {
        return As<TPDFName>(pdf.SelectedDocument()->Catalog()->GetValue("PageMode"))->Value();
    };
    // Codes 7 and -1 return 1 but set UseNone.
    for (auto [given, expected] : {std::pair{1, "UseOutlines"}, {7, "UseNone"}, {-1, "UseNone"}, {5, "UseAttachments"}}) {
        EXPECT_EQ(pdf.SetPageMode(given), 1);
        EXPECT_EQ(mode(), expected) << given;
    }
    EXPECT_EQ(pdf.SetCompressImages(1), 1);
    // Only 0 and 1 are taken, so 2 leaves the earlier 1 in place.
    EXPECT_EQ(pdf.SetCompressImages(2), 0);
    EXPECT_EQ(pdf.SelectedDocument()->compressImages, 1);
}

TEST(Lectern, HandlesAndSelection) {
    TLectern pdf;
    TPDFDocument* doc = pdf.SelectedDocument();
    const std::int32_t docHandle = pdf.HandleOf(doc);
    // The document gets the first handle, kHandleBase, the first time it is asked for, and the
    // same handle after that. The first image import gets the next one.
    EXPECT_EQ(docHandle, TLectern::kHandleBase);
    EXPECT_EQ(pdf.HandleOf(doc), docHandle); // entered once

    const int image = pdf.AddImageFromBytes(SmallBmp(), 0);
    EXPECT_EQ(image, TLectern::kHandleBase + 1);
    EXPECT_EQ(pdf.ObjectAt(image), pdf.SelectedImage());
    EXPECT_EQ(pdf.ImageWidth(), 3);
    EXPECT_EQ(pdf.ImageHeight(), 2);

    // A failed import leaves the selection.
    EXPECT_EQ(pdf.AddImageFromBytes("not a picture", 0), 0);
    EXPECT_EQ(pdf.ImageWidth(), 3);

    EXPECT_EQ(pdf.SelectDocument(image), 0); // an image is not a document
    EXPECT_EQ(pdf.SelectDocument(0), 0);
    EXPECT_EQ(pdf.SelectDocument(TLectern::kHandleBase + 7), 0);
    EXPECT_EQ(pdf.ObjectAt(0x08000000), nullptr);
    EXPECT_EQ(pdf.SelectDocument(docHandle), 1);
    // Selecting a document again also selects its first image.
    EXPECT_EQ(pdf.SelectedImage(), pdf.ObjectAt(image)); // the document's first image
}

TEST(Lectern, DrawingNeedsASelectedImageAndValidCodes) {
    TLectern pdf;
    EXPECT_EQ(pdf.FitImage(0, 792, 612, 792, 1, 1, 0), 0);
    EXPECT_EQ(pdf.DrawRotatedImage(0, 792, 612, 792, 0), 0);
    EXPECT_EQ(pdf.InvertImage(0), 0);
    ASSERT_NE(pdf.AddImageFromBytes(SmallBmp(), 0), 0);
    // Horizontal code 3, vertical code 3, rotation 4 and a negative code are all refused, and none
    // of them draws anything.
    for (auto [h, v, r] : {std::tuple{3, 0, 0}, {0, 3, 0}, {0, 0, 4}, {-1, 0, 0}}) {
        EXPECT_EQ(pdf.FitImage(0, 792, 612, 792, h, v, r), 0);
    }
    EXPECT_EQ(ContentOfSelectedPage(pdf), "");
    EXPECT_EQ(pdf.FitImage(0, 792, 612, 792, 0, 0, 0), 1);
    EXPECT_NE(ContentOfSelectedPage(pdf), "");
}

// The same picture on three pages is one XObject; a negative asked for afterwards turns only its own page,
// and a picture imported as a negative is another picture.
TEST(Lectern, IdenticalPicturesShareOneObjectUntilOneIsChanged) {
    TLectern pdf;
    pdf.SetPageDimensions(30, 20);
    const auto page = [&](int options, bool invert = false) {
        EXPECT_NE(pdf.AddImageFromBytes(SmallBmp(), options), 0);
        if (invert) EXPECT_EQ(pdf.InvertImage(0), 1); // before drawing, as a conversion does
        EXPECT_EQ(pdf.FitImage(0, 20, 30, 20, 0, 0, 0), 1);
        return pdf.SelectedImage();
    };
    const TPDFImage* first = page(0);
    pdf.NewPage();
    const TPDFImage* second = page(0);
    // Both pages draw the same object under different resource names.
    EXPECT_EQ(second->xobjectRef->Number(), first->xobjectRef->Number());
    EXPECT_NE(second->resourceName, first->resourceName);
    pdf.NewPage();
    // An import as a negative has different pixels, so it gets its own object.
    const TPDFImage* negativeImport = page(kImageOptionNegative);
    EXPECT_NE(negativeImport->xobjectRef->Number(), first->xobjectRef->Number());
    pdf.NewPage();
    // Inverting after import changes only this page's picture, so it no longer shares the first
    // object.
    page(0, true); // page 4 only
    EXPECT_NE(pdf.SelectedImage()->xobjectRef->Number(), first->xobjectRef->Number());

    test::TempDir dir;
    ASSERT_EQ(pdf.SaveToFile(dir / "same.pdf"), 1);
    const auto check = test::Run("qpdf --check " + test::Quote(dir / "same.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto list = test::Run("pdfimages -list " + test::Quote(dir / "same.pdf")).output;
    // Pages 1 and 2 draw one object; 3 and 4 one each.
    std::istringstream rows(list);
    std::string line;
    std::vector<std::string> objects;
    while (std::getline(rows, line))
        if (std::istringstream row(line); line.find("image") != std::string::npos) {
            std::string field;
            // Reads up to 11 whitespace-separated fields, leaving field with the 11th, the object
            // number in pdfimages' list.
            for (int i = 0; i < 11 && row >> field; ++i) {}
            objects.push_back(field);
        }
    ASSERT_EQ(objects.size(), 4u) << list;
    EXPECT_EQ(objects[0], objects[1]);
    EXPECT_NE(objects[1], objects[2]);
    EXPECT_NE(objects[2], objects[3]);
    // The top-left pixel is white in the picture, black in its negatives.
    for (int p = 1; p <= 4; ++p) {
        // The 3 x 2 picture fills the 30 x 20 page, so each picture pixel covers 10 x 10 page
        // pixels. Point (5, 5) falls in the top-left one, and channel 0 is red.
        const test::Pixels drawn = test::RenderMuPdf(dir / "same.pdf", 30, 20, p);
        ASSERT_EQ(drawn.width, 30);
        EXPECT_EQ(drawn.At(5, 5, 0), p <= 2 ? 255 : 0) << "page " << p;
    }
}

// A picture resampled for its page is laid out by the size it had: the same box, the same drawing.
TEST(Lectern, ALayoutSizeStandsInForThePixels) {
    const auto content = [](int layoutWidth, int layoutHeight) {
        TLectern pdf;
        EXPECT_NE(pdf.AddImageFromBytes(SmallBmp(), 0), 0);
        if (layoutWidth) EXPECT_EQ(pdf.SetImageLayoutSize(layoutWidth, layoutHeight), 1);
        EXPECT_EQ(pdf.ImageWidth(), layoutWidth ? layoutWidth : 3);
        pdf.FitImage(0, 792, 612, 792, 1, 1, 1);
        // Resource names differ from one import to the next, so they are replaced before the two
        // contents are compared.
        return std::regex_replace(ContentOfSelectedPage(pdf), std::regex("/LecternIm[0-9a-f]+"), "/Im");
    };
    // 6 x 4 has the same 3:2 proportions as the 3 x 2 pixels, so the box is the same. 6 x 2
    // changes the box.
    EXPECT_EQ(content(6, 4), content(0, 0)); // the same proportions: the same box
    EXPECT_NE(content(6, 2), content(0, 0));
    TLectern none;
    // With no image selected, a layout size returns 0. A zero width is refused as well.
    EXPECT_EQ(none.SetImageLayoutSize(6, 4), 0);
    ASSERT_NE(none.AddImageFromBytes(SmallBmp(), 0), 0);
    EXPECT_EQ(none.SetImageLayoutSize(0, 4), 0);
}

// A mirrored image is drawn flipped left-right, in both drawing ways, and only when asked.
TEST(Lectern, MirroredImagesAreDrawnFlipped) {
    EXPECT_EQ(TLectern().MirrorImage(1), 0); // no image selected
    struct Case {
        int mirrored;
        bool fit;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{1, false}}) {
        TLectern pdf;
        pdf.SetPageDimensions(30, 20);
        ASSERT_NE(pdf.AddImageFromBytes(SmallBmp(), 0), 0);
        ASSERT_EQ(pdf.MirrorImage(c.mirrored), 1);
        if (c.fit) pdf.FitImage(0, 20, 30, 20, 0, 0, 0);
        else pdf.DrawRotatedImage(0, 0, 30, 20, 0);
        test::TempDir dir;
        ASSERT_EQ(pdf.SaveToFile(dir / "m.pdf"), 1);
        const test::Pixels page = test::RenderMuPdf(dir / "m.pdf", 30, 20);
        ASSERT_EQ(page.width, 30);
        // Top row of the picture: white, gray, black from the left; red, green, blue below.
        const int left = c.mirrored ? 0 : 255;
        EXPECT_EQ(page.At(5, 5, 0), left) << c.mirrored << c.fit;
        EXPECT_EQ(page.At(25, 5, 0), 255 - left) << c.mirrored << c.fit;
        // Channel 2 is blue. The bottom row is red, green, blue, so mirroring brings blue to the
        // left.
        EXPECT_EQ(page.At(5, 15, 2), c.mirrored ? 255 : 0) << "blue at the bottom left when mirrored";
    }
}

TEST(Lectern, SavingStampsModDateUnlessItWasSet) {
    test::TempDir dir;
    TLectern pdf;
    LocalDateTime t;
    t.year = 2026;
    t.month = 1;
    t.day = 2;
    // Freezing the clock makes the stamped ModDate predictable. Without a time zone it is written
    // as Z00'00'.
    SetClockForTesting(t);
    ASSERT_EQ(pdf.SaveToFile(dir / "a.pdf"), 1);
    EXPECT_EQ(pdf.GetInformation(8), u"D:20260102000000Z00'00'");
    t.day = 3;
    SetClockForTesting(t);
    ASSERT_EQ(pdf.SaveToFile(dir / "b.pdf"), 1);
    EXPECT_EQ(pdf.GetInformation(8), u"D:20260103000000Z00'00'");
    // Once ModDate is set by hand, later saves keep it instead of stamping the clock.
    EXPECT_EQ(pdf.SetInformation(8, u"D:19990101000000+01'00'"), 1);
    t.day = 4;
    SetClockForTesting(t);
    ASSERT_EQ(pdf.SaveToFile(dir / "c.pdf"), 1);
    // Resets the clock so that later tests see real time.
    SetClockForTesting(std::nullopt);
    EXPECT_EQ(pdf.GetInformation(8), u"D:19990101000000+01'00'");
    EXPECT_NE(test::ReadFile(dir / "c.pdf").find("/ModDate (D:19990101000000+01'00')"), std::string::npos);
    // Saving into a directory that does not exist returns 0.
    EXPECT_EQ(pdf.SaveToFile(dir / "missing" / "d.pdf"), 0);
}

TEST(Lectern, ImagePageCounts) {
    test::TempDir dir;
    TLectern pdf;
    test::WriteFile(dir / "small.bmp", SmallBmp());
    test::WriteFile(dir / "junk.bin", "junk");
    EXPECT_EQ(pdf.GetImagePageCount(dir / "small.bmp"), 1);
    EXPECT_EQ(pdf.GetImagePageCount(dir / "junk.bin"), 0);
    EXPECT_EQ(pdf.GetImagePageCount(dir / "missing.bmp"), 0);
    // A directory, an empty file, junk bytes and a missing file all count 0 pages.
    EXPECT_EQ(pdf.GetImagePageCount(dir.path()), 0);
    test::WriteFile(dir / "empty.tif", "");
    EXPECT_EQ(pdf.GetImagePageCount(dir / "empty.tif"), 0);

    const auto tiff = dir / "three.tif";
    const auto gif = dir / "two.gif";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 8x8 xc:red xc:green xc:blue " + test::Quote(tiff)).exitCode, 0);
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 8x8 xc:red xc:green " + test::Quote(gif)).exitCode, 0);
    EXPECT_EQ(pdf.GetImagePageCount(tiff), 3);
    // The GIF has two frames but counts as 1, so only the TIFF reports its extra pages.
    EXPECT_EQ(pdf.GetImagePageCount(gif), 1);
}

TEST(Lectern, PagesOfAMultiPageTiffByIndex) {
    test::TempDir dir;
    const auto tiff = dir / "three.tif";
    // The pages have different sizes, 8+p by 4+p, so the size read back shows which page p was
    // taken.
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 8x4 xc:red -size 9x5 xc:green -size 10x6 xc:blue " +
                        test::Quote(tiff)).exitCode, 0);
    const std::string bytes = test::ReadFile(tiff);
    TLectern pdf;
    // Asking in the order 2, 0, 1 shows that pages are found by index, not by the order of the
    // calls.
    for (int page : {2, 0, 1}) {
        ASSERT_NE(pdf.AddImageFromBytes(bytes, 0, page), 0) << page;
        EXPECT_EQ(pdf.ImageWidth(), 8 + page);
        EXPECT_EQ(pdf.ImageHeight(), 4 + page);
    }
    EXPECT_EQ(pdf.AddImageFromBytes(bytes, 0, 3), 0);
    EXPECT_EQ(pdf.AddImageFromBytes(bytes, 0, -1), 0);
    // A page found by its directory's offset, as a caller taking page after page passes it.
    const std::vector<std::uint32_t> directories = TPDFTIFF::DirectoryOffsets(bytes);
    ASSERT_EQ(directories.size(), 3u);
    ASSERT_NE(pdf.AddImageFromBytes(bytes, 0, 2, directories[2]), 0);
    EXPECT_EQ(pdf.ImageWidth(), 10);
    // Offsets that are not page directories (1, the last byte, and one past the end) are refused.
    for (std::uint32_t wrong : {std::uint32_t{1}, static_cast<std::uint32_t>(bytes.size() - 1), std::uint32_t{0xFFFFFFF0}})
        EXPECT_EQ(pdf.AddImageFromBytes(bytes, 0, 2, wrong), 0) << wrong;
    // Only TIFF files have pages past the first.
    EXPECT_EQ(pdf.AddImageFromBytes(SmallBmp(), 0, 1), 0);
    EXPECT_NE(pdf.AddImageFromBytes(SmallBmp(), 0, 0), 0);
}

TEST(Lectern, StreamImport) {
    TLectern pdf;
    std::istringstream in(SmallBmp());
    EXPECT_NE(pdf.AddImageFromStream(in, 0), 0);
    // An empty stream imports nothing and returns 0.
    std::istringstream empty("");
    EXPECT_EQ(pdf.AddImageFromStream(empty, 0), 0);
}

} // namespace
} // namespace pictavo
