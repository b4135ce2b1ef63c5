// Loads a file, builds every indirect object, and writes the document out again.
#include "pdf/document.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr std::int32_t kMaxSavedNumber = 100000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pictavo;
    TPDFDocument document;
    if (document.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size), u"") != 0) return 0;
    // Numbers first: loading one object may add entries to the list.
    std::vector<std::int32_t> numbers;
    for (const TPDFIndObj& object : document.IndirectObjects()) numbers.push_back(object.objectNumber);
    for (std::int32_t number : numbers) (void)document.IndirectValue(number);
    // The written table has a line for every number up to the highest: one high number (allowed up to
    // kMaxObjectNumber) means tens of megabytes, time spent on size, not on the parser.
    if (document.HighestObjectNumber() > kMaxSavedNumber) return 0;
    std::ostringstream out;
    (void)document.SaveToStream(out);
    return 0;
}
