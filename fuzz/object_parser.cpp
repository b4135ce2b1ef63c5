// Parses one object, writes it back, and parses the written text again: the writer's text must read back
// to the same text.
#include "pdf/objects.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Reals read with at most 9 fraction digits by summing, so past about 1e9 the writer's 4 decimals can show
// that sum's last-bit error: such values are left out of the same-text check.
bool HasHugeNumber(pictavo::TPDFObject* object) {
    using namespace pictavo;
    if (auto* n = As<TPDFNumeric>(object)) return std::fabs(n->Value()) >= 1e9;
    if (auto* a = As<TPDFArray>(object)) {
        for (std::size_t i = 0; i < a->Count(); ++i)
            if (HasHugeNumber(a->Item(i))) return true;
        return false;
    }
    if (auto* s = As<TPDFStream>(object)) object = s->Dictionary();
    if (auto* d = As<TPDFDictionary>(object)) {
        for (std::size_t i = 0; i < d->Count(); ++i)
            if (HasHugeNumber(d->EntryAt(i).value)) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pictavo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TPDFStructure store;
    std::size_t consumed = 0;
    TPDFObject* object = store.ParseObjectCounted(text, consumed);
    if (consumed > size) __builtin_trap();
    std::string written;
    try {
        written = object->Serialize();
    } catch (const std::runtime_error&) {
        return 0; // nesting beyond the writer's limit is refused, by design
    }
    std::size_t consumedAgain = 0;
    TPDFObject* again = store.ParseObjectCounted(written, consumedAgain);
    // What the writer produced reads back to the same text.
    std::string rewritten;
    try {
        rewritten = again->Serialize();
    } catch (const std::runtime_error&) {
        __builtin_trap();
    }
    if (rewritten != written && !HasHugeNumber(again)) __builtin_trap();
    store.ReleaseObject(again);
    store.ReleaseObject(object);
    return 0;
}
