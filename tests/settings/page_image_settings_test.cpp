/*
 * Checks the page and image settings record and the free functions around it: the defaults of a
 * fresh record, the fixed choice lists its combo fields index into, the three-by-three anchor
 * grid, the effective JPEG values, the black/white threshold, reading typed text as integers, the
 * threshold edit rule and Validate. Each test builds a default PageImageSettings, changes a few
 * fields and compares one function's result against a table of cases. Validate returns one message
 * per unusable field, and the tests show it inspects only the fields that the other choices put in
 * use.
 */
#include "settings/page_image_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace pictavo {
namespace {

// The ComboBox fields are indices into the item arrays, so the test compares the item text each
// one picks rather than a raw number; the size edits hold text, not integers.
TEST(PageImageSettings, DefaultsAreThoseOfAFreshDialog) {
    const PageImageSettings s;
    EXPECT_EQ(kPageSizeItems[s.ComboBox1], "Image Size");
    EXPECT_EQ(s.EditPageWidth, "612");
    EXPECT_EQ(s.EditPageHeight, "792");
    EXPECT_EQ(kOrientationItems[s.ComboBox3], "Portrait");
    EXPECT_EQ(kImageSizeItems[s.ComboBox4], "Fit with aspect ratio");
    EXPECT_EQ(s.EditImageWidth, "612");
    EXPECT_EQ(s.EditImageHeight, "792");
    EXPECT_EQ(AnchorButtonName(s.SpeedButtonDown), "SpeedButtonMC");
    EXPECT_FALSE(s.CheckBoxFlipHorizontal || s.CheckBoxFlipVertical || s.CheckBoxNegative ||
                 s.CheckBoxDeskew || s.CheckBoxEqualize || s.CheckBoxCompressImage || s.CheckBoxJpgQlty ||
                 s.CheckBoxJpegSmooth);
    EXPECT_EQ(kRotationItems[s.ComboBox5], "0 Degree");
    EXPECT_EQ(s.TrackBar1, 80);
    EXPECT_EQ(s.TrackBar2, 0);
    EXPECT_EQ(s.ColorButton, ColorReduction::Color);
    EXPECT_EQ(s.ThresholdButton, ThresholdKind::Auto);
    EXPECT_EQ(s.TrackBar3, 200);
    EXPECT_EQ(s.EditThreshold, "200");
    // A fresh record must convert without complaint, so every default has to pass its own
    // validation rules.
    EXPECT_TRUE(Validate(s).empty());
}

// Index 0 is the image's own size and the last entry is the custom choice, which is the value
// Validate treats as a custom page.
TEST(PageImageSettings, PageSizeListHasImageSizeTheNamesAndCustomLast) {
    EXPECT_EQ(kPageSizeItems.front(), "Image Size");
    EXPECT_EQ(kPageSizeItems.back(), "Custom...");
    EXPECT_EQ(kPageSizeItems[kPageSizeCustom], "Custom...");
    // Landmarks pin the order of each series: A0 to A10 at 1 to 11, the B series from 12, the ISO
    // B series at 23 to 33, C0 to C7 at 34 to 41, then the envelope and named sizes up to Folio at
    // 49.
    const std::pair<int, std::string_view> landmarks[] = {
        {1, "A0"},  {5, "A4"},  {11, "A10"}, {12, "B0"},     {23, "ISOB0"},  {33, "ISOB10"},
        {34, "C0"}, {41, "C7"}, {42, "DL"},  {43, "Letter"}, {47, "Ledger"}, {49, "Folio"}};
    for (const auto& [index, name] : landmarks) EXPECT_EQ(kPageSizeItems[index], name) << index;
    // 51 distinct names rule out duplicates and put Custom at 50, which matches the "0 to 50"
    // range in Validate's page size message.
    EXPECT_EQ(std::set<std::string_view>(kPageSizeItems.begin(), kPageSizeItems.end()).size(), 51u);
    EXPECT_EQ(kRotationItems[3], "270 Degrees");
    EXPECT_EQ(kImageSizeItems[kImageSizeCustom], "Custom...");
}

// kAnchors lists the anchors row by row, so index i holds row i / 3 and column i % 3; for example
// MC is index 4, row 1, column 1.
TEST(PageImageSettings, AnchorsByRowAndColumnInButtonOrder) {
    const struct {
        Anchor anchor;
        std::string_view button;
        int row, column;
    } cases[] = {
        {Anchor::TL, "SpeedButtonTL", 0, 0}, {Anchor::TC, "SpeedButtonTC", 0, 1},
        {Anchor::TR, "SpeedButtonTR", 0, 2}, {Anchor::ML, "SpeedButtonML", 1, 0},
        {Anchor::MC, "SpeedButtonMC", 1, 1}, {Anchor::MR, "SpeedButtonMR", 1, 2},
        {Anchor::BL, "SpeedButtonBL", 2, 0}, {Anchor::BC, "SpeedButtonBC", 2, 1},
        {Anchor::BR, "SpeedButtonBR", 2, 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(kAnchors[i], c.anchor);
        EXPECT_EQ(AnchorButtonName(c.anchor), c.button);
        EXPECT_EQ(AnchorRow(c.anchor), c.row) << c.button;
        EXPECT_EQ(AnchorColumn(c.anchor), c.column) << c.button;
        // AnchorAt must invert AnchorRow and AnchorColumn for every one of the nine cells.
        EXPECT_EQ(AnchorAt(c.row, c.column), c.anchor) << c.button;
    }
}

// Unchecked quality falls back to 80, the default bar position, whatever the bar shows: {false,
// 65} gives 80. Unchecked smoothing gives 0. A checked bar at 0 yields 0, so zero is not read as
// unset.
TEST(PageImageSettings, JpegValuesUseTheTrackBarsOnlyWhenTheirBoxIsChecked) {
    const struct {
        bool checked;
        int position, expected;
    } cases[] = {{false, 65, 80}, {true, 65, 65}, {true, 0, 0}, {false, 0, 80}, {true, 100, 100}};
    for (const auto& c : cases) {
        PageImageSettings s;
        s.CheckBoxJpgQlty = c.checked;
        s.TrackBar1 = c.position;
        EXPECT_EQ(s.EffectiveJpegQuality(), c.expected) << c.checked << " " << c.position;
    }
    const struct {
        bool checked;
        int position, expected;
    } smoothing[] = {{false, 40, 0}, {true, 40, 40}, {true, 100, 100}};
    for (const auto& c : smoothing) {
        PageImageSettings s;
        s.CheckBoxJpegSmooth = c.checked;
        s.TrackBar2 = c.position;
        EXPECT_EQ(s.EffectiveJpegSmoothing(), c.expected) << c.checked << " " << c.position;
    }
}

// BWThreshold is empty unless the colour choice is Monochrome; then Auto gives -1, MaximumEntropy
// gives -2 and Custom gives the bar value.
TEST(PageImageSettings, BlackAndWhiteThresholdOnlyWhenReducingToBlackAndWhite) {
    const struct {
        ColorReduction color;
        ThresholdKind kind;
        std::optional<int> expected;
    } cases[] = {
        {ColorReduction::Color, ThresholdKind::Custom, std::nullopt},
        {ColorReduction::Grayscale, ThresholdKind::Auto, std::nullopt},
        {ColorReduction::Monochrome, ThresholdKind::Auto, -1},
        {ColorReduction::Monochrome, ThresholdKind::MaximumEntropy, -2},
        {ColorReduction::Monochrome, ThresholdKind::Custom, 137},
    };
    for (const auto& c : cases) {
        PageImageSettings s;
        s.ColorButton = c.color;
        s.ThresholdButton = c.kind;
        // Every case sets the bar to 137, so only the Custom case can show it and the others prove
        // it is ignored.
        s.TrackBar3 = 137;
        EXPECT_EQ(s.BWThreshold(), c.expected)
            << static_cast<int>(c.color) << " " << static_cast<int>(c.kind);
    }
}

// ReadInteger trims blanks and control bytes (NUL, tab, CR, LF, 0x1F) from both ends, then takes
// an optional sign and decimal digits only. Values past the int range are clamped to it rather
// than rejected: 99999999999 reads as 2147483647. Fractions, exponents, hex, inner blanks and a
// bare sign give no value.
TEST(PageImageSettings, TextsReadAsIntegersAfterTrimmingBlanksAndControls) {
    const struct {
        std::string_view text;
        std::optional<int> expected;
    } cases[] = {
        {"612", 612},
        {" \t612\r\n", 612},
        {std::string_view("\0 7\x1f", 4), 7},
        {"+15", 15},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"12.5", std::nullopt},
        {"1 2", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xc2\xa0"
         "5",
         std::nullopt}, // a no-break space is not trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(ReadInteger(c.text), c.expected) << '"' << c.text << '"';
    // TrimText keeps blanks between words and removes only leading and trailing ones.
    EXPECT_EQ(TrimText("\x01 a b \x20"), "a b");
}

// ApplyThresholdEdit takes the typed text and the current bar position and returns the new text
// and bar. A readable value is clamped to 1..255. The text is rewritten to the bar value only when
// the bar moves: "300" at 200 becomes "255", but "300" at 255 and "0" at 1 keep their text.
// Negative or unreadable text becomes "1" even when the bar is already at 1.
TEST(PageImageSettings, ThresholdEditRule) {
    const struct {
        std::string_view typed;
        int before;
        ThresholdEdit after;
    } cases[] = {
        {"150", 200, {"150", 150}}, {"300", 200, {"255", 255}},
        {"300", 255, {"300", 255}}, // the bar does not move, so nothing writes the text back
        {"0", 200, {"1", 1}},       {"0", 1, {"0", 1}},
        {" 42 ", 200, {"42", 42}},  {" 42 ", 42, {" 42 ", 42}},
        {"-5", 200, {"1", 1}},      {"-5", 1, {"1", 1}},
        {"", 200, {"1", 1}},        {"abc", 200, {"1", 1}},
        {"abc", 1, {"1", 1}},       {"99999999999", 200, {"255", 255}},
    };
    for (const auto& c : cases) {
        const ThresholdEdit result = ApplyThresholdEdit(c.typed, c.before);
        EXPECT_EQ(result, c.after) << '"' << c.typed << "\" at " << c.before;
        // A changed text runs the rule again; it must come to rest where it is.
        EXPECT_EQ(ApplyThresholdEdit(result.text, result.trackBar3), result) << '"' << c.typed << '"';
    }
}

// Each case changes a default record and expects Validate's full message list in field order. The
// custom page (choice 50) takes trimmed sides of 3 to 14400 points, the custom image size (choice
// 3) takes sides of at least 1, and range-checked values are examined only while their box or mode
// puts them in use.
TEST(PageImageSettings, ValidateNamesEachFieldInUseThatWouldStopAConversion) {
    using Change = std::function<void(PageImageSettings&)>;
    const struct {
        const char* what;
        Change change;
        std::vector<std::string> expected;
    } cases[] = {
        {"custom page of 3 x 14400",
         [](auto& s) {
             s.ComboBox1 = 50;
             s.EditPageWidth = "3";
             // The blanks are trimmed before reading, so 14400 is accepted at the inclusive upper
             // bound.
             s.EditPageHeight = " 14400 ";
         },
         {}},
        {"custom page width not a number",
         [](auto& s) {
             s.ComboBox1 = 50;
             // The message quotes the trimmed text, not the text as stored.
             s.EditPageWidth = " abc ";
         },
         {"Custom page width \"abc\" is not a whole number of points"}},
        {"custom page both sides bad",
         [](auto& s) {
             s.ComboBox1 = 50;
             // Both sides are reported, width first, each with the bound it broke.
             s.EditPageWidth = "2";
             s.EditPageHeight = "14401";
         },
         {"Custom page width of 2 points is outside what a PDF page may measure, 3 to 14400 points",
          "Custom page height of 14401 points is outside what a PDF page may measure, 3 to 14400 points"}},
        {"custom page texts unused for a named size",
         [](auto& s) {
             // Choice 5 is a named size, so the custom texts are not read at all.
             s.ComboBox1 = 5;
             s.EditPageWidth = "x";
         },
         {}},
        {"custom image size of 1 x 1",
         [](auto& s) {
             s.ComboBox4 = 3;
             s.EditImageWidth = "1";
             s.EditImageHeight = "1";
         },
         {}},
        {"custom image sides zero and negative",
         [](auto& s) {
             s.ComboBox4 = 3;
             s.EditImageWidth = "0";
             // A negative side is reported as too small, the same as zero.
             s.EditImageHeight = "-5";
         },
         {"Custom image width of 0 points is too small: it must be at least 1 point",
          "Custom image height of -5 points is too small: it must be at least 1 point"}},
        {"custom image height a fraction",
         [](auto& s) {
             s.ComboBox4 = 3;
             s.EditImageHeight = "12.5";
         },
         {"Custom image height \"12.5\" is not a whole number of points"}},
        {"custom image texts unused when fitting", [](auto& s) { s.EditImageWidth = ""; }, {}},
        {"page size choice",
         [](auto& s) { s.ComboBox1 = 51; },
         {"Page size choice 51 is not one of 0 to 50"}},
        {"orientation of a named size",
         [](auto& s) {
             s.ComboBox1 = 1;
             // Orientation matters only for a named page size; with the default image-sized page
             // the same bad choice passes.
             s.ComboBox3 = 2;
         },
         {"Orientation choice 2 is not one of 0 to 1"}},
        {"orientation unused for the image's size", [](auto& s) { s.ComboBox3 = 2; }, {}},
        {"image size and rotation choices",
         [](auto& s) {
             // A negative index is out of range too, and both bad choices are reported in field
             // order.
             s.ComboBox4 = -1;
             s.ComboBox5 = 4;
         },
         {"Image size choice -1 is not one of 0 to 3", "Rotation choice 4 is not one of 0 to 3"}},
        {"quality in use",
         [](auto& s) {
             s.CheckBoxJpgQlty = true;
             s.TrackBar1 = 101;
         },
         {"JPEG quality 101 is outside 0 to 100"}},
        {"quality unused", [](auto& s) { s.TrackBar1 = 101; }, {}},
        {"largest resolution at both ends",
         [](auto& s) {
             s.CheckBoxMaxDpi = true;
             // 50 is the inclusive lower bound of the largest-resolution range.
             s.SpinBoxMaxDpi = 50;
         },
         {}},
        {"largest resolution in use",
         [](auto& s) {
             s.CheckBoxMaxDpi = true;
             s.SpinBoxMaxDpi = 1201;
         },
         {"Largest picture resolution (dpi) 1201 is outside 50 to 1200"}},
        {"largest resolution unused", [](auto& s) { s.SpinBoxMaxDpi = 10; }, {}},
        {"smoothing in use",
         [](auto& s) {
             s.CheckBoxJpegSmooth = true;
             s.TrackBar2 = -1;
         },
         {"JPEG smoothing -1 is outside 0 to 100"}},
        {"threshold in use",
         [](auto& s) {
             s.ColorButton = ColorReduction::Monochrome;
             s.ThresholdButton = ThresholdKind::Custom;
             // The threshold range starts at 1, so 0 fails only while a custom black/white
             // threshold is in use.
             s.TrackBar3 = 0;
         },
         {"Black/white threshold 0 is outside 1 to 255"}},
        {"threshold unused",
         [](auto& s) {
             s.ColorButton = ColorReduction::Monochrome;
             s.TrackBar3 = 0;
         },
         {}},
    };
    for (const auto& c : cases) {
        PageImageSettings s;
        c.change(s);
        // The vectors are compared whole, so message order and wording both matter.
        EXPECT_EQ(Validate(s), c.expected) << c.what;
    }
}

} // namespace
} // namespace pictavo
