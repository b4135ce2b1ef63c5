// Turning PDF object syntax back into objects (TPDFStructure::ParseObject).
#include "pdf/limits.h"
#include "pdf/objects.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace pictavo {

namespace {

// The PDF white-space set. A NUL read past the end by Peek also counts as white space, so callers
// that care about the end also test AtEnd.
bool IsWhitespace(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A closing brace is not a delimiter here.
bool IsDelimiter(unsigned char c) {
    // EndsToken uses these characters, together with white space, to end a name, a keyword or a
    // number's neighbour. A name therefore stops at "/" or "[" with no space before it.
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '/' || c == '%' ||
           c == '{';
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything that is not a hex digit, so callers test for >= 0 before using the
// value.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The integer part and at most 9 fraction digits, times 10 to `exponent`; a leading or trailing point counts
// a 0 there. Converted in one correctly rounded step: summing digit by digit misrounds ties like 0.00045.
double DecimalValue(std::string_view token, int exponent = 0) {
    // A token holding any character other than digits, "." or "-" gives 0. So does a token with a
    // second point, or with a minus anywhere but first: "1.2.3" and "3-4" both give 0.
    if (token.find_first_not_of("0123456789.-") != std::string_view::npos) return 0;
    if (token.find('.') != token.rfind('.')) return 0;
    if (token.find('-', 1) != std::string_view::npos) return 0;
    const bool negative = !token.empty() && token[0] == '-';
    if (negative) token.remove_prefix(1);
    const std::size_t point = token.find('.');
    const std::string_view intPart = token.substr(0, point);
    std::string_view fracPart = point == std::string_view::npos ? std::string_view() : token.substr(point + 1);
    // The extra fraction digits are cut off, not rounded: "0.1234567899" is read as 0.123456789.
    if (fracPart.size() > 9) fracPart = fracPart.substr(0, 9);

    std::string text;
    text.reserve(intPart.size() + fracPart.size() + 16);
    // An empty integer part is written as "0", so ".5" becomes "0.5" before conversion.
    text += intPart.empty() ? std::string_view("0") : intPart;
    if (!fracPart.empty()) {
        text += '.';
        text += fracPart;
    }
    if (exponent != 0) {
        text += 'e';
        // The exponent is appended in decimal, so "1.5" with exponent 3 is converted as "1.5e3",
        // giving 1500.
        text += std::to_string(exponent);
    }
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Past what a double holds: infinity one way, zero the other, as the arithmetic would give.
        value = exponent > 0 || intPart.size() > 300 ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

// Reads objects by recursive descent from pos_. Each object is created in store_ as soon as it is
// recognised. Object returns nullptr when nothing parseable starts at pos_, and the containers
// rely on this to find their ends.
class Parser {
public:
    Parser(TPDFStructure& store, std::string_view text) : store_(store), text_(text) {}

    TPDFObject* Object(int depth);
    std::size_t Position() const { return pos_; }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    unsigned char Peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : 0;
    }
    // Keeps keywords from matching a prefix: "nullx" is not null, and "1 0 RG" is not a reference.
    bool EndsToken(std::size_t at) const {
        return at >= text_.size() || IsWhitespace(static_cast<unsigned char>(text_[at])) ||
               IsDelimiter(static_cast<unsigned char>(text_[at]));
    }
    void SkipWhitespaceAndComments();
    TPDFObject* Dictionary(int depth);
    TPDFObject* Array(int depth);
    TPDFObject* Number();
    std::string_view NumberToken();
    TPDFObject* LiteralString();
    TPDFObject* HexString();
    std::string NameBytes();

    TPDFStructure& store_;
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A comment runs up to its CR or LF but not past it; the next pass of the loop consumes that
// end-of-line as white space.
void Parser::SkipWhitespaceAndComments() {
    while (!AtEnd()) {
        const unsigned char c = Peek();
        if (IsWhitespace(c)) {
            ++pos_;
        } else if (c == '%') {
            while (!AtEnd() && Peek() != '\n' && Peek() != '\r') ++pos_;
        } else {
            break;
        }
    }
}

// "<<" is tested before the single "<", so a dictionary is never read as a hex string. Characters
// such as ")", ">", "]", "+" and "R" give nullptr without consuming anything.
TPDFObject* Parser::Object(int depth) {
    SkipWhitespaceAndComments();
    if (AtEnd()) return nullptr;
    const unsigned char c = Peek();
    if (c == '<' && Peek(1) == '<') return Dictionary(depth);
    if (c == '[') return Array(depth);
    // Only whole tokens count: "true" and "false" become booleans and "null" the null object.
    for (std::string_view keyword : {"true", "false", "null"}) {
        if (text_.substr(pos_, keyword.size()) == keyword && EndsToken(pos_ + keyword.size())) {
            pos_ += keyword.size();
            if (keyword == "null") return store_.NewNull();
            return store_.NewBoolean(keyword == "true");
        }
    }
    // No "+" sign is accepted, so "+5" is not a number and ends the enclosing container.
    if (IsDigit(c) || c == '-' || c == '.') return Number();
    if (c == '(') return LiteralString();
    if (c == '<') return HexString();
    if (c == '/') {
        ++pos_;
        return store_.NewName(NameBytes());
    }
    return nullptr;
}

TPDFObject* Parser::Dictionary(int depth) {
    // Past the nesting limit nothing is consumed. The enclosing container then stops at this point
    // and returns what it has read so far.
    if (depth >= kMaxObjectNesting) return nullptr;
    // Skips "<<".
    pos_ += 2;
    TPDFDictionary* dict = store_.NewDictionary();
    for (;;) {
        SkipWhitespaceAndComments();
        std::string key;
        bool keyIsName = false;
        // A key that is not a name is parsed and thrown away. Its value is parsed too, and then
        // the dictionary ends. Entries read before it are kept: "<< /A 1 2 3 >>" keeps /A and
        // stops after 3.
        if (Peek() == '/' && !AtEnd()) {
            // Keys are read as bytes: the dictionary makes its own shared key name.
            ++pos_;
            key = NameBytes();
            keyIsName = true;
        } else if (!Object(depth + 1)) {
            // Usually reached at ">>": ">" starts no object, so Object returns nullptr there.
            break;
        }
        TPDFObject* value = Object(depth + 1);
        // A name with no value after it, as in "/A >>", ends the dictionary without storing /A.
        if (!value || !keyIsName) break;
        dict->SetValue(key, value);
    }
    SkipWhitespaceAndComments();
    // A missing ">>" is tolerated; the dictionary is returned as far as it was read.
    if (Peek() == '>' && Peek(1) == '>') pos_ += 2;
    return dict;
}

TPDFObject* Parser::Array(int depth) {
    if (depth >= kMaxObjectNesting) return nullptr;
    ++pos_;
    TPDFArray* array = store_.NewEmptyArray();
    while (TPDFObject* item = Object(depth + 1)) array->Add(item);
    SkipWhitespaceAndComments();
    // A missing "]" is tolerated in the same way as a missing ">>".
    if (Peek() == ']' && !AtEnd()) ++pos_;
    return array;
}

// Digits and at most one point; an E continues the token and allows "-" after it.
std::string_view Parser::NumberToken() {
    // The first character is taken without a check; Object only calls this after seeing a digit,
    // "-" or ".". Only an upper-case E is accepted, and "-" continues the token only after it:
    // "1.5E-3" is one token, while in "3-4" the token stops at "3".
    const std::size_t start = pos_++;
    bool point = text_[start] == '.';
    bool exponent = false;
    while (!AtEnd()) {
        const unsigned char c = Peek();
        if (IsDigit(c)) {
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == 'E') {
            exponent = true;
        } else if (c == '-' && exponent) {
        } else {
            break;
        }
        ++pos_;
    }
    return text_.substr(start, pos_ - start);
}

// The token is split at E. An exponent that does not parse in full counts as 0, so "2E" and "2E5E"
// both give 2, and "1.5E3" gives 1500.
TPDFObject* Parser::Number() {
    const std::string_view token = NumberToken();
    const std::size_t e = token.find('E');
    if (e != std::string_view::npos) {
        const std::string_view exponentText = token.substr(e + 1);
        int exponent = 0;
        auto r = std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
        if (r.ec != std::errc() || r.ptr != exponentText.data() + exponentText.size()) exponent = 0;
        return store_.NewNumeric(DecimalValue(token.substr(0, e), exponent));
    }
    const bool hasPoint = token.find('.') != std::string_view::npos;
    double value = 0;
    // Tokens of at most 8 characters always fit an int32. Longer tokens, or tokens with a point,
    // go through DecimalValue instead. A bare "-" fails from_chars and gives 0.
    if (hasPoint || token.size() >= 9) {
        value = DecimalValue(token);
    } else {
        std::int32_t integer = 0;
        auto r = std::from_chars(token.data(), token.data() + token.size(), integer);
        if (r.ec == std::errc() && r.ptr == token.data() + token.size()) value = integer;
    }

    // "n g R": two unsigned 32-bit integers and the keyword R make a reference.
    std::int32_t number = 0;
    auto n = std::from_chars(token.data(), token.data() + token.size(), number);
    if (!hasPoint && token[0] != '-' && n.ec == std::errc() && n.ptr == token.data() + token.size()) {
        // The position after the first integer is saved. If "g R" does not follow, the parser
        // returns here, so "1 2 3" yields only 1 and leaves " 2 3" for the next call.
        const std::size_t afterFirst = pos_;
        SkipWhitespaceAndComments();
        if (IsDigit(Peek()) && !AtEnd()) {
            const std::string_view second = NumberToken();
            std::int32_t generation = 0;
            // The generation must parse in full, so a generation like "0.5" stops the reference
            // and the plain number 1 is returned instead.
            auto g = std::from_chars(second.data(), second.data() + second.size(), generation);
            if (g.ec == std::errc() && g.ptr == second.data() + second.size()) {
                SkipWhitespaceAndComments();
                if (Peek() == 'R' && !AtEnd() && EndsToken(pos_ + 1)) {
                    ++pos_;
                    return store_.NewIndRef(number, generation);
                }
            }
        }
        pos_ = afterFirst;
    }
    return store_.NewNumeric(value);
}

// First pass: find the ")" that balances the opening "(". Unescaped inner parentheses nest, and
// "\(", "\)" and "\\" are stepped over as pairs. In "(a(b)c)" the raw text is "a(b)c".
TPDFObject* Parser::LiteralString() {
    const std::size_t start = pos_ + 1;
    std::size_t i = start;
    int nesting = 1;
    while (i < text_.size()) {
        const char c = text_[i];
        if (c == '\\' && i + 1 < text_.size() &&
            (text_[i + 1] == '(' || text_[i + 1] == ')' || text_[i + 1] == '\\')) {
            i += 2;
            continue;
        }
        if (c == '(') ++nesting;
        if (c == ')' && --nesting == 0) break;
        ++i;
    }
    // Unbalanced parentheses give nullptr and leave pos_ at the "(".
    if (nesting != 0) return nullptr;
    const std::string_view raw = text_.substr(start, i - start);
    pos_ = i + 1;

    std::string bytes;
    bytes.reserve(raw.size());
    for (std::size_t k = 0; k < raw.size(); ++k) {
        const char c = raw[k];
        // A bare CR or a CR LF pair inside the string becomes a single LF.
        if (c == '\r') {
            bytes += '\n';
            if (k + 1 < raw.size() && raw[k + 1] == '\n') ++k;
            continue;
        }
        if (c != '\\' || k + 1 >= raw.size()) {
            bytes += c;
            continue;
        }
        const char n = raw[k + 1];
        // Up to three octal digits make one byte, keeping only the low 8 bits. "\101" gives 65,
        // "\777" gives 255, and in "\0053" the "3" stays literal.
        if (IsDigit(static_cast<unsigned char>(n))) {
            int value = 0;
            std::size_t d = k + 1;
            for (int count = 0; count < 3 && d < raw.size() && IsDigit(static_cast<unsigned char>(raw[d]));
                 ++count, ++d)
                value = value * 8 + (raw[d] - '0');
            bytes += static_cast<char>(value & 0xFF);
            // k is set to the last digit read, so the loop's increment moves to the next
            // character.
            k = d - 1;
            continue;
        }
        switch (n) {
        // A backslash before a line end is a line continuation and adds nothing. A backslash
        // before CR LF swallows both characters.
        case '\n': break;
        case '\r':
            if (k + 2 < raw.size() && raw[k + 2] == '\n') ++k;
            break;
        case 'b': bytes += '\b'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case '(':
        case ')':
        case '\\': bytes += n; break;
        // An unknown escape keeps both characters: "\q" stays as "\q".
        default:
            bytes += '\\';
            bytes += n;
        }
        ++k;
    }
    return store_.NewString(bytes, TPDFString::kLiteral);
}

// Reads up to the first ">" and keeps only hex digits, skipping spaces and any stray characters.
// An odd count gets a trailing 0: "<ABC>" gives the bytes 0xAB and 0xC0.
TPDFObject* Parser::HexString() {
    const std::size_t close = text_.find('>', pos_ + 1);
    if (close == std::string_view::npos) return nullptr;
    std::string digits;
    for (std::size_t i = pos_ + 1; i < close; ++i) {
        const unsigned char c = static_cast<unsigned char>(text_[i]);
        if (HexValue(c) >= 0) digits += static_cast<char>(c);
    }
    if (digits.size() % 2) digits += '0';
    std::string bytes(digits.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]));
    pos_ = close + 1;
    return store_.NewString(bytes, TPDFString::kHex);
}

// A "#" followed by two hex digits decodes to one byte, so "/A#20B" gives "A B". A "#" without two
// hex digits after it is kept as it is.
std::string Parser::NameBytes() {
    const std::size_t start = pos_;
    while (!EndsToken(pos_)) ++pos_;
    const std::string_view raw = text_.substr(start, pos_ - start);
    std::string bytes;
    bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
            HexValue(raw[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
            i += 2;
        } else {
            bytes += raw[i];
        }
    }
    return bytes;
}

} // namespace

// Same as ParseObjectCounted, with the consumed length dropped.
TPDFObject* TPDFStructure::ParseObject(std::string_view text) {
    std::size_t consumed = 0;
    return ParseObjectCounted(text, consumed);
}

TPDFObject* TPDFStructure::ParseObjectCounted(std::string_view text, std::size_t& consumed) {
    // Any object whose sequence_ is at least this value was made during this parse.
    const std::uint64_t firstNew = nextSequence_;
    TPDFObject* result = nullptr;
    Parser parser(*this, text);
    try {
        // An exception thrown while building objects makes the result null, not a failure of the
        // call.
        result = parser.Object(0);
    } catch (const std::exception&) {
        result = nullptr;
    }
    // The position is reported even when parsing failed, so callers can see how far it got.
    consumed = parser.Position();
    // The call never returns nullptr: an empty or unparseable text yields a null object.
    if (!result) result = NewNull();
    // What the parser built is as it was in the text: not modified.
    for (std::size_t i = table_.size(); i > 0; --i) {
        TPDFObject* object = table_[i - 1];
        if (!object) continue;
        if (object->sequence_ < firstNew) break;
        object->SetModified(false);
    }
    return result;
}

} // namespace pictavo
