// PageImageSettings: every choice about how an image becomes a page, one field per control of the settings
// dialog and named after it. Plain data with no toolkit in it; the conversion reads it when it runs. Indices
// count from 0 in the control's item list; sizes are in points; texts are UTF-8 as typed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// The nine anchor buttons SpeedButtonTL ... SpeedButtonBR (rows top, middle, bottom by columns left, centre,
// right), in the order they are examined; exactly one is down.
enum class Anchor { TL, TC, TR, ML, MC, MR, BL, BC, BR };
inline constexpr std::array<Anchor, 9> kAnchors = {Anchor::TL, Anchor::TC, Anchor::TR, Anchor::ML, Anchor::MC,
                                                   Anchor::MR, Anchor::BL, Anchor::BC, Anchor::BR};
// HAlign of the anchor: 0 left, 1 centre, 2 right.
constexpr int AnchorColumn(Anchor anchor) {
    return static_cast<int>(anchor) % 3;
}
// VAlign of the anchor: 0 top, 1 middle, 2 bottom.
constexpr int AnchorRow(Anchor anchor) {
    return static_cast<int>(anchor) / 3;
}
// The anchor at `row` (0..2) and `column` (0..2).
constexpr Anchor AnchorAt(int row, int column) {
    return static_cast<Anchor>(row * 3 + column);
}
// The name of the anchor's button, "SpeedButtonTL" ... "SpeedButtonBR".
std::string_view AnchorButtonName(Anchor anchor);

// RadioButtonColor ("Original"), RadioButtonGrayscale, RadioButtonMonochrome ("Black/White").
enum class ColorReduction { Color, Grayscale, Monochrome };
// RadioButtonAutoMono, RadioButtonMEntropyMono (maximum entropy), RadioButtonCustomMono (TrackBar3).
enum class ThresholdKind { Auto, MaximumEntropy, Custom };

struct IntRange {
    int min, max;
    constexpr bool Contains(int value) const { return value >= min && value <= max; }
};

// ComboBox1: "Image Size", the 49 paper names the PDF facade knows, "Custom...".
inline constexpr std::array<std::string_view, 51> kPageSizeItems = {
    "Image Size", "A0",      "A1",     "A2",        "A3",    "A4",       "A5",     "A6",     "A7",
    "A8",         "A9",      "A10",    "B0",        "B1",    "B2",       "B3",     "B4",     "B5",
    "B6",         "B7",      "B8",     "B9",        "B10",   "ISOB0",    "ISOB1",  "ISOB2",  "ISOB3",
    "ISOB4",      "ISOB5",   "ISOB6",  "ISOB7",     "ISOB8", "ISOB9",    "ISOB10", "C0",     "C1",
    "C2",         "C3",      "C4",     "C5",        "C6",    "C7",       "DL",     "Letter", "Legal",
    "Statement",  "Tabloid", "Ledger", "Executive", "Folio", "Custom..."};
inline constexpr int kPageSizeImage = 0;
inline constexpr int kPageSizeCustom = 50;
// ComboBox3.
inline constexpr std::array<std::string_view, 2> kOrientationItems = {"Portrait", "Landscape"};
// ComboBox4.
inline constexpr std::array<std::string_view, 4> kImageSizeItems = {
    "Fit with aspect ratio", "Stretch to page size", "Original Size", "Custom..."};
inline constexpr int kImageSizeFit = 0;
inline constexpr int kImageSizeStretch = 1;
inline constexpr int kImageSizeOriginal = 2;
inline constexpr int kImageSizeCustom = 3;
// ComboBox5: clockwise quarter turns.
inline constexpr std::array<std::string_view, 4> kRotationItems = {"0 Degree", "90 Degrees", "180 Degrees",
                                                                   "270 Degrees"};

inline constexpr IntRange kJpegQualityRange{0, 100};   // TrackBar1
inline constexpr IntRange kJpegSmoothingRange{0, 100}; // TrackBar2
inline constexpr IntRange kThresholdRange{1, 255};     // TrackBar3
inline constexpr int kDefaultJpegQuality = 80;
inline constexpr int kDefaultJpegSmoothing = 0;
// A custom page side in points: what a PDF page may measure.
inline constexpr IntRange kCustomPageSideRange{3, 14400};
// A custom image side in points: at least one, the page limits it from above.
inline constexpr int kMinCustomImageSide = 1;

inline constexpr std::string_view kKeepOriginalCaption = "Keep original image data when possible";
inline constexpr std::string_view kPageFromResolutionCaption = "Page size from the image's resolution";
inline constexpr std::string_view kOcrCaption = "Make text searchable (OCR)";
// The check box and its number box read together as "Reduce pictures above N dpi".
inline constexpr std::string_view kMaxDpiCaption = "Reduce pictures above";
inline constexpr std::string_view kMaxDpiSuffix = " dpi";
// N of "Reduce pictures above N dpi": what a picture may have per inch of the page it is drawn on.
inline constexpr IntRange kMaxDpiRange{50, 1200};
inline constexpr int kDefaultMaxDpi = 150;

