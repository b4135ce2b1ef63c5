/*
 * Tests the stream decoders from pdf/filters.h (Flate, predictors, run length, ASCII85, ASCIIHex
 * and LZW) against data made by zlib or by encoders written here. Each decoder takes its input, an
 * output string and an output limit and returns Ok, Damaged or TooLarge. The tests expect out to
 * hold the whole output on Ok, the bytes decoded before the fault on Damaged, and nothing on
 * TooLarge. UndoPredictor rewrites its buffer in place from FilterParams instead. PngFilter,
 * PackSamples, ASCII85Encode and LzwEncode with BitWriter build the inputs, and kNoLimit keeps the
 * limit out of play.
 */
#include "pdf/filters.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace pictavo {
namespace {

// 1 GiB, far above any output these tests produce, so the limit never triggers.
constexpr std::size_t kNoLimit = std::size_t{1} << 30;

// Values above 127 wrap into char, so 0xFE gives the byte 254.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Runs, text and noise, the kinds of content every filter meets in real files.
std::string MixedData(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        switch (rng() % 3) {
        case 0:
            // A run of 1 to 300 copies of one random byte.
            s.append(rng() % 300 + 1, static_cast<char>(rng()));
            break;
        case 1:
            s += "The quick brown fox jumps over the lazy dog. ";
            break;
        default:
            for (unsigned n = rng() % 200; n > 0; --n) s.push_back(static_cast<char>(rng()));
            break;
        }
    }
    // Trimmed so the result is exactly `size` bytes.
    s.resize(size);
    return s;
}

// ---- Flate ----

TEST(FlateTest, RoundTripsThroughAZlibStream) {
    const std::string cases[] = {"", "x", std::string(5000, 'a'), RandomBytes(70000, 1),
                                 MixedData(1 << 20, 2)};
    for (const std::string& original : cases) {
        SCOPED_TRACE(original.size());
        std::string compressed;
        ASSERT_TRUE(FlateCompress(original, compressed));
        // Whatever we write must be readable by plain zlib.
        std::string viaZlib(original.size(), '\0');
        uLongf size = viaZlib.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(viaZlib.data()), &size,
                             reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
                  Z_OK);
        EXPECT_EQ(size, original.size());

        // Starting from "stale" shows the decoder replaces out rather than appending to it.
        std::string decoded = "stale";
        EXPECT_EQ(FlateDecompress(compressed, decoded, kNoLimit), DecodeStatus::Ok);
        EXPECT_EQ(decoded, original);
    }
}

TEST(FlateTest, IgnoresBytesAfterTheStream) {
    std::string compressed;
    ASSERT_TRUE(FlateCompress("payload", compressed));
    std::string out;
    // Bytes such as the stream's own end keyword may follow the compressed data and are ignored.
    EXPECT_EQ(FlateDecompress(compressed + "\r\nendstream", out, kNoLimit), DecodeStatus::Ok);
    EXPECT_EQ(out, "payload");
}

