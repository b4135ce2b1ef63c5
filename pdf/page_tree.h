// The page tree of a document and the painter that writes the selected page's content stream.
#pragma once

#include "pdf/objects.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

class TPDFImage;

// Content-stream text of the selected page; every drawing operation ends with a flush into the stream.
class TPDFPainter {
public:
    explicit TPDFPainter(int precision = 4) : precision_(precision) {}

    // Appends the text and a line feed.
    void WriteLine(std::string_view text);
    // Appends the number (at most `precision` decimals) and a space.
    void WriteNumber(double value);
    // The buffer, ending with a line feed.
    std::string ContentText() const;
    const std::string& Buffer() const { return buffer_; }

    void Reset() { buffer_.clear(); }
    void Load(std::string_view text) { buffer_.assign(text); }
    // Runs the flush callback unless a batch is open.
    void Flush();

    int precision() const { return precision_; }
    std::function<void()> flushCallback;
    bool batch = false;

private:
    std::string buffer_;
    int precision_;
};

class TPDFPageTree {
public:
    // Content streams the writer made carry /LC /iKRZ; only those are appended to.
    static constexpr std::string_view kContentMarker = "iKRZ";
    // A marked stream longer than this gets a fresh stream after it rather than more text.
    static constexpr std::size_t kMaxContentStreamBytes = 500000;

    // `root` is the document's root Pages dictionary; page 1 is not selected until SelectPage.
    TPDFPageTree(TPDFStructure& store, TPDFDictionary* root);

    // The root's /Count, negative read as 0.
    int PageCount() const;
    // Adds `count` pages of width x height points at `position` (pages are appended) and selects `position`.
    void NewPages(int position, int count, double width, double height);
    // Numbers outside 1..PageCount keep the current page.
    void SelectPage(int number);
    // nullptr when there is no such page.
    TPDFDictionary* FindPage(int number);

    int SelectedPageNumber() const { return selectedNumber_; }
    TPDFDictionary* SelectedPage() const { return selectedPage_; }

    double GetPageWidth();
    double GetPageHeight();
    void SetPageWidth(double width);
    void SetPageHeight(double height);

    // The selected page's /Resources, made or repaired when missing.
    TPDFDictionary* PageResources();
    // The painter's text becomes the target stream's data, uncompressed.
    void FlushContent();
    TPDFPainter& Painter() { return painter_; }

    // Lists the image's XObject in the selected page's /Resources /XObject under its resource name.
    void AddImageResource(const TPDFImage& image);
    // The picture upright in the box whose top-left corner is (x, y), in points.
    void PaintImage(const TPDFImage& image, double x, double y, double w, double h);
    // The picture scaled to w x h and turned counter-clockwise by `angle` degrees about (x, y), where its own
    // lower-left corner lands.
    void PaintRotatedImage(const TPDFImage& image, double x, double y, double w, double h, double angle);
    TPDFStream* TargetStream() const { return target_; }
    // The matrix that mapped the last picture painted on the selected page onto it, as written; nullopt when
    // none was painted since the page was selected.
    const std::optional<std::array<double, 6>>& LastImageMatrix() const { return lastImageMatrix_; }
    void ForgetImageMatrix() { lastImageMatrix_.reset(); }

private:
    // Writes the picture's "Do" under `outer` (and the mirror) and remembers where it went.
    void PaintImageUnder(const TPDFImage& image, std::initializer_list<std::array<double, 6>> outer);
    TPDFDictionary* NewPageDictionary(double width, double height);
    TPDFStream* NewContentStream();
    TPDFIndRef* MakeIndirect(TPDFObject* object);
    TPDFObject* Resolve(TPDFObject* object) const;
    TPDFArray* InheritedMediaBox(TPDFDictionary* page) const;
    double MediaBoxSpan(int first, int second);
    void SetMediaBox(double width, double height);
    void PrepareContents();
    void FillCache();

    TPDFStructure& store_;
    TPDFDictionary* root_;
    std::vector<TPDFDictionary*> cache_;
    bool cacheComplete_ = false;

    int selectedNumber_ = 0;
    TPDFDictionary* selectedPage_ = nullptr;
    std::vector<TPDFStream*> contents_;
    TPDFStream* target_ = nullptr;

    double width_ = 0, height_ = 0;
    bool widthValid_ = false, heightValid_ = false;

    TPDFPainter painter_;
    std::optional<std::array<double, 6>> lastImageMatrix_;
};

} // namespace pictavo
