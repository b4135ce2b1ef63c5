/*
 * Keeps a page tree rooted at `root_`, a flat cache of its leaf pages in tree order, and one
 * selected page whose content is edited through a TPDFPainter. NewPages adds pages to the root's
 * /Kids and then selects one. SelectPage finds a page through FindPage, which fills the cache on
 * demand, and PrepareContents turns the page's /Contents into an array of streams and loads one
 * marked stream into the painter. The painter's text goes back into that stream through
 * FlushContent, which the painter calls when it flushes outside a batch. Page width and height are
 * cached from the inherited MediaBox, dropped on each selection and set together by SetMediaBox.
 */
#include "pdf/page_tree.h"

#include "pdf/limits.h"

#include <cmath>
#include <unordered_set>

namespace pictavo {

// ---------------------------------------------------------------------------------------------------------
// TPDFPainter

void TPDFPainter::WriteLine(std::string_view text) {
    buffer_ += text;
    buffer_ += '\n';
}

void TPDFPainter::WriteNumber(double value) {
    // The trailing space keeps the next number or operator a separate token.
    AppendPdfNumber(buffer_, value, precision_);
    buffer_ += ' ';
}

std::string TPDFPainter::ContentText() const {
    std::string text = buffer_;
    // The text always ends in a newline, so an empty buffer yields "\n".
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

void TPDFPainter::Flush() {
    // Nothing happens while `batch` is set. For the tree's painter the callback is FlushContent.
    if (!batch && flushCallback) flushCallback();
}

// ---------------------------------------------------------------------------------------------------------
// TPDFPageTree

TPDFPageTree::TPDFPageTree(TPDFStructure& store, TPDFDictionary* root)
    : store_(store), root_(root), painter_(store.Precision()) {
    // The lambda reads `target_` at call time, so a flush goes to whichever stream is selected
    // then.
    painter_.flushCallback = [this] { FlushContent(); };
}

TPDFObject* TPDFPageTree::Resolve(TPDFObject* object) const {
    if (auto* ref = As<TPDFIndRef>(object)) return ref->Resolve();
    return object;
}

TPDFIndRef* TPDFPageTree::MakeIndirect(TPDFObject* object) {
    auto [number, generation] = store_.newIndirect(object);
    return store_.NewIndRef(number, generation);
}

int TPDFPageTree::PageCount() const {
    // A missing or negative /Count is read as 0 pages.
    const int count = root_ ? root_->GetInteger("Count", 0) : 0;
    return count < 0 ? 0 : count;
}

TPDFStream* TPDFPageTree::NewContentStream() {
    TPDFStream* stream = store_.NewStream("", false);
    // The /LC marker is how PrepareContents recognises a stream made here and safe to append to.
    stream->Dictionary()->SetValue("LC", store_.NewName(kContentMarker));
    return stream;
}

TPDFDictionary* TPDFPageTree::NewPageDictionary(double width, double height) {
    TPDFDictionary* page = store_.NewDictionary();
    page->SetValue("Type", store_.NewName("Page"));
    page->SetValue("Parent", store_.NewIndRef(root_->ObjectNumber(), root_->GenerationNumber()));
    page->SetValue("MediaBox", store_.NewRealArray({0, 0, width, height}));
    page->SetValue("CropBox", store_.NewRealArray({0, 0, width, height}));
    page->SetValue("Rotate", store_.NewNumeric(0));
    page->SetValue("Resources", store_.ParseObject("<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"));
    return page;
}

void TPDFPageTree::NewPages(int position, int count, double width, double height) {
    if (!root_ || count <= 0) return;
    auto* kids = As<TPDFArray>(root_->GetValue("Kids", true));
    if (!kids) {
        kids = store_.NewEmptyArray();
        root_->SetValue("Kids", kids);
    }
    const int before = PageCount();
    // The new pages always go at the end of the root's /Kids. `position` only chooses the page
    // selected afterwards. Any position other than one past the old count, such as 6 with 5 pages,
    // marks the cache stale.
    const bool appending = position == before + 1;
    if (!appending) cacheComplete_ = false;

    // Only the root here; ancestors would grow too, but the writer's pages always hang from the root.
    const double newCount = static_cast<double>(before) + count;
    // An existing numeric /Count is updated in place, otherwise a new entry is added.
    if (auto* existing = As<TPDFNumeric>(root_->GetValue("Count"))) existing->SetValue(newCount);
    else root_->SetValue("Count", store_.NewNumeric(newCount));
    kids->ReserveSlots(static_cast<std::size_t>(count));
    std::size_t at = kids->Count();
    for (int i = 0; i < count; ++i) {
        TPDFDictionary* page = NewPageDictionary(width, height);
        kids->Insert(at++, MakeIndirect(page));
        TPDFStream* content = NewContentStream();
        page->SetValue("Contents", store_.NewArray({MakeIndirect(content)}));
        // The cache is extended only while it is complete, so it never holds a partial list.
        if (cacheComplete_) cache_.push_back(page);
    }
    // An out-of-range position keeps the previous selection number.
    SelectPage(position);
}

// Walks the tree depth-first with an explicit stack. The `visited` set stops at any dictionary met
// twice, so cycles end. Intermediate nodes beyond kMaxPageTreeDepth are not entered, so their
// pages are left out.
void TPDFPageTree::FillCache() {
    cache_.clear();
    std::unordered_set<TPDFDictionary*> visited;
    struct Frame {
        TPDFArray* kids;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](TPDFDictionary* node) {
        if (!node || !visited.insert(node).second) return;
        auto* kids = As<TPDFArray>(node->GetValue("Kids", true));
        // A node counts as intermediate when its /Type is Pages, or when it has /Kids and is not
        // typed Page. Anything else is cached as a page, even one with no /Type.
        if (node->GetType() == "Pages" || (kids && node->GetType() != "Page")) {
            if (kids && stack.size() < static_cast<std::size_t>(kMaxPageTreeDepth)) stack.push_back({kids, 0});
        } else {
            cache_.push_back(node);
        }
    };
    enter(root_);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.kids->Count()) {
            stack.pop_back();
            continue;
        }
        TPDFObject* kid = top.kids->ResolvedItem(top.next++);
        enter(As<TPDFDictionary>(kid)); // may push, invalidating `top`
    }
    cacheComplete_ = true;
}