TEST(FlateTest, AcceptsDeflateWithoutZlibWrapper) {
    const std::string original = MixedData(20000, 3);
    z_stream zs{};
    // Negative window bits give raw deflate with no zlib header or checksum, which the decoder
    // must still read.
    ASSERT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is the worst case, so a single Z_FINISH call finishes the stream.
    std::string raw(deflateBound(&zs, original.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(original.data()));
    zs.avail_in = static_cast<uInt>(original.size());
    zs.next_out = reinterpret_cast<Bytef*>(raw.data());
    zs.avail_out = static_cast<uInt>(raw.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    raw.resize(zs.total_out);
    deflateEnd(&zs);

    std::string out;
    EXPECT_EQ(FlateDecompress(raw, out, kNoLimit), DecodeStatus::Ok);
    EXPECT_EQ(out, original);
}

TEST(FlateTest, StopsAsSoonAsTheOutputPassesTheLimit) {
    const std::string zeros(1 << 20, '\0');
    std::string compressed;
    ASSERT_TRUE(FlateCompress(zeros, compressed));

    std::string out = "stale";
    const auto start = std::chrono::steady_clock::now();
    // 1 MiB of zeros against a limit of 1000; the one-second bound checks the decoder stops early
    // rather than inflating everything first.
    EXPECT_EQ(FlateDecompress(compressed, out, 1000), DecodeStatus::TooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(out.empty());

    // A limit one below the true size fails while the exact size passes, so the limit includes its
    // own value.
    EXPECT_EQ(FlateDecompress(compressed, out, zeros.size() - 1), DecodeStatus::TooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(FlateDecompress(compressed, out, zeros.size()), DecodeStatus::Ok);
    EXPECT_EQ(out.size(), zeros.size());
}

TEST(FlateTest, BrokenStreamsAreDamaged) {
    std::string out;
    // Empty input has no stream at all and is damaged.
    EXPECT_EQ(FlateDecompress("", out, kNoLimit), DecodeStatus::Damaged);
    EXPECT_EQ(FlateDecompress("this is not compressed data at all", out, kNoLimit), DecodeStatus::Damaged);
    EXPECT_EQ(FlateDecompress(RandomBytes(4096, 4), out, kNoLimit), DecodeStatus::Damaged);

    const std::string original = MixedData(300000, 5);
    std::string compressed;
    ASSERT_TRUE(FlateCompress(original, compressed));

    // Cut short: what came before the cut is kept.
    EXPECT_EQ(FlateDecompress(std::string_view(compressed).substr(0, compressed.size() / 2), out, kNoLimit),
              DecodeStatus::Damaged);
    // The output kept from a half stream is a true prefix of the original.
    EXPECT_FALSE(out.empty());
    EXPECT_LT(out.size(), original.size());
    EXPECT_EQ(out, original.substr(0, out.size()));

    // Only the checksum missing.
    EXPECT_EQ(FlateDecompress(std::string_view(compressed).substr(0, compressed.size() - 4), out, kNoLimit),
              DecodeStatus::Damaged);

    std::string corrupt = compressed;
    // Inverting 40 bytes from offset 100 on breaks the stream in its middle.
    for (std::size_t i = 100; i < 140; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    EXPECT_EQ(FlateDecompress(corrupt, out, kNoLimit), DecodeStatus::Damaged);
}

// ---- Predictors ----

// PNG filtering as an encoder does it, one filter type per row (cycling through `types`).
std::string PngFilter(const std::string& image, std::size_t rowBytes, std::size_t bpp,
                      const std::vector<int>& types) {
    std::string encoded;
    // The row above the first row is taken as all zero, as PNG does.
    std::string prev(rowBytes, '\0');
    // The last row may be shorter than rowBytes; substr then returns what is left.
    for (std::size_t r = 0; r * rowBytes < image.size(); ++r) {
        const std::string row = image.substr(r * rowBytes, rowBytes);
        const int type = types[r % types.size()];
        encoded.push_back(static_cast<char>(type));
        for (std::size_t i = 0; i < row.size(); ++i) {
            // a is the byte one pixel to the left, b the byte above and c the byte above-left,
            // each 0 beyond an edge.
            const int a = i >= bpp ? static_cast<unsigned char>(row[i - bpp]) : 0;
            const int b = static_cast<unsigned char>(prev[i]);
            const int c = i >= bpp ? static_cast<unsigned char>(prev[i - bpp]) : 0;
            int predicted = 0;
            if (type == 1) predicted = a;
            if (type == 2) predicted = b;
            // The average uses the full int sum, so 252 and 18 give 135, not a wrapped value.
            if (type == 3) predicted = (a + b) / 2;
            if (type == 4) {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to a before b, and to b before c.
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The char cast wraps the difference modulo 256.
            encoded.push_back(static_cast<char>(row[i] - predicted));
        }
        prev = row;
    }
    return encoded;
}

TEST(PredictorTest, PngRowsOfEveryFilterTypeDecode) {
    struct Layout {
        int colors, bpc, columns;
    };
    const Layout layouts[] = {{3, 8, 5}, {1, 8, 7}, {2, 16, 3}, {1, 1, 13}, {4, 2, 3}, {1, 4, 9}};
    const std::vector<int> typeSets[] = {{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4, 4, 3, 2, 1}};
    int predictor = 10;
    for (const Layout& layout : layouts) {
        // Rows are padded to whole bytes: one color at 1 bit and 13 columns gives 2 bytes.
        const std::size_t rowBytes = (layout.colors * layout.bpc * layout.columns + 7) / 8;
        // Bytes per pixel is at least 1 even below 8 bits a pixel: {2, 16} gives 4, {1, 1} gives
        // 1.
        const std::size_t bpp = std::max(1, (layout.colors * layout.bpc + 7) / 8);
        const std::string image = RandomBytes(rowBytes * 9, layout.colors * 100 + layout.bpc);
        for (const std::vector<int>& types : typeSets) {
            SCOPED_TRACE(testing::Message() << "colors " << layout.colors << " bpc " << layout.bpc << " type "
                                            << types[0] << (types.size() > 1 ? " mixed" : ""));
            std::string data = PngFilter(image, rowBytes, bpp, types);
            // Every PNG predictor value means "a filter type in front of each row".
            const FilterParams params{predictor, layout.colors, layout.bpc, layout.columns, 1};
            // Cycles through 10 to 15 over the 36 runs, so each PNG predictor value is used six
            // times.
            predictor = predictor == 15 ? 10 : predictor + 1;
            EXPECT_EQ(UndoPredictor(data, params), DecodeStatus::Ok);
            EXPECT_EQ(data, image);
        }
    }
}

TEST(PredictorTest, PngPaethAndAverageByHand) {
    // Row 1 makes Paeth pick b, a, c, a, and a on a tie with c; row 2 averages 252 and 18, more than a byte.
    std::string data = Bytes({0, 10, 20, 22, 20, 10, 4, 15, 249, 20, 0, 10, 3, 240, 0, 0, 0, 0});
    // Predictor 12, one 8-bit color, 5 columns, so each row is a type byte and 5 bytes. Row 2,
    // byte 1: a=0, b=10, c=0 makes p=10, nearest b, so 15+10=25; byte 2 adds a=25 to 249 and wraps
    // to 18. Row 3 starts with 240 + (0+25)/2 = 252.
    EXPECT_EQ(UndoPredictor(data, FilterParams{12, 1, 8, 5, 1}), DecodeStatus::Ok);
    EXPECT_EQ(data, Bytes({10, 20, 22, 20, 10, 25, 18, 40, 40, 50, 252, 135, 87, 63, 56}));
}

TEST(PredictorTest, PngDamageAndShortRows) {
    struct Case {
        std::string in;
        DecodeStatus status;
        std::string out;
    };
    // Rows are 3 bytes after a type byte, with type 1 (left) giving 1, 3, 6, and type 2 (up)
    // adding the row above byte by byte.
    const Case cases[] = {
        // Filter type 7 does not exist: the row before it survives.
        {Bytes({1, 1, 2, 3, 7, 9, 9, 9, 0, 1, 1, 1}), DecodeStatus::Damaged, Bytes({1, 3, 6})},
        // The last row is cut short and decoded as far as it goes.
        {Bytes({1, 1, 2, 3, 2, 1, 1}), DecodeStatus::Ok, Bytes({1, 3, 6, 2, 4})},
        {Bytes({0, 1, 2, 3, 2}), DecodeStatus::Ok, Bytes({1, 2, 3})},
        {"", DecodeStatus::Ok, ""},
    };
    for (const Case& c : cases) {
        std::string data = c.in;
        EXPECT_EQ(UndoPredictor(data, FilterParams{15, 1, 8, 3, 1}), c.status);
        EXPECT_EQ(data, c.out);
    }
}

// Packs samples of `bpc` bits MSB first, each row starting on a byte.
std::string PackSamples(const std::vector<unsigned>& samples, int bpc, std::size_t perRow) {
    std::string out;
    // Each row starts a fresh accumulator, so rows begin on a byte.
    for (std::size_t start = 0; start < samples.size(); start += perRow) {
        unsigned acc = 0;
        int bits = 0;
        for (std::size_t s = start; s < start + perRow; ++s) {
            acc = (acc << bpc) | samples[s];
            bits += bpc;
            while (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<char>(acc >> bits));
            }
        }
        // A partial last byte is padded with zero bits on the right.
        if (bits > 0) out.push_back(static_cast<char>(acc << (8 - bits)));
    }
    return out;
}

TEST(PredictorTest, TiffDifferencesAreSummedPerComponent) {
    struct Layout {
        int colors, bpc, columns;
    };
    const Layout layouts[] = {{3, 8, 7}, {1, 16, 5}, {2, 16, 4}, {1, 1, 13}, {3, 2, 5}, {1, 4, 3}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "colors " << layout.colors << " bpc " << layout.bpc);
        const std::size_t perRow = static_cast<std::size_t>(layout.colors * layout.columns);
        // Differences are taken modulo 2^bpc: 256 for 8-bit samples.
        const unsigned modulus = 1u << layout.bpc;
        std::mt19937 rng(layout.bpc);
        std::vector<unsigned> samples(perRow * 4);
        for (unsigned& s : samples) s = rng() % modulus;
        std::vector<unsigned> differences = samples;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The first sample of each component in a row is kept; every later one becomes its
            // difference from the sample `colors` places before.
            if (i % perRow >= static_cast<std::size_t>(layout.colors)) {
                // The unsigned wrap is undone by the modulus, which divides 2^32 for every bpc
                // here.
                differences[i] = (samples[i] - samples[i - layout.colors]) % modulus;
            }
        }
        std::string data = PackSamples(differences, layout.bpc, perRow);
        EXPECT_EQ(UndoPredictor(data, FilterParams{2, layout.colors, layout.bpc, layout.columns, 1}),
                  DecodeStatus::Ok);
        EXPECT_EQ(data, PackSamples(samples, layout.bpc, perRow));
    }
}

TEST(PredictorTest, TiffByHand) {
    struct Case {
        FilterParams params;
        std::string in, out;
    };
    const Case cases[] = {
        // 16-bit samples carry from the low byte into the high byte.
        {{2, 1, 16, 2, 1}, Bytes({0x00, 0xFF, 0x00, 0x01}), Bytes({0x00, 0xFF, 0x01, 0x00})},
        // A lone high byte at the end has no sample to add to.
        {{2, 1, 16, 3, 1}, Bytes({0, 1, 1, 2, 7}), Bytes({0, 1, 1, 3, 7})},
        // Rows restart; the short last row is summed as far as it goes.
        {{2, 1, 8, 3, 1}, Bytes({1, 1, 1, 5, 1, 1, 9, 1}), Bytes({1, 2, 3, 5, 6, 7, 9, 10})},
        // The padding bits at the end of a 1-bit row stay as they were.
        {{2, 1, 1, 3, 1}, Bytes({0b1010'1111, 0b0110'0000}), Bytes({0b1100'1111, 0b0100'0000})},
    };
    for (const Case& c : cases) {
        std::string data = c.in;
        EXPECT_EQ(UndoPredictor(data, c.params), DecodeStatus::Ok);
        EXPECT_EQ(data, c.out);
    }
}

TEST(PredictorTest, OddParameters) {
    struct Case {
        FilterParams params;
        std::string in;
        DecodeStatus status;
        std::string out;
    };
    const std::string up = Bytes({2, 5, 2, 7});
    const Case cases[] = {
        {{1, 1, 8, 1, 1}, up, DecodeStatus::Ok, up},
        {{-4, 1, 8, 1, 1}, up, DecodeStatus::Ok, up},
        // Columns, colors and bits that make no sense fall back to 1, 1 and 8.
        {{12, 1, 8, -5, 1}, up, DecodeStatus::Ok, Bytes({5, 12})},
        {{12, 0, 8, 2, 1}, Bytes({1, 5, 3}), DecodeStatus::Ok, Bytes({5, 8})},
        {{12, 1, 3, 2, 1}, Bytes({1, 5, 3}), DecodeStatus::Ok, Bytes({5, 8})},
        {{2, -1, 0, 2, 1}, Bytes({5, 3}), DecodeStatus::Ok, Bytes({5, 8})},
        // Rows too long to be real, and predictors that do not exist, leave the data alone.
        {{12, INT_MAX, 16, INT_MAX, 1}, up, DecodeStatus::Damaged, up},
        {{2, 4, 8, 1 << 30, 1}, up, DecodeStatus::Damaged, up},
        {{5, 1, 8, 1, 1}, up, DecodeStatus::Damaged, up},
        {{16, 1, 8, 1, 1}, up, DecodeStatus::Damaged, up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "predictor " << c.params.predictor << " colors " << c.params.colors << " bpc "
                     << c.params.bitsPerComponent << " columns " << c.params.columns);
        std::string data = c.in;
        EXPECT_EQ(UndoPredictor(data, c.params), c.status);
        EXPECT_EQ(data, c.out);
    }
}

// ---- Run length, ASCII85, ASCIIHex ----

struct TextCase {
    std::string in;
    DecodeStatus status;
    std::string out;
};

// out starts as "stale", so each expected output also shows the decoder replaced it, even when it
// fails.
void ExpectDecodes(DecodeStatus (*decode)(std::string_view, std::string&, std::size_t),
                   const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        std::string out = "stale";
        EXPECT_EQ(decode(c.in, out, kNoLimit), c.status);
        EXPECT_EQ(out, c.out);
    }
}

TEST(RunLengthTest, Decodes) {
    ExpectDecodes(RunLengthDecode,
                  {
                      {Bytes({2, 'a', 'b', 'c', 0xFE, 'x', 128}), DecodeStatus::Ok, "abcxxx"},
                      {Bytes({0, 'a', 128, 0, 'b'}), DecodeStatus::Ok, "a"},
                      {Bytes({0, 'a', 0x81, 'z'}), DecodeStatus::Ok, "a" + std::string(128, 'z')},
                      {Bytes({127}) + std::string(128, 'q'), DecodeStatus::Ok, std::string(128, 'q')},
                      {"", DecodeStatus::Ok, ""},
                      // Input ending inside a run.
                      {Bytes({0, 'a', 4, 'b', 'c'}), DecodeStatus::Damaged, "abc"},
                      {Bytes({0, 'a', 0xFF}), DecodeStatus::Damaged, "a"},
                  });
}

TEST(RunLengthTest, BoundsTheOutput) {
    // Two 128-byte runs make 256 bytes, so a limit of 255 fails and 256 passes.
    const std::string in = Bytes({0x81, 'a', 0x81, 'b', 128});
    std::string out;
    EXPECT_EQ(RunLengthDecode(in, out, 255), DecodeStatus::TooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(RunLengthDecode(in, out, 256), DecodeStatus::Ok);
    EXPECT_EQ(out, std::string(128, 'a') + std::string(128, 'b'));
}

TEST(ASCII85Test, Decodes) {
    const std::string man = "Man ";
    // The decoder skips whitespace and an optional leading "<~", expands z to four zero bytes,
    // turns a final group of n+1 characters into n bytes, and stops at "~" even without ">". A
    // character outside the alphabet, z inside a group, a group worth more than 32 bits and a
    // final lone character are damaged.
    ExpectDecodes(ASCII85Decode, {
                                     {"9jqo^", DecodeStatus::Ok, man},
                                     {"<~9jqo^~>", DecodeStatus::Ok, man},
                                     {" 9j q\no^\r\t~>", DecodeStatus::Ok, man},
                                     {"9jqo^z9jqo^~>", DecodeStatus::Ok, man + std::string(4, '\0') + man},
                                     {"s8W-!~>", DecodeStatus::Ok, "\xFF\xFF\xFF\xFF"},
                                     {"9jqo^Bla~>", DecodeStatus::Ok, "Man is"},
                                     {"9jqo~>", DecodeStatus::Ok, "Man"},
                                     {"9jn~>", DecodeStatus::Ok, "Ma"},
                                     {"9`~>", DecodeStatus::Ok, "M"},
                                     {"9jqo^~", DecodeStatus::Ok, man},
                                     {"9jqo^~>9jqo^", DecodeStatus::Ok, man},
                                     {"~>", DecodeStatus::Ok, ""},
                                     {"9jqo^9j{o^~>", DecodeStatus::Damaged, man},
                                     {"9jqo^9z~>", DecodeStatus::Damaged, man},
                                     {"9jqo^uuuuu~>", DecodeStatus::Damaged, man},
                                     {"9jqo^9~>", DecodeStatus::Damaged, man},
                                 });
}

std::string ASCII85Encode(const std::string& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        // The last group may hold 1 to 3 bytes; it is padded with zeros before conversion.
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            value = value << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
        }
        // Only a full group of four zero bytes becomes z; a shorter zero group still gets digits.
        if (n == 4 && value == 0) {
            out += 'z';
            continue;
        }
        char digits[5];
        // Base-85 digits, most significant first, offset from '!'.
        for (int k = 4; k >= 0; --k, value /= 85) digits[k] = static_cast<char>('!' + value % 85);
        // A group of n bytes keeps n + 1 digits: one byte gives two.
        out.append(digits, n + 1);
    }
    return out + "~>";
}

TEST(ASCII85Test, RoundTripsEveryLength) {
    // Sizes 0 to 39 cover every remainder modulo 4 many times over.
    for (std::size_t size = 0; size < 40; ++size) {
        std::string data = RandomBytes(size, static_cast<unsigned>(size));
        // Above 8 bytes, bytes 4 to 7 become zero so the encoding contains a z.
        if (size > 8) data.replace(4, 4, 4, '\0');
        const std::string encoded = ASCII85Encode(data);
        SCOPED_TRACE(encoded);
        std::string out;
        EXPECT_EQ(ASCII85Decode(encoded, out, kNoLimit), DecodeStatus::Ok);
        EXPECT_EQ(out, data);
    }
}

TEST(ASCII85Test, BoundsTheOutput) {
    std::string out;
    // Three z groups and one full group decode to 16 bytes, one over the limit of 15.
    EXPECT_EQ(ASCII85Decode("zzz9jqo^~>", out, 15), DecodeStatus::TooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ASCII85Decode("zzz9jqo^~>", out, 16), DecodeStatus::Ok);
    EXPECT_EQ(out.size(), 16u);
}

TEST(ASCIIHexTest, Decodes) {
    ExpectDecodes(ASCIIHexDecode, {
                                      {"48 65 6C6c6F>", DecodeStatus::Ok, "Hello"},
                                      {"\n41\t42\r\f>", DecodeStatus::Ok, "AB"},
                                      {"414>", DecodeStatus::Ok, "A@"},
                                      {"41 4", DecodeStatus::Ok, "A@"},
                                      {"4142>4344", DecodeStatus::Ok, "AB"},
                                      {">", DecodeStatus::Ok, ""},
                                      {"41G2>", DecodeStatus::Damaged, "A"},
                                      {"4142~", DecodeStatus::Damaged, "AB"},
                                  });
    std::string out;
    // Three bytes against a limit of 2.
    EXPECT_EQ(ASCIIHexDecode("414243>", out, 2), DecodeStatus::TooLarge);
    EXPECT_TRUE(out.empty());
}

// ---- LZW ----

class BitWriter {
public:
    void Put(unsigned code, int width) {
        // Codes are appended MSB first after the pending bits.
        acc_ = acc_ << width | code;
        bits_ += width;
        while (bits_ >= 8) {
            bits_ -= 8;
            out_.push_back(static_cast<char>(acc_ >> bits_));
        }
        // Only the bits not yet written remain, at most 7, so acc stays under 20 bits even with
        // 12-bit codes.
        acc_ &= (1u << bits_) - 1;
    }
    std::string Finish() {
        // A partial last byte is padded with zero bits.
        if (bits_ > 0) out_.push_back(static_cast<char>(acc_ << (8 - bits_)));
        return out_;
    }

private:
    std::uint32_t acc_ = 0;
    int bits_ = 0;
    std::string out_;
};

int WidthFor(int largestCode) {
    // 9 bits up to code 511, 10 up to 1023, 11 up to 2047 and 12 after.
    return largestCode < 512 ? 9 : largestCode < 1024 ? 10 : largestCode < 2048 ? 11 : 12;
}

std::string CodesAt9Bits(std::initializer_list<unsigned> codes) {
    BitWriter w;
    for (unsigned code : codes) w.Put(code, 9);
    return w.Finish();
}

// The decoder defines each entry one code after the encoder does, so the largest code it can meet
// next is one below the encoder's next free entry (plus one with early change).
std::string LzwEncode(std::string_view data, int earlyChange, bool clearWhenFull = true) {
    BitWriter w;
    std::unordered_map<std::uint32_t, int> table;
    // 256 clears and 257 ends the data, so the first free entry is 258.
    int next = 258;
    // The stream opens with a clear code, as the decoder must accept.
    w.Put(256, WidthFor(next - 1 + earlyChange));
    int current = -1;
    for (const char ch : data) {
        const auto byte = static_cast<unsigned char>(ch);
        if (current < 0) {
            current = byte;
            continue;
        }
        // The current code shifted by 8 plus the next byte is unique, since codes stay below 4096.
        const std::uint32_t key = static_cast<std::uint32_t>(current) << 8 | byte;
        if (const auto found = table.find(key); found != table.end()) {
            current = found->second;
            continue;
        }
        w.Put(current, WidthFor(next - 1 + earlyChange));
        // Once full the table stops growing; without clearWhenFull the rest is coded with the
        // existing entries at 12 bits.
        if (next < 4096) table[key] = next++;
        // The clear code is sent at the width of a full table, before the width drops back to 9.
        if (clearWhenFull && next == 4096) {
            w.Put(256, WidthFor(next - 1 + earlyChange));
            table.clear();
            next = 258;
        }
        current = byte;
    }
    if (current >= 0) w.Put(current, WidthFor(next - 1 + earlyChange));
    // The decoder has by now defined the entry for the last code as well.
    w.Put(257, WidthFor(next + earlyChange));
    return w.Finish();
}

TEST(LZWTest, DecodesTheReferenceExample) {
    const std::string encoded = Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});
    EXPECT_EQ(LzwEncode("-----A---B", 1), encoded); // keeps the test encoder honest
    std::string out;
    // Early change 1 widens codes one entry sooner, matching the encoder call above.
    EXPECT_EQ(LZWDecode(encoded, out, 1, kNoLimit), DecodeStatus::Ok);
    EXPECT_EQ(out, "-----A---B");
}

