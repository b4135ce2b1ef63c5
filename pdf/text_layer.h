// Recognised words laid over a page as invisible text, so that readers can search, select and copy them.
#pragma once

#include "pdf/objects.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pictavo {

class TPDFDocument;

// One recognised word. `matrix` (a b c d e f, as in a PDF "cm") maps the word's box -- x from 0 at the start
// of the word to 1 at its end, y from 0 at its bottom to 1 at its top -- into the picture's unit square
// (PDF image space: (0,0) the picture's lower-left corner, (1,1) its upper-right, as the samples are stored).
struct TTextWord {
    std::string text; // UTF-8
    std::array<double, 6> matrix{};
};

using TPDFMatrix = std::array<double, 6>;

// `first` applied, then `second` (the order of two "cm" operators written one after the other).
TPDFMatrix ConcatMatrices(const TPDFMatrix& first, const TPDFMatrix& second);

// The TrueType font behind the text layer, kAdvance wide glyphs on a 1000-unit em that paint nothing:
// .notdef is empty, glyph 1 a contour enclosing no area across the em box.
std::string InvisibleTrueType();

// The text layer's font of one document: one Type0 font shared by every page, whose CIDs are handed out in
// order of first use, one per distinct character.
class TPDFTextFont {
public:
    static constexpr int kAdvance = 500;
    // Ascent and descent of the font's box in em thousandths: the glyph box spans the em from the baseline
    // up. Poppler takes a descent of 0 for "not given" and falls back to its own, hence the one unit.
    static constexpr int kAscent = 1000;
    static constexpr int kDescent = -1;

    explicit TPDFTextFont(TPDFDocument& document);

    // The two-byte codes of the text, as hex digits, giving new characters their CIDs.
    std::string HexCodes(std::u32string_view text);
    // Brings the ToUnicode and CIDToGIDMap streams up to the CIDs handed out so far.
    void Update();
    // The Type0 font, made on first use.
    TPDFIndRef* FontRef();
    const std::string& ResourceName() const { return resourceName_; }
    std::size_t CidCount() const { return characters_.size(); }

private:
    TPDFDocument& document_;
    std::string resourceName_;
    std::int32_t fontNumber_ = 0;
    TPDFStream* toUnicode_ = nullptr;
    TPDFStream* cidToGid_ = nullptr;
    std::unordered_map<char32_t, std::uint16_t> cids_;
    std::vector<char32_t> characters_; // CID i + 1 is characters_[i]
    std::size_t written_ = 0;          // CIDs the streams cover
};

// Code points of UTF-8 text; a bad sequence becomes U+FFFD.
std::u32string Utf8CodePoints(std::string_view utf8);

// Appends the words to the selected page's content under `imageMatrix`; false when there is no page.
bool AddInvisibleText(TPDFDocument& document, const std::vector<TTextWord>& words,
                      const TPDFMatrix& imageMatrix);

} // namespace pictavo
