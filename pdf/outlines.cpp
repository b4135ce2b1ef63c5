// Bookmarks: the outline root in the catalog and items with their sibling links and counts.
#include "pdf/document.h"

#include <unordered_set>

namespace pictavo {

// Returns the catalog's /Outlines reference when it resolves to a dictionary whose /Type is
// absent, empty or "Outlines". A /Type of "Outline" is first rewritten to "Outlines" and then
// accepted. In every other case a fresh empty dictionary is made indirect and written over the
// /Outlines entry.
TPDFIndRef* TPDFDocument::OutlineRoot() {
    TPDFDictionary* catalog = Catalog();
    if (auto* ref = As<TPDFIndRef>(catalog->GetValue("Outlines"))) {
        if (auto* root = As<TPDFDictionary>(ref->Resolve())) {
            auto* type = As<TPDFName>(root->GetValue("Type", true));
            if (type && type->Value() == "Outline") type->SetValue("Outlines");
            if (!type || type->Value().empty() || type->Value() == "Outlines") return ref;
        }
    }
    TPDFIndRef* ref = IndirectRef(store_.NewDictionary());
    catalog->SetValue("Outlines", ref);
    return ref;
}

// Appends the item as the last child of `parent`, or of the outline root when `parent` is null.
// Returns null only when the parent does not resolve to a dictionary.
TPDFIndRef* TPDFDocument::NewOutlineItem(TPDFIndRef* parent, std::u16string_view title, double y, int page) {
    TPDFDictionary* pageDictionary = pageTree_ ? pageTree_->FindPage(page) : nullptr;
    if (!parent) parent = OutlineRoot();
    auto* parentDictionary = As<TPDFDictionary>(parent->Resolve());
    if (!parentDictionary) return nullptr;

    TPDFDictionary* item = store_.NewDictionary();
    item->SetValue("Title", store_.NewTextString(title));
    item->SetValue("Parent", parent);
    // The destination names the page's indirect reference when the page tree finds it. Otherwise
    // it falls back to a zero-based page number: page 3 becomes 2.
    TPDFObject* target = pageDictionary && pageDictionary->IsIndirect()
                             ? static_cast<TPDFObject*>(IndirectRef(pageDictionary))
                             : store_.NewNumeric(page - 1);
    // The destination is an XYZ view with left 0, top `y` and zoom 0.
    item->SetValue("Dest", store_.NewArray({target, store_.SharedName("XYZ"), store_.NewNumeric(0),
                                            store_.NewNumeric(y), store_.NewNumeric(0)}));
    TPDFIndRef* ref = IndirectRef(item);

    // An existing /Last becomes the item's /Prev and gets /Next pointing at it. An empty parent
    // takes the item as /First instead. Either way the item becomes /Last.
    if (auto* last = As<TPDFIndRef>(parentDictionary->GetValue("Last"))) {
        item->SetValue("Prev", last);
        if (auto* previous = As<TPDFDictionary>(last->Resolve())) {
            previous->DeleteEntry("Next");
            previous->SetValue("Next", ref);
        }
    } else {
        parentDictionary->SetValue("First", ref);
    }
    parentDictionary->SetValue("Last", ref);

    // Every ancestor counts one more item, away from zero; a loop in /Parent links ends the walk.
    std::unordered_set<TPDFDictionary*> seen;
    for (TPDFDictionary* node = parentDictionary; node && seen.insert(node).second;) {
        auto* count = As<TPDFNumeric>(node->GetValue("Count", true));
        const double c = count ? count->Value() : 0;
        node->DeleteEntry("Count");
        // A /Count of 3 becomes 4, a negative one such as -2 becomes -3, and a missing one becomes
        // 1.
        node->SetValue("Count", store_.NewNumeric(c >= 0 ? c + 1 : c - 1));
        auto* up = As<TPDFIndRef>(node->GetValue("Parent"));
        node = up ? As<TPDFDictionary>(up->Resolve()) : nullptr;
    }
    return ref;
}

} // namespace pictavo
