// Two ways in: an input starting with "%PDF" is loaded as a whole file with the seeds' password;
// otherwise the text before the first zero byte is an /Encrypt dictionary, then one length byte, the
// first /ID string and the password.
#include "pdf/document.h"
#include "pdf/objects.h"
#include "pdf/security.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

void LoadEncryptedFile(std::string_view bytes) {
    using namespace pictavo;
    TPDFDocument document;
    if (document.LoadFromBytes(std::string(bytes), u"pictavo") != 0) return;
    std::vector<std::int32_t> numbers;
    for (const TPDFIndObj& object : document.IndirectObjects()) numbers.push_back(object.objectNumber);
    for (std::int32_t number : numbers) (void)document.IndirectValue(number);
    // As in document_loader: a sparse high number makes a huge table, only size.
    if (document.HighestObjectNumber() > 100000) return;
    std::ostringstream out;
    (void)document.SaveToStream(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pictavo;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.starts_with("%PDF")) {
        LoadEncryptedFile(bytes);
        return 0;
    }
    const std::size_t zero = bytes.find('\0');
    if (zero == std::string_view::npos) return 0;
    std::string_view rest = bytes.substr(zero + 1);
    std::size_t idLength = 0;
    if (!rest.empty()) {
        idLength = std::min<std::size_t>(static_cast<std::uint8_t>(rest[0]), rest.size() - 1);
        rest.remove_prefix(1);
    }
    const std::string_view id0 = rest.substr(0, idLength);
    const std::string_view password = rest.substr(idLength);

    TPDFStructure store;
    auto* encrypt = As<TPDFDictionary>(store.ParseObject(bytes.substr(0, zero)));
    if (!encrypt) return 0;
    TPDFOpenStatus status = TPDFOpenStatus::Unsupported;
    std::u16string widePassword(password.begin(), password.end());
    if (auto handler = TPDFSecurityHandler::Open(*encrypt, id0, widePassword, &status)) {
        // Use the keys once, as the loader would on the first object.
        const std::string key = handler->ObjectKey(1, 0);
        (void)TPDFSecurityHandler::DecryptBytes(password, key, handler->StreamCipher());
    }
    (void)TPDFSecurityHandler::OpenWithBytes(*encrypt, id0, password, &status);
    return 0;
}
