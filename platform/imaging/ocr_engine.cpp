// The recognition module: the recogniser's own API behind the small table of reader_modules_p.h.
#include "platform/imaging/reader_modules_p.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <memory>

namespace pictavo::imaging {

namespace {

// Its messages would go to the terminal of every run; failures reach the user through ours.
void Quiet(tesseract::TessBaseAPI& api) { api.SetVariable("debug_file", "/dev/null"); }

std::vector<std::string> Languages() {
    tesseract::TessBaseAPI api;
    Quiet(api);
    // Orientation data comes with every installation; loading it tells where the data is.
    if (api.Init(nullptr, "osd", tesseract::OEM_DEFAULT) != 0) return {};
    std::vector<std::string> names;
    api.GetAvailableLanguagesAsVector(&names);
    std::erase(names, "osd");
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

void* Create(const std::string& languages, std::string& error) {
    // One recogniser per worker thread, each on one thread: the recogniser's own teams of threads would only
    // fight the other workers for the cores (four times slower on two). The threading library is loaded
    // with the program, before any variable of ours could limit it, so its parallel regions are turned off.
    omp_set_max_active_levels(0);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    Quiet(*api);
    const bool loaded = api->Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) == 0;
    // A missing language is skipped silently when another one loads: each is looked for.
    std::vector<std::string> have;
    if (loaded) api->GetLoadedLanguagesAsVector(&have);
    for (std::size_t from = 0; from <= languages.size();) {
        const std::size_t plus = std::min(languages.find('+', from), languages.size());
        const std::string name = languages.substr(from, plus - from);
        if (std::find(have.begin(), have.end(), name) == have.end()) {
            error = "the OCR language \"" + name + "\" is not installed (installed: " + Joined(Languages()) + ")";
            return nullptr;
        }
        from = plus + 1;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api.release();
}

void Destroy(void* engine) { delete static_cast<tesseract::TessBaseAPI*>(engine); }

bool Recognise(void* engine, PIX* pix, int dpi, std::vector<TOcrWord>& words, std::string& error) {
    auto& api = *static_cast<tesseract::TessBaseAPI*>(engine);
    api.SetImage(pix);
    if (dpi > 0) api.SetSourceResolution(dpi);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        error = "the text recognition failed";
        return false;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        constexpr auto kWord = tesseract::RIL_WORD;
        constexpr auto kLine = tesseract::RIL_TEXTLINE;
        do {
            if (it->Empty(kWord)) continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(kWord));
            int left, top, right, bottom, lineLeft, lineTop, lineRight, lineBottom;
            if (!text || !text[0] || !it->BoundingBox(kWord, &left, &top, &right, &bottom)) continue;
            if (!it->BoundingBox(kLine, &lineLeft, &lineTop, &lineRight, &lineBottom)) lineTop = top, lineBottom = bottom;
            std::string word(text.get());
            if (word.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            words.push_back({std::move(word), left, right, std::min(top, lineTop), std::max(bottom, lineBottom)});
        } while (it->Next(kWord));
    }
    api.Clear();
    return true;
}

} // namespace

} // namespace pictavo::imaging

extern "C" __attribute__((visibility("default"))) const void* PICTAVO_READER_MODULE_ENTRY() {
    static const pictavo::imaging::TOcrModule module{&pictavo::imaging::Create, &pictavo::imaging::Destroy,
                                                    &pictavo::imaging::Recognise, &pictavo::imaging::Languages};
    return &module;
}