TEST(LZWTest, HandWrittenCodes) {
    struct Case {
        std::string in;
        DecodeStatus status;
        std::string out;
    };
    const Case cases[] = {
        // 258 arrives while it is being defined: "a" plus its own first byte.
        {CodesAt9Bits({256, 'a', 258, 259, 257}), DecodeStatus::Ok, "aaaaaa"},
        {CodesAt9Bits({'A', 'B', 258, 257}), DecodeStatus::Ok, "ABAB"},
        // After a clear, 258 is defined afresh rather than read from the old table.
        {CodesAt9Bits({256, 'A', 'B', 256, 'C', 258}), DecodeStatus::Ok, "ABCCC"},
        {CodesAt9Bits({256, 'A', 'B'}), DecodeStatus::Ok, "AB"},
        {CodesAt9Bits({256, 'a', 'b', 257, 'c'}), DecodeStatus::Ok, "ab"},
        {"", DecodeStatus::Ok, ""},
        {CodesAt9Bits({256, 'a', 'b', 300, 'c'}), DecodeStatus::Damaged, "ab"},
        {CodesAt9Bits({256, 'a', 256, 258}), DecodeStatus::Damaged, "a"},
        {CodesAt9Bits({256, 258}), DecodeStatus::Damaged, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::string out = "stale";
        EXPECT_EQ(LZWDecode(c.in, out, 1, kNoLimit), c.status);
        EXPECT_EQ(out, c.out);
    }
}

// Each input is tried with both early-change settings and with and without clears when full.
TEST(LZWTest, RoundTripsThroughEveryCodeWidth) {
    // Few symbols in long runs fill the table many times over and hit the KwKwK case often.
    std::mt19937 rng(7);
    std::string repetitive;
    while (repetitive.size() < 400000) repetitive.append(rng() % 40 + 1, static_cast<char>('a' + rng() % 4));
    const std::string inputs[] = {"", "x", std::string(100000, 'a'), repetitive, MixedData(300000, 8)};
    for (const std::string& data : inputs) {
        for (const int early : {0, 1}) {
            for (const bool clearWhenFull : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << data.size() << " bytes, early " << early << ", clear " << clearWhenFull);
                const std::string encoded = LzwEncode(data, early, clearWhenFull);
                std::string out;
                EXPECT_EQ(LZWDecode(encoded, out, early, kNoLimit), DecodeStatus::Ok);
                EXPECT_EQ(out, data);
                // Inputs above 10000 bytes pass width boundaries, where the two schedules
                // disagree.
                if (data.size() > 10000) {
                    // Reading with the other width schedule must go wrong, or early change did nothing.
                    LZWDecode(encoded, out, 1 - early, kNoLimit);
                    EXPECT_NE(out, data);
                }
            }
        }
    }
}

TEST(LZWTest, BoundsTheOutput) {
    const std::string data = MixedData(100000, 9);
    const std::string encoded = LzwEncode(data, 1);
    std::string out;
    // The same rule as the other decoders: over the limit, out stays empty.
    EXPECT_EQ(LZWDecode(encoded, out, 1, 1000), DecodeStatus::TooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(LZWDecode(encoded, out, 1, data.size() - 1), DecodeStatus::TooLarge);
    EXPECT_TRUE(out.empty());
    // A limit equal to the output size is allowed.
    EXPECT_EQ(LZWDecode(encoded, out, 1, data.size()), DecodeStatus::Ok);
    EXPECT_EQ(out, data);
}

} // namespace
} // namespace pictavo
