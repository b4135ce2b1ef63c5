/*
 * Saves and restores PageImageSettings as one stored value per field, driven by a single table
 * that pairs each value name with how its field turns into text and back. Reading walks the table,
 * fetches "PageImage" plus the name from the key, and keeps the field's default whenever the text
 * is missing, empty or not what the field takes. Writing walks the same table, attempts every
 * value and then syncs the key. Because both directions use kFields, a field added there is read
 * and written alike. Enumerations are stored as their underlying numbers in declaration order.
 */
#include "settings/page_image_store.h"

#include <charconv>
#include <variant>

namespace pictavo {

namespace {

// An int field stored as decimal text with the range it may take; a stored value outside the range
// is dropped, so a restored list index never points past its control's items.
struct IntField {
    int PageImageSettings::*field;
    IntRange range;
};
struct TextField {
    std::string PageImageSettings::*field;
};
struct FlagField {
    bool PageImageSettings::*field;
};
// Enumerations are kept as their numbers.
struct AnchorField {};
struct ColorField {};
struct ThresholdField {};
using Field = std::variant<IntField, TextField, FlagField, AnchorField, ColorField, ThresholdField>;

// The highest index of a list of `count` items: the 51 page sizes give 50, the 4 rotations give 3.
constexpr int Last(std::size_t count) {
    return static_cast<int>(count) - 1;
}

// The order follows PageImageSettings, and each value name equals the field name, so renaming an
// entry changes its stored name and a value kept under the old name is no longer read.
const std::pair<std::string_view, Field> kFields[] = {
    {"ComboBox1", IntField{&PageImageSettings::ComboBox1, {0, Last(kPageSizeItems.size())}}},
    {"EditPageWidth", TextField{&PageImageSettings::EditPageWidth}},
    {"EditPageHeight", TextField{&PageImageSettings::EditPageHeight}},
    {"ComboBox3", IntField{&PageImageSettings::ComboBox3, {0, Last(kOrientationItems.size())}}},
    {"ComboBox4", IntField{&PageImageSettings::ComboBox4, {0, Last(kImageSizeItems.size())}}},
    {"EditImageWidth", TextField{&PageImageSettings::EditImageWidth}},
    {"EditImageHeight", TextField{&PageImageSettings::EditImageHeight}},
    {"SpeedButtonDown", AnchorField{}},
    {"CheckBoxFlipHorizontal", FlagField{&PageImageSettings::CheckBoxFlipHorizontal}},
    {"CheckBoxFlipVertical", FlagField{&PageImageSettings::CheckBoxFlipVertical}},
    {"CheckBoxNegative", FlagField{&PageImageSettings::CheckBoxNegative}},
    {"ComboBox5", IntField{&PageImageSettings::ComboBox5, {0, Last(kRotationItems.size())}}},
    {"CheckBoxDeskew", FlagField{&PageImageSettings::CheckBoxDeskew}},
    {"CheckBoxEqualize", FlagField{&PageImageSettings::CheckBoxEqualize}},
    {"CheckBoxCompressImage", FlagField{&PageImageSettings::CheckBoxCompressImage}},
    {"CheckBoxJpgQlty", FlagField{&PageImageSettings::CheckBoxJpgQlty}},
    {"TrackBar1", IntField{&PageImageSettings::TrackBar1, kJpegQualityRange}},
    {"CheckBoxJpegSmooth", FlagField{&PageImageSettings::CheckBoxJpegSmooth}},
    {"TrackBar2", IntField{&PageImageSettings::TrackBar2, kJpegSmoothingRange}},
    {"ColorButton", ColorField{}},
    {"ThresholdButton", ThresholdField{}},
    {"TrackBar3", IntField{&PageImageSettings::TrackBar3, kThresholdRange}},
    {"EditThreshold", TextField{&PageImageSettings::EditThreshold}},
    {"CheckBoxKeepOriginal", FlagField{&PageImageSettings::CheckBoxKeepOriginal}},
    {"CheckBoxPageFromResolution", FlagField{&PageImageSettings::CheckBoxPageFromResolution}},
    {"CheckBoxOcr", FlagField{&PageImageSettings::CheckBoxOcr}},
    {"EditOcrLanguages", TextField{&PageImageSettings::EditOcrLanguages}},
    {"CheckBoxMaxDpi", FlagField{&PageImageSettings::CheckBoxMaxDpi}},
    {"SpinBoxMaxDpi", IntField{&PageImageSettings::SpinBoxMaxDpi, kMaxDpiRange}},
};

std::string Name(std::string_view field) {
    return std::string(kPageImageValuePrefix) + std::string(field);
}

// Only a plain decimal number within the range; anything else is no value.
std::optional<int> Number(const std::string& text, IntRange range) {
    int value = 0;
    // from_chars takes no leading spaces or '+', so " 5" and "+5" are refused; "12abc" parses 12
    // but stops before the end and is refused; "300" for TrackBar3 parses but fails 1..255.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !range.Contains(value))
        return std::nullopt;
    return value;
}

} // namespace

PageImageSettings ReadPageImageSettings(const OutputSettingsKey& key) {
    PageImageSettings s;
    for (const auto& [field, kind] : kFields) {
        const std::string text = key.ReadStoredValue(Name(field));
        // An empty stored text also keeps the default for text fields, so an empty
        // EditOcrLanguages comes back as "eng".
        if (text.empty()) continue; // missing: the default stays
        std::visit(
            [&](const auto& f) {
                using F = std::decay_t<decltype(f)>;
                if constexpr (std::is_same_v<F, IntField>) {
                    // Out of range keeps the default: a stored "60" for ComboBox1 leaves
                    // kPageSizeImage.
                    if (auto n = Number(text, f.range)) s.*f.field = *n;
                } else if constexpr (std::is_same_v<F, TextField>) {
                    // Texts are taken as stored, with no check here.
                    s.*f.field = text;
                } else if constexpr (std::is_same_v<F, FlagField>) {
                    // Any text other than the two markers, such as "1" or "TRUE", leaves the flag
                    // at its default.
                    if (text == kTrueText) s.*f.field = true;
                    else if (text == kFalseText) s.*f.field = false;
                } else if constexpr (std::is_same_v<F, AnchorField>) {
                    // 0..8 matches the nine anchors in order TL..BR, so a stored "2" gives
                    // Anchor::TR.
                    if (auto n = Number(text, {0, 8})) s.SpeedButtonDown = static_cast<Anchor>(*n);
                } else if constexpr (std::is_same_v<F, ColorField>) {
                    // 0..2 covers the three members of ColorReduction, and of ThresholdKind below.
                    if (auto n = Number(text, {0, 2})) s.ColorButton = static_cast<ColorReduction>(*n);
                } else {
                    if (auto n = Number(text, {0, 2})) s.ThresholdButton = static_cast<ThresholdKind>(*n);
                }
            },
            kind);
    }
    return s;
}

bool WritePageImageSettings(OutputSettingsKey& key, const PageImageSettings& s) {
    // Starts true and drops to false on the first failed write.
    bool written = true;
    for (const auto& [field, kind] : kFields) {
        const std::string text = std::visit(
            [&](const auto& f) -> std::string {
                using F = std::decay_t<decltype(f)>;
                if constexpr (std::is_same_v<F, IntField>) return std::to_string(s.*f.field);
                else if constexpr (std::is_same_v<F, TextField>) return s.*f.field;
                else if constexpr (std::is_same_v<F, FlagField>) return std::string(s.*f.field ? kTrueText : kFalseText);
                else if constexpr (std::is_same_v<F, AnchorField>) return std::to_string(static_cast<int>(s.SpeedButtonDown));
                else if constexpr (std::is_same_v<F, ColorField>) return std::to_string(static_cast<int>(s.ColorButton));
                else return std::to_string(static_cast<int>(s.ThresholdButton));
            },
            kind);
        // The write sits left of && so it runs even after an earlier failure; every field is
        // attempted.
        written = key.WriteStoredValue(Name(field), text) && written;
    }
    // Sync runs even when a write failed; the result is false if either the sync or any write
    // failed.
    return key.Sync() && written;
}

} // namespace pictavo