TPDFDictionary* TPDFPageTree::FindPage(int number) {
    if (!cacheComplete_) FillCache();
    // Numbers are one-based: with 4 pages, 0 and 5 both give null.
    if (number < 1 || static_cast<std::size_t>(number) > cache_.size()) return nullptr;
    return cache_[static_cast<std::size_t>(number) - 1];
}

void TPDFPageTree::SelectPage(int number) {
    // If the fallback number is also unusable, FindPage returns null and the selection stays as it
    // was.
    if (number < 1 || number > PageCount()) number = selectedNumber_;
    TPDFDictionary* page = FindPage(number);
    if (!page) return;
    // The image matrix is dropped only when the page actually changes.
    if (page != selectedPage_) lastImageMatrix_.reset();
    selectedNumber_ = number;
    selectedPage_ = page;
    widthValid_ = heightValid_ = false;
    PrepareContents();
}

void TPDFPageTree::PrepareContents() {
    TPDFDictionary* page = selectedPage_;
    TPDFObject* contents = page->GetValue("Contents");
    if (!contents) {
        page->SetValue("Contents", store_.NewArray({MakeIndirect(NewContentStream())}));
    } else if (As<TPDFIndRef>(contents) && As<TPDFStream>(Resolve(contents))) {
        page->SetValue("Contents", store_.NewArray({contents}));
    }
    auto* array = As<TPDFArray>(page->GetValue("Contents", true));
    if (!array) {
        // Neither a stream nor an array: start over with a stream of our own.
        array = store_.NewEmptyArray();
        page->SetValue("Contents", array);
    }

    contents_.clear();
    for (std::size_t i = 0; i < array->Count(); ++i) {
        // Any non-stream entry is replaced with a new empty stream, so `contents_` matches the
        // array index for index.
        auto* stream = As<TPDFStream>(array->ResolvedItem(i));
        if (!stream) {
            stream = store_.NewStream("", false);
            array->Replace(i, MakeIndirect(stream));
        }
        contents_.push_back(stream);
    }

    target_ = nullptr;
    if (!contents_.empty()) {
        TPDFStream* last = contents_.back();
        auto* marker = As<TPDFName>(last->Dictionary()->GetValue("LC", true));
        // The last stream is reused only if it carries the marker and is within
        // kMaxContentStreamBytes. Otherwise a new marked stream is appended.
        if (marker && marker->Value() == kContentMarker && last->Data().size() <= kMaxContentStreamBytes)
            target_ = last;
    }
    if (!target_) {
        target_ = NewContentStream();
        array->Add(MakeIndirect(target_));
        contents_.push_back(target_);
    }

    painter_.Reset();
    std::string text = target_->DecodedData();
    // A space is added so that painting appended later does not fuse with the last token.
    if (!text.empty() && text.back() != ' ') text += ' ';
    painter_.Load(text);
}

