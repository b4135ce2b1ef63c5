// The first byte picks a filter set, the rest is the stream's data.
#include "pdf/objects.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace {

// Dictionary text for each choice: /Filter and /DecodeParms as files carry them.
constexpr std::string_view kDictionaries[] = {
    "<< /Filter /FlateDecode >>",
    "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /BitsPerComponent 8 /Columns 5 >> >>",
    "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 1 /BitsPerComponent 4 /Columns 9 >> >>",
    "<< /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 4 /BitsPerComponent 16 /Columns 3 >> >>",
    "<< /Filter /LZWDecode >>",
    "<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>",
    "<< /Filter /LZWDecode /DecodeParms << /Predictor 11 /Colors 2 /BitsPerComponent 8 /Columns 7 >> >>",
    "<< /Filter /RunLengthDecode >>",
    "<< /Filter /ASCII85Decode >>",
    "<< /Filter /ASCIIHexDecode >>",
    "<< /Filter [ /ASCIIHexDecode /FlateDecode ] >>",
    "<< /Filter [ /ASCII85Decode /LZWDecode /RunLengthDecode ] /DecodeParms [ null << /EarlyChange 0 >> ] >>",
    "<< /Filter [ /AHx /Fl ] /DP [ null << /Predictor 10 /Columns 1 >> ] >>",
    "<< /Filter [ /RL /A85 /Fl /DCTDecode ] >>",
    "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 0 /BitsPerComponent 1 /Columns 0 >> >>",
    "<< /Filter /FlateDecode /DecodeParms << /Predictor 13 /Colors 70000 /BitsPerComponent 32 >> >>",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pictavo;
    // With no bytes there is no choice byte, so nothing is parsed or decoded.
    if (size < 1) return 0;
    // The modulo keeps any first byte inside the sixteen entries: byte 35 gives 35 % 16 = 3, the
    // Flate dictionary with predictor 15, four 16-bit colours and three columns.
    const std::string_view dictionaryText = kDictionaries[data[0] % std::size(kDictionaries)];
    TPDFStructure store;
    // The dictionary is parsed from text, as a file carries it, into the same store that then
    // makes the stream; As yields null if the result is not a dictionary.
    auto* dictionary = As<TPDFDictionary>(store.ParseObject(dictionaryText));
    if (!dictionary) __builtin_trap(); // the table above is ours
    TPDFStream* stream = store.NewStream({}, false);
    stream->SetDictionary(dictionary);
    // Everything after the choice byte is the stream's still-encoded data; DecodedData runs it
    // through the chosen filters and parameters, and its result is dropped because only a crash or
    // sanitizer report matters here.
    stream->SetRawData(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    (void)stream->DecodedData();
    // The stream goes back through the store that made it before the run ends.
    store.ReleaseObject(stream);
    return 0;
}
