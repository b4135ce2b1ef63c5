// Text recognition on a working picture, for the searchable text layer. The recogniser and its libraries live
// in a module loaded on first use (like the rarer readers): a run without recognition never loads them.
#pragma once

#include "platform/imaging/imaging.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

class OcrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One recognised word, in the picture's pixels (origin at its top-left corner). The rows are those of the
// word's whole line, so the words of a line share one baseline and size and are read in order.
struct TOcrWord {
    std::string text; // UTF-8
    int left = 0, right = 0; // right excluded
    int top = 0, bottom = 0; // bottom excluded
};

inline constexpr std::string_view kDefaultOcrLanguages = "eng";

// A language list as the recogniser takes it: names of letters, digits, '_' and '-', joined by '+'. The names
// become file names of the recogniser's data, so nothing else may reach it.
bool OcrLanguagesWellFormed(std::string_view languages);

// The recognition languages whose data is installed, sorted; empty when the recogniser cannot be loaded.
std::vector<std::string> InstalledOcrLanguages();

// One recogniser with its languages loaded; use it from one thread at a time.
class TOcrEngine {
public:
    // Throws OcrError when the list is malformed, the recogniser cannot be loaded or a language is not
    // installed; the message names the language and those that are.
    explicit TOcrEngine(const std::string& languages);
    ~TOcrEngine();
    TOcrEngine(const TOcrEngine&) = delete;
    TOcrEngine& operator=(const TOcrEngine&) = delete;

    const std::string& Languages() const { return languages_; }
    // The words of the picture in reading order. `dpi`: its resolution, 0 when unknown. Throws OcrError.
    std::vector<TOcrWord> Recognise(const PIX* pix, double dpi);

private:
    std::string languages_;
    void* engine_ = nullptr;
};

} // namespace pictavo