TPDFArray* TPDFPageTree::InheritedMediaBox(TPDFDictionary* page) const {
    TPDFDictionary* node = page;
    // The /Parent chain is followed for at most kMaxPageTreeDepth steps, which also ends cycles.
    for (int depth = 0; node && depth < kMaxPageTreeDepth; ++depth) {
        if (auto* box = As<TPDFArray>(node->GetValue("MediaBox", true))) return box;
        node = As<TPDFDictionary>(node->GetValue("Parent", true));
    }
    return nullptr;
}

double TPDFPageTree::MediaBoxSpan(int first, int second) {
    TPDFArray* box = selectedPage_ ? InheritedMediaBox(selectedPage_) : nullptr;
    if (!box) return 0;
    auto* a = As<TPDFNumeric>(box->ResolvedItem(static_cast<std::size_t>(first)));
    auto* b = As<TPDFNumeric>(box->ResolvedItem(static_cast<std::size_t>(second)));
    if (!a || !b) return 0;
    // For a MediaBox of [0 0 612 792], entries (0,2) give 612 and (1,3) give 792. A missing box or
    // a non-numeric entry gives 0.
    return std::fabs(b->Value() - a->Value());
}

double TPDFPageTree::GetPageWidth() {
    if (!widthValid_) {
        width_ = MediaBoxSpan(0, 2);
        widthValid_ = true;
    }
    return width_;
}

double TPDFPageTree::GetPageHeight() {
    if (!heightValid_) {
        height_ = MediaBoxSpan(1, 3);
        heightValid_ = true;
    }
    return height_;
}

namespace {

// A box array that only this page holds can take the new numbers itself: resizing then leaves nothing behind.
TPDFArray* ReusableBox(TPDFObject* value) {
    auto* box = As<TPDFArray>(value);
    // The box qualifies only if it is a direct four-number array and each of its numbers is held
    // once.
    if (!box || box->HolderCount() != 1 || box->IsIndirect() || box->Count() != 4 || !box->AllNumeric())
        return nullptr;
    for (std::size_t i = 0; i < 4; ++i)
        if (box->Item(i)->HolderCount() != 1) return nullptr;
    return box;
}

} // namespace

void TPDFPageTree::SetMediaBox(double width, double height) {
    if (!selectedPage_) return;
    // The boxes move to the end of the page dictionary, as new entries would.
    for (const char* key : {"MediaBox", "CropBox"}) {
        if (TPDFArray* box = ReusableBox(selectedPage_->GetValue(key))) {
            const double values[] = {0, 0, width, height};
            for (std::size_t i = 0; i < 4; ++i) As<TPDFNumeric>(box->Item(i))->SetValue(values[i]);
            // Retain and Unretain bracket the moment when the array is out of the page between
            // RemoveEntry and SetValue.
            store_.Retain(box);
            selectedPage_->RemoveEntry(key);
            selectedPage_->SetValue(key, box);
            store_.Unretain(box);
        } else {
            selectedPage_->DeleteEntry(key);
            selectedPage_->SetValue(key, store_.NewRealArray({0, 0, width, height}));
        }
    }
    // The sizes just set become the cached values, so no MediaBox lookup is needed.
    width_ = width;
    height_ = height;
    widthValid_ = heightValid_ = true;
}

// The width changes while the current height is kept; SetPageHeight does the reverse.
void TPDFPageTree::SetPageWidth(double width) { SetMediaBox(width, GetPageHeight()); }

void TPDFPageTree::SetPageHeight(double height) { SetMediaBox(GetPageWidth(), height); }

TPDFDictionary* TPDFPageTree::PageResources() {
    if (!selectedPage_) return nullptr;
    TPDFObject* value = selectedPage_->GetValue("Resources");
    if (!value) {
        // Only the direct parent is consulted, not further ancestors.
        if (auto* parent = As<TPDFDictionary>(selectedPage_->GetValue("Parent", true)))
            value = parent->GetValue("Resources");
    }
    if (auto* resources = As<TPDFDictionary>(Resolve(value))) return resources;
    // When neither the page nor its parent has a resource dictionary, the page gets a new empty
    // one of its own.
    TPDFDictionary* resources = store_.NewDictionary();
    selectedPage_->SetValue("Resources", resources);
    return resources;
}

void TPDFPageTree::FlushContent() {
    // The whole painter buffer replaces the stream's data. Nothing is written when no stream is
    // selected.
    if (target_) target_->SetData(painter_.Buffer(), false);
}

} // namespace pictavo