struct PageImageSettings {
    int ComboBox1 = kPageSizeImage;
    std::string EditPageWidth = "612";
    std::string EditPageHeight = "792";
    int ComboBox3 = 0;
    int ComboBox4 = kImageSizeFit;
    std::string EditImageWidth = "612";
    std::string EditImageHeight = "792";
    Anchor SpeedButtonDown = Anchor::MC; // which of SpeedButtonTL ... SpeedButtonBR is down
    bool CheckBoxFlipHorizontal = false;
    bool CheckBoxFlipVertical = false;
    bool CheckBoxNegative = false;
    int ComboBox5 = 0;
    bool CheckBoxDeskew = false;
    bool CheckBoxEqualize = false;
    bool CheckBoxCompressImage = false;
    bool CheckBoxJpgQlty = false;
    int TrackBar1 = kDefaultJpegQuality;
    // With CheckBoxJpgQlty: each picture's quality is the lowest that keeps its look, not TrackBar1.
    bool JpegQualityAuto = false;
    bool CheckBoxJpegSmooth = false;
    int TrackBar2 = kDefaultJpegSmoothing;
    ColorReduction ColorButton = ColorReduction::Color;
    ThresholdKind ThresholdButton = ThresholdKind::Auto;
    int TrackBar3 = 200;
    std::string EditThreshold = "200";
    // "Keep original image data when possible": a page needing no pixel effect imports the source's own data.
    bool CheckBoxKeepOriginal = false;
    // "Page size from the image's resolution": an "Image Size" page measures the picture at its own dpi.
    bool CheckBoxPageFromResolution = false;
    // "Make text searchable (OCR)": the words recognised on each page lie over the picture as invisible text.
    bool CheckBoxOcr = false;
    // The recognition languages, joined by '+' ("eng", "deu+fra").
    std::string EditOcrLanguages = "eng";
    // "Reduce pictures above N dpi": a picture finer than SpinBoxMaxDpi pixels per inch as drawn on its page
    // is resampled down to that before it is encoded; it keeps its place on the page.
    bool CheckBoxMaxDpi = false;
    int SpinBoxMaxDpi = kDefaultMaxDpi;

    // JPEG quality of a re-encoded picture: TrackBar1 (or automatic) when CheckBoxJpgQlty is checked, else
    // automatic when pictures are reduced (CheckBoxMaxDpi), else 80. Automatic is the imaging layer's
    // kAutoJpegQuality.
    int EffectiveJpegQuality() const;
    // JPEG smoothing: TrackBar2 when CheckBoxJpegSmooth is checked, else 0.
    int EffectiveJpegSmoothing() const;
    // The black/white threshold when reducing to black/white: -1 automatic, -2 maximum entropy, else
    // TrackBar3; nullopt when the picture keeps its colours or becomes grey.
    std::optional<int> BWThreshold() const;
    // The most pixels per inch a picture keeps on its page: SpinBoxMaxDpi when CheckBoxMaxDpi is checked,
    // else nullopt (every picture keeps its pixels).
    std::optional<int> MaxDpi() const;
};

// The text without its leading and trailing characters of code 32 or below.
std::string_view TrimText(std::string_view text);
// The trimmed text read as a decimal integer with an optional sign; nullopt when it is not one (empty,
// letters, a fraction). Values beyond 32 bits saturate, so they stay out of every range rather than being
// unreadable.
std::optional<int> ReadInteger(std::string_view text);

// Everything that would stop a conversion, as messages a user can act on, in the order the conversion reads
// the fields. Only fields the conversion will read are judged: a choice out of its list, a track bar in use
// out of its range, a chosen custom size that is not a whole number, a page side outside 3..14400 points, an
// image side below 1 point. Empty when the record can be used.
std::vector<std::string> Validate(const PageImageSettings& settings);

// The outcome of EditThresholdChange: the edit's new text and TrackBar3's new position.
struct ThresholdEdit {
    std::string text;
    int trackBar3 = 0;
    bool operator==(const ThresholdEdit&) const = default;
};
// EditThresholdChange for the text as typed with TrackBar3 at `trackBar3`: a negative number or a text that
// is not a number gives "1"; otherwise the track bar takes the number clamped to 1..255 and, when that moves
// it, the text shows the new position (so "300" stays "300" when the bar already stood at 255).
ThresholdEdit ApplyThresholdEdit(std::string_view text, int trackBar3);

} // namespace pictavo
