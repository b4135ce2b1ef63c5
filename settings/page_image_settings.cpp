/*
 * Reads and checks a PageImageSettings record. Validate gathers every problem as a sentence
 * instead of stopping at the first; its helpers append to one shared list. The record's methods
 * turn control states into the numbers used for JPEG quality, smoothing, the black/white threshold
 * and the dpi limit. TrimText and ReadInteger parse typed numbers, and ApplyThresholdEdit settles
 * what the threshold edit and its track bar show after an edit.
 */
#include "settings/page_image_settings.h"

#include "platform/imaging/imaging.h"

#include <algorithm>
#include <climits>

namespace pictavo {

namespace {

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

// Accepts 0 to count - 1; index 5 with four items adds "Page size choice 5 is not one of 0 to 3".
void CheckChoice(std::vector<std::string>& problems, std::string_view what, int index, std::size_t count) {
    if (index >= 0 && static_cast<std::size_t>(index) < count) return;
    problems.push_back(std::string(what) + " choice " + std::to_string(index) + " is not one of 0 to " +
                       std::to_string(count - 1));
}

void CheckPosition(std::vector<std::string>& problems, std::string_view what, int position, IntRange range) {
    if (range.Contains(position)) return;
    problems.push_back(std::string(what) + " " + std::to_string(position) + " is outside " +
                       std::to_string(range.min) + " to " + std::to_string(range.max));
}

// A page side must make a page a PDF reader accepts, or the file opens broken; an image side must be
// something to draw. Both are checked up front so that no page is half made.
void CheckPageSide(std::vector<std::string>& problems, std::string_view what, std::string_view text) {
    // ReadInteger refuses an empty text, a lone sign and any inner non-digit, so "12 pt" is not a
    // number here.
    const std::optional<int> value = ReadInteger(text);
    if (!value) {
        problems.push_back(std::string(what) + " " + Quoted(TrimText(text)) +
                           " is not a whole number of points");
    } else if (!kCustomPageSideRange.Contains(*value)) {
        problems.push_back(std::string(what) + " of " + std::string(TrimText(text)) +
                           " points is outside what a PDF page may measure, " +
                           std::to_string(kCustomPageSideRange.min) + " to " +
                           std::to_string(kCustomPageSideRange.max) + " points");
    }
}

// Only a lower bound applies to image sides: a huge value passes.
void CheckImageSide(std::vector<std::string>& problems, std::string_view what, std::string_view text) {
    const std::optional<int> value = ReadInteger(text);
    if (!value) {
        problems.push_back(std::string(what) + " " + Quoted(TrimText(text)) +
                           " is not a whole number of points");
    } else if (*value < kMinCustomImageSide) {
        problems.push_back(std::string(what) + " of " + std::string(TrimText(text)) +
                           " points is too small: it must be at least " +
                           std::to_string(kMinCustomImageSide) + " point");
    }
}

} // namespace

// The table is indexed by the anchor's underlying value, so the enumerators must run row by row
// from top-left to bottom-right, as the names do.
std::string_view AnchorButtonName(Anchor anchor) {
    static constexpr std::array<std::string_view, 9> kNames = {
        "SpeedButtonTL", "SpeedButtonTC", "SpeedButtonTR", "SpeedButtonML", "SpeedButtonMC",
        "SpeedButtonMR", "SpeedButtonBL", "SpeedButtonBC", "SpeedButtonBR"};
    return kNames[static_cast<std::size_t>(anchor)];
}

int PageImageSettings::EffectiveJpegQuality() const {
    // With the quality box on, the automatic flag overrides the slider position.
    if (CheckBoxJpgQlty) return JpegQualityAuto ? kAutoJpegQuality : TrackBar1;
    // Pictures brought down to a resolution are meant to be small: their quality is the least that keeps them.
    return CheckBoxMaxDpi ? kAutoJpegQuality : kDefaultJpegQuality;
}

int PageImageSettings::EffectiveJpegSmoothing() const {
    return CheckBoxJpegSmooth ? TrackBar2 : kDefaultJpegSmoothing;
}

std::optional<int> PageImageSettings::BWThreshold() const {
    // Threshold kind and value travel in one int: -1 for automatic, -2 for maximum entropy, else
    // the track bar's level.
    if (ColorButton != ColorReduction::Monochrome) return std::nullopt;
    switch (ThresholdButton) {
    case ThresholdKind::Auto:
        return -1;
    case ThresholdKind::MaximumEntropy:
        return -2;
    case ThresholdKind::Custom:
        return TrackBar3;
    }
    // Reached only by a ThresholdButton value outside the three cases.
    return std::nullopt;
}

std::optional<int> PageImageSettings::MaxDpi() const {
    if (!CheckBoxMaxDpi) return std::nullopt;
    return SpinBoxMaxDpi;
}

std::string_view TrimText(std::string_view text) {
    // Every byte at or below 32 (space and control characters) is blank; bytes above 127 are kept,
    // so UTF-8 text is never cut inside a character.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<int> ReadInteger(std::string_view text) {
    text = TrimText(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capping at INT_MAX + 1 each step keeps the long long from overflowing on any length:
        // "99999999999" ends as INT_MAX, its negative as exactly INT_MIN.
        value = std::min(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::vector<std::string> Validate(const PageImageSettings& settings) {
    std::vector<std::string> problems;
    CheckChoice(problems, "Page size", settings.ComboBox1, kPageSizeItems.size());
    if (settings.ComboBox1 == kPageSizeCustom) {
        CheckPageSide(problems, "Custom page width", settings.EditPageWidth);
        CheckPageSide(problems, "Custom page height", settings.EditPageHeight);
    }
    // Orientation is checked only for choices strictly between the image-sized page and the custom
    // one.
    if (settings.ComboBox1 > kPageSizeImage && settings.ComboBox1 < kPageSizeCustom)
        CheckChoice(problems, "Orientation", settings.ComboBox3, kOrientationItems.size());
    CheckChoice(problems, "Image size", settings.ComboBox4, kImageSizeItems.size());
    if (settings.ComboBox4 == kImageSizeCustom) {
        CheckImageSide(problems, "Custom image width", settings.EditImageWidth);
        CheckImageSide(problems, "Custom image height", settings.EditImageHeight);
    }
    CheckChoice(problems, "Rotation", settings.ComboBox5, kRotationItems.size());
    // A value is checked only while its box is on, so a stale position behind an unticked box
    // raises no problem.
    if (settings.CheckBoxJpgQlty)
        CheckPosition(problems, "JPEG quality", settings.TrackBar1, kJpegQualityRange);
    if (settings.CheckBoxJpegSmooth)
        CheckPosition(problems, "JPEG smoothing", settings.TrackBar2, kJpegSmoothingRange);
    if (settings.ColorButton == ColorReduction::Monochrome &&
        settings.ThresholdButton == ThresholdKind::Custom)
        CheckPosition(problems, "Black/white threshold", settings.TrackBar3, kThresholdRange);
    if (settings.CheckBoxMaxDpi)
        CheckPosition(problems, "Largest picture resolution (dpi)", settings.SpinBoxMaxDpi, kMaxDpiRange);
    return problems;
}

ThresholdEdit ApplyThresholdEdit(std::string_view text, int trackBar3) {
    const std::optional<int> value = ReadInteger(text);
    // A negative number is replaced by "1", which reads as 1 again; a text that is no number goes to 1 too.
    if (!value || *value < 0) return {"1", 1};
    // "0" becomes the range's minimum, and a value above it becomes its maximum.
    const int position = std::clamp(*value, kThresholdRange.min, kThresholdRange.max);
    // Only a move of the track bar writes its position back into the text.
    if (position != trackBar3) return {std::to_string(position), position};
    // When the position matches the bar, the typed text stays as it was: "0128" with the bar at
    // 128 still reads "0128".
    return {std::string(text), position};
}

} // namespace pictavo
