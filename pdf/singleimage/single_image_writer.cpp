/*
 * Builds a PDF in which each page shows one picture scaled to the paper. The TSIPDF object classes
 * each write their own PDF text, and a dictionary or array owns its members unless they were added
 * as shared. StartPDFFile must come first: it creates the write context with the catalog, one
 * shared resources dictionary and an optional disk spool. Each Add call returns false without that
 * context, and each builds an image stream that AddImagePage registers with a content stream and a
 * page. FinishPDFFile or FinishPrivatePDFFile then takes the context away and writes every object,
 * the cross-reference table and the trailer.
 */
#include "pdf/singleimage/single_image_writer.h"

#include "pdf/spool.h"

#include "pdf/output_file.h"

#include "pdf/environment.h"
#include "pdf/filters.h"
#include "pdf/image_import.h"
#include "pdf/singleimage/g4_encoder.h"
#include "pdf/singleimage/jbig2_encoder.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace pictavo {

namespace {

// Uses at most 15 significant digits, so binary noise disappears: 0.1 + 0.2 prints as "0.3", and
// 612.0 as "612".
std::string NumberText(double value) {
    // Negative zero and values with no text of their own still make a valid number.
    if (!std::isfinite(value) || value == 0) return "0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

// Small factories that return owned objects, so that building a dictionary or array takes one call
// per entry.
std::unique_ptr<TSIPDFObject> Name(std::string bytes) {
    return std::make_unique<TSIPDFNameObject>(std::move(bytes));
}
std::unique_ptr<TSIPDFObject> Number(double value) {
    return std::make_unique<TSIPDFNumericObject>(value);
}
std::unique_ptr<TSIPDFObject> Boolean(bool value) {
    return std::make_unique<TSIPDFBooleanObject>(value);
}
// Copies the target's ObjectNumber at generation 0, so the target must already have its number
// when the reference is made.
std::unique_ptr<TSIPDFObject> Ref(const TSIPDFObject& target) {
    return std::make_unique<TSIPDFRefObject>(target.ObjectNumber, 0);
}
std::unique_ptr<TSIPDFObject> String(std::string bytes) {
    return std::make_unique<TSIPDFStringObject>(std::move(bytes));
}

// "yyyymmddhhmmss" of the local clock.
std::string LocalTimeStamp() {
    const LocalDateTime t = CurrentLocalDateTime();
    char buffer[32];
    // Each field is reduced modulo its width so the text stays 14 digits in a 32-byte buffer;
    // month 7 becomes "07".
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", t.year % 10000, t.month % 100,
                  t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return buffer;
}

} // namespace

// Writes an indirect reference such as "5 0 R".
void TSIPDFRefObject::WriteTo(std::string& out) {
    out += std::to_string(Number);
    out += ' ';
    out += std::to_string(Generation);
    out += " R";
}

void TSIPDFBooleanObject::WriteTo(std::string& out) {
    out += Value ? "true" : "false";
}

void TSIPDFNumericObject::WriteTo(std::string& out) {
    out += NumberText(Value);
}

// Parentheses and backslashes are escaped, so the string never needs balanced parentheses; named
// control characters use their escapes, and every other byte, non-ASCII included, is copied as it
// is.
void TSIPDFStringObject::WriteTo(std::string& out) {
    out += '(';
    for (char c : Bytes) {
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
            break;
        }
    }
    out += ')';
}

// Bytes outside the printable range 0x21 to 0x7E become #XX in upper-case hex, so a space is
// written as "#20".
void TSIPDFNameObject::WriteTo(std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '/';
    for (char c : Bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            out += '#';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
}

// Every item is followed by a space, so two numbers come out as "[1 2 ]".
void TSIPDFArrayObject::WriteTo(std::string& out) {
    out += '[';
    for (const Slot& slot : items_) {
        slot.object->WriteTo(out);
        out += ' ';
    }
    out += ']';
}

void TSIPDFArrayObject::Add(std::unique_ptr<TSIPDFObject> item) {
    // The raw pointer is taken before the move, because afterwards the unique_ptr is empty; the
    // slot keeps both the pointer it writes through and the owner.
    TSIPDFObject* raw = item.get();
    items_.push_back({raw, std::move(item)});
}

// The slot owns nothing here, so the caller must keep the item alive until the array is written.
void TSIPDFArrayObject::AddShared(TSIPDFObject* item) {
    item->Shared = true;
    items_.push_back({item, nullptr});
}

// Keys are written after '/' exactly as given, without the escaping that name objects get, so a
// key must already be a plain name.
void TSIPDFDictionaryObject::WriteTo(std::string& out) {
    out += "<< ";
    for (const Entry& entry : entries_) {
        out += '/';
        out += entry.key;
        out += ' ';
        entry.object->WriteTo(out);
        out += '\n';
    }
    out += ">>";
}

void TSIPDFDictionaryObject::Add(std::string key, std::unique_ptr<TSIPDFObject> value) {
    Insert(entries_.size(), std::move(key), std::move(value));
}

void TSIPDFDictionaryObject::AddShared(std::string key, TSIPDFObject* value) {
    value->Shared = true;
    entries_.push_back({std::move(key), value, nullptr});
}

// An index past the end is clamped to the size, so Insert then appends; AddImagePage uses index 0
// and 1 to put Type and Subtype first.
void TSIPDFDictionaryObject::Insert(std::size_t index, std::string key, std::unique_ptr<TSIPDFObject> value) {
    TSIPDFObject* raw = value.get();
    const auto position = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(index, entries_.size()));
    entries_.insert(position, Entry{std::move(key), raw, std::move(value)});
}

// A linear search that returns the first match in order, so a later duplicate key is never found;
// nullptr when the key is missing.
TSIPDFObject* TSIPDFDictionaryObject::Find(const std::string& key) const {
    for (const Entry& entry : entries_)
        if (entry.key == key) return entry.object;
    return nullptr;
}

TSIPDFStreamObject::TSIPDFStreamObject(std::string data) : Data(std::move(data)) {
    // The Length of 0 is only a placeholder; WriteHeadTo replaces it with the real size.
    Dictionary.Add("Length", Number(0));
}

void TSIPDFStreamObject::WriteHeadTo(std::string& out) {
    // Length is refreshed from Size() each time the head is written, so it matches whatever the
    // stream holds then, spooled or in memory.
    if (auto* length = dynamic_cast<TSIPDFNumericObject*>(Dictionary.Find("Length")))
        length->Value = static_cast<double>(Size());
    Dictionary.WriteTo(out);
    out += "\nstream\n";
}

void TSIPDFStreamObject::WriteTo(std::string& out) {
    WriteHeadTo(out);
    if (spool_) {
        // Unreadable spooled bytes leave the stream short; the file writer copies them itself and checks.
        ReadSpooled(0, spooledSize_, out);
    } else {
        out += Data;
    }
    out += "\nendstream";
}

// Refuses when there is no spool or the stream is already spooled. On success the bytes live only
// in the spool; the swap with an empty string frees their memory, which clear would keep.
bool TSIPDFStreamObject::SpoolData(const std::shared_ptr<TPDFSpool>& spool) {
    if (!spool || spool_ || !spool->Append(Data, spoolOffset_)) return false;
    spool_ = spool;
    spooledSize_ = Data.size();
    std::string().swap(Data);
    return true;
}

// Only a stream with no in-memory data may grow this way. The first piece fixes the offset, and
// every later piece must land right after the previous one in the same spool.
bool TSIPDFStreamObject::AppendSpooled(const std::shared_ptr<TPDFSpool>& spool, std::string_view bytes) {
    if (!spool || !Data.empty() || (spool_ && spool_ != spool)) return false;
    std::uint64_t at = 0;
    if (!spool->Append(bytes, at)) return false;
    // Pieces of one stream follow one another in the spool.
    if (spool_ && at != spoolOffset_ + spooledSize_) return false;
    if (!spool_) {
        spool_ = spool;
        spoolOffset_ = at;
    }
    spooledSize_ += bytes.size();
    return true;
}

bool TSIPDFStreamObject::ReadSpooled(std::uint64_t at, std::size_t length, std::string& out) const {
    // The bound is written as length > size - at so that at + length cannot overflow; with size
    // 10, at 8 and length 3, 3 > 2 is refused.
    if (!spool_ || at > spooledSize_ || length > spooledSize_ - at) return false;
    std::string chunk;
    if (!spool_->Read(spoolOffset_ + at, length, chunk)) return false;
    out += chunk;
    return true;
}

TSIPDFWriter::TSIPDFWriter() = default;
TSIPDFWriter::~TSIPDFWriter() = default;

// Any earlier context is replaced, together with its objects. The catalog is the first object
// registered, which is the object the trailer names as its root.
void TSIPDFWriter::StartPDFFile(const std::filesystem::path& path) {
    context_ = std::make_unique<TSIPDFWriteContext>();
    context_->path = path;
    // Finished pictures wait on disk, so that a file of many photos does not hold them all in memory
    // (without a temporary file they simply stay in memory).
    context_->spool = TPDFSpool::Create();

    auto catalog = std::make_unique<TSIPDFDictionaryObject>();
    catalog->Add("Type", Name("Catalog"));
    context_->catalog = context_->RegisterObject(std::move(catalog));

    auto resources = std::make_unique<TSIPDFDictionaryObject>();
    // Marked shared like objects given to AddShared: every page points at this one dictionary, and
    // AddImagePage adds each image to its XObject entry.
    resources->Shared = true;
    auto procSet = std::make_unique<TSIPDFArrayObject>();
    procSet->Add(Name("PDF"));
    procSet->Add(Name("ImageB"));
    resources->Add("ProcSet", std::move(procSet));
    resources->Add("XObject", std::make_unique<TSIPDFDictionaryObject>());
    context_->resources = context_->RegisterObject(std::move(resources));
}

namespace {
// 1-bit grey rows (1 white) coded as JBIG2, whose 1 is black (the filter gives it back as 0).
std::string EncodeGreyAsJbig2(const std::uint8_t* rows, int width, int height, std::size_t rowBytes) {
    // Every bit is flipped, padding bits at the row ends included; the JBIG2 coder reads only
    // `width` samples of each row, so the padding does not matter. The caller has already checked
    // that rows hold rowBytes * height bytes.
    std::vector<std::uint8_t> ink(rows, rows + rowBytes * static_cast<std::size_t>(height));
    for (std::uint8_t& byte : ink) byte = static_cast<std::uint8_t>(~byte);
    return EncodeJbig2(ink.data(), width, height, rowBytes);
}
} // namespace

bool TSIPDFWriter::AddPDFPage(const TSIRaster& raster) {
    if (!context_) return false;
    if (raster.width <= 0 || raster.height <= 0 || raster.rows.empty()) return false;
    if (PDFPaperWidth < 0 || PDFPaperHeight < 0) return false;
    const auto width = static_cast<std::size_t>(raster.width);
    const auto height = static_cast<std::size_t>(raster.height);

    std::unique_ptr<TSIPDFStreamObject> image;
    if (raster.bitsPerPixel == 1) {
        if (PDFCompression != pdcFaxG4 && PDFCompression != pdcJbig2 && PDFCompression != pdcSmallerBilevel)
            return false;
        const std::size_t rowBytes = (width + 7) / 8;
        // Comparing by division avoids overflowing rowBytes * height.
        if (raster.rows.size() / rowBytes < height) return false;
        std::string g4, jbig2;
        // pdcSmallerBilevel codes the picture both ways and keeps the smaller result.
        if (PDFCompression != pdcJbig2) {
            g4 = EncodeG4(raster.rows.data(), raster.width, raster.height, rowBytes);
            if (g4.empty()) return false;
        }
        if (PDFCompression != pdcFaxG4) {
            jbig2 = EncodeGreyAsJbig2(raster.rows.data(), raster.width, raster.height, rowBytes);
            if (jbig2.empty()) return false;
        }
        // Ties go to Group 4: with JBIG2 at 1200 bytes and Group 4 at 1500, JBIG2 is kept; at 1500
        // each, Group 4 is kept.
        if (!jbig2.empty() && (g4.empty() || jbig2.size() < g4.size())) {
            image = std::make_unique<TSIPDFStreamObject>(std::move(jbig2));
            image->Dictionary.Add("Filter", Name("JBIG2Decode"));
        } else {
            image = std::make_unique<TSIPDFStreamObject>(std::move(g4));
            auto parms = std::make_unique<TSIPDFDictionaryObject>();
            parms->Add("K", Number(-1));
            // EncodeG4 coded the raster's 1 (white in grey) as black runs, so BlackIs1 true makes
            // the filter give back the raster's own bits, and DeviceGray shows those 1s as white
            // again.
            parms->Add("BlackIs1", Boolean(true));
            parms->Add("Columns", Number(raster.width));
            parms->Add("Rows", Number(raster.height));
            parms->Add("EndOfLine", Boolean(false));
            parms->Add("Uncompressed", Boolean(true));
            parms->Add("EncodedByteAlign", Boolean(false));
            parms->Add("EndOfBlock", Boolean(false));
            image->Dictionary.Add("Filter", Name("CCITTFaxDecode"));
            image->Dictionary.Add("DecodeParms", std::move(parms));
        }
        image->Dictionary.Add("ColorSpace", Name("DeviceGray"));
        image->Dictionary.Add("BitsPerComponent", Number(1));
    } else if (raster.bitsPerPixel == 8 || raster.bitsPerPixel == 24) {
        // One byte per pixel for grey, three for colour.
        const std::size_t inStride = width * static_cast<std::size_t>(raster.bitsPerPixel / 8);
        // A picture whose samples alone pass the reach of the file's offsets could never be written.
        if (width * height > static_cast<std::size_t>(INT_MAX) / 3) return false;
        if (raster.rows.size() / inStride < height) return false;
        // Grey samples are repeated into all three channels; 24-bit pixels are read in reverse
        // byte order, so input bytes 10, 20, 30 come out as 30, 20, 10.
        auto rgbRows = [&](std::size_t from, std::size_t to, std::string& data) {
            data.resize((to - from) * width * 3);
            char* out = data.data();
            for (std::size_t y = from; y < to; ++y) {
                const std::uint8_t* in = raster.rows.data() + y * inStride;
                if (raster.bitsPerPixel == 8) {
                    for (std::size_t x = 0; x < width; ++x, out += 3)
                        out[0] = out[1] = out[2] = static_cast<char>(in[x]);
                } else {
                    for (std::size_t x = 0; x < width; ++x, in += 3, out += 3) {
                        out[0] = static_cast<char>(in[2]);
                        out[1] = static_cast<char>(in[1]);
                        out[2] = static_cast<char>(in[0]);
                    }
                }
            }
        };
        // Rows go to the spool a band at a time: the picture's RGB form is never held whole.
        image = std::make_unique<TSIPDFStreamObject>(std::string());
        // Each band holds about 4 MiB of RGB: width 1000 gives 4194304 / 3000 = 1398 rows, and a
        // width over 1398101 gives 0, which max raises to one row.
        const std::size_t band = std::max<std::size_t>(1, (std::size_t{1} << 22) / (width * 3));
        std::string data;
        for (std::size_t y = 0; context_->spool && y < height; y += band) {
            rgbRows(y, std::min(height, y + band), data);
            // A refused piece drops the partly spooled stream, and the check below then builds the
            // picture in memory.
            if (!image->AppendSpooled(context_->spool, data)) {
                image = std::make_unique<TSIPDFStreamObject>(std::string());
                break;
            }
        }
        // This also covers having no spool at all (the loop never ran) and a spooled size that
        // differs from width * height * 3.
        if (!image->IsSpooled() || image->Size() != width * height * 3) {
            rgbRows(0, height, data);
            image = std::make_unique<TSIPDFStreamObject>(std::move(data));
        }
        image->Dictionary.Add("ColorSpace", Name("DeviceRGB"));
        image->Dictionary.Add("BitsPerComponent", Number(8));
    } else {
        return false;
    }
    return AddImagePage(std::move(image), raster.width, raster.height);
}

bool TSIPDFWriter::AddPDFPicture(const TPDFPicture& picture, TPictureStorage storage) {
    if (!context_ || PDFPaperWidth < 0 || PDFPaperHeight < 0) return false;
    // A picture whose samples alone pass the reach of the file's offsets could never be written.
    if (picture.samples.size() > static_cast<std::size_t>(INT_MAX)) return false;
    TStoredPicture stored;
    // StorePicture chooses the data, filter and colour description; this method only turns its
    // result into the stream dictionary.
    if (!StorePicture(picture, storage, stored)) return false;
    auto image = std::make_unique<TSIPDFStreamObject>(std::move(stored.data));
    if (!stored.filter.empty()) image->Dictionary.Add("Filter", Name(stored.filter));
    if (stored.predictorColors) {
        auto parms = std::make_unique<TSIPDFDictionaryObject>();
        // Predictor 15 tells the decoder that each row begins with its own PNG filter type.
        parms->Add("Predictor", Number(15));
        parms->Add("Colors", Number(stored.predictorColors));
        parms->Add("BitsPerComponent", Number(stored.bitsPerComponent));
        parms->Add("Columns", Number(picture.width));
        image->Dictionary.Add("DecodeParms", std::move(parms));
    } else if (stored.ccitt) {
        auto parms = std::make_unique<TSIPDFDictionaryObject>();
        parms->Add("K", Number(-1));
        parms->Add("Columns", Number(picture.width));
        parms->Add("Rows", Number(picture.height));
        image->Dictionary.Add("DecodeParms", std::move(parms));
    }
    // For an indexed picture the components are counted from the palette base, because the ICC
    // profile describes the palette entries, not the indices.
    const int components = TPDFPicture::ComponentsOf(stored.indexed ? picture.paletteBase : picture.colour);
    std::unique_ptr<TSIPDFObject> space = Name(stored.deviceSpace);
    if (IccProfileFits(picture.iccProfile, components)) space = IccSpace(picture.iccProfile, stored.deviceSpace, components);
    // The indexed space wraps the base space, whether named or ICC-based, together with the
    // highest index and the palette bytes.
    if (stored.indexed) {
        auto indexed = std::make_unique<TSIPDFArrayObject>();
        indexed->Add(Name("Indexed"));
        indexed->Add(std::move(space));
        indexed->Add(Number(stored.highIndex));
        indexed->Add(String(stored.lookup));
        space = std::move(indexed);
    }
    image->Dictionary.Add("ColorSpace", std::move(space));
    if (IccProfileFits(picture.iccProfile, components)) AddProfileIntent(image->Dictionary, picture.iccProfile);
    image->Dictionary.Add("BitsPerComponent", Number(stored.bitsPerComponent));
    return AddImagePage(std::move(image), picture.width, picture.height);
}

bool TSIPDFWriter::AddPDFJpegPage(std::string jpeg) {
    if (!context_ || PDFPaperWidth < 0 || PDFPaperHeight < 0) return false;
    // Positive dimensions are taken as the sign that the JPEG header was read; the data itself is
    // written unchanged under DCTDecode.
    const TPDFJpegInfo info = ReadJpegInfo(jpeg);
    if (info.width <= 0 || info.height <= 0 || jpeg.size() > static_cast<std::size_t>(INT_MAX)) return false;
    auto image = std::make_unique<TSIPDFStreamObject>(std::move(jpeg));
    image->Dictionary.Add("Filter", Name("DCTDecode"));
    // One component is grey and four CMYK; any other count is written as RGB.
    const char* device = info.components == 1 ? "DeviceGray" : info.components == 4 ? "DeviceCMYK" : "DeviceRGB";
    if (IccProfileFits(info.iccProfile, info.components)) {
        image->Dictionary.Add("ColorSpace", IccSpace(info.iccProfile, device, info.components));
        AddProfileIntent(image->Dictionary, info.iccProfile);
    } else {
        image->Dictionary.Add("ColorSpace", Name(device));
    }
    if (info.components == 4) {
        // Adobe's CMYK JPEG holds its inks inverted, as the main library reads them too.
        auto decode = std::make_unique<TSIPDFArrayObject>();
        // Decode [1 0 1 0 1 0 1 0] turns each ink value v into 1 - v.
        for (int i = 0; i < 4; ++i) decode->Add(Number(1)), decode->Add(Number(0));
        image->Dictionary.Add("Decode", std::move(decode));
    }
    image->Dictionary.Add("BitsPerComponent", Number(8));
    return AddImagePage(std::move(image), info.width, info.height);
}

bool TSIPDFWriter::IccProfileFits(std::string_view profile, int components) {
    // An empty profile never fits; otherwise its component count must equal the image's.
    return !profile.empty() && IccProfileComponents(profile) == components;
}

// The intent the profile's maker chose (header byte 67) where PDF would otherwise take relative colorimetric,
// as the main library writes it: the page looks the same whichever writer made it.
void TSIPDFWriter::AddProfileIntent(TSIPDFDictionaryObject& image, std::string_view profile) {
    static constexpr const char* kIntents[] = {"Perceptual", "RelativeColorimetric", "Saturation",
                                               "AbsoluteColorimetric"};
    // Bytes 64 to 67 hold the intent as a 32-bit value; the first three must be zero, so only 0, 2
    // and 3 are written (1 is the default already). A value of 0, for example, adds /Intent
    // /Perceptual.
    if (profile.size() < 68) return;
    const auto intent = static_cast<unsigned char>(profile[67]);
    if (intent != 1 && intent < 4 && profile.substr(64, 3) == std::string_view("\0\0\0", 3))
        image.Add("Intent", Name(kIntents[intent]));
}

std::unique_ptr<TSIPDFObject> TSIPDFWriter::IccSpace(std::string_view profile, const std::string& device,
                                                     int components) {
    // Only reached from the Add methods, after they have checked that the context exists.
    TSIPDFWriteContext& context = *context_;
    // Profiles are keyed by their full bytes, so pages with the same profile share one stream; N
    // and Alternate come from the first call that stored it.
    auto found = context.profiles.find(std::string(profile));
    if (found == context.profiles.end()) {
        std::string packed;
        // FlateDecode is declared only when compression succeeded and produced bytes; otherwise
        // the profile is stored raw.
        const bool flate = FlateCompress(profile, packed) && !packed.empty();
        auto stream = std::make_unique<TSIPDFStreamObject>(flate ? std::move(packed) : std::string(profile));
        if (flate) stream->Dictionary.Add("Filter", Name("FlateDecode"));
        stream->Dictionary.Add("N", Number(components));
        stream->Dictionary.Add("Alternate", Name(device));
        found = context.profiles.emplace(std::string(profile), context.RegisterObject(std::move(stream))).first;
    }
    auto space = std::make_unique<TSIPDFArrayObject>();
    space->Add(Name("ICCBased"));
    space->Add(Ref(*found->second));
    return space;
}

bool TSIPDFWriter::AddImagePage(std::unique_ptr<TSIPDFStreamObject> image, int width, int height) {
    // A picture a pixel or two wide comes out 0 points at 72/96; it still gets a page, one point wide, so
    // that every picture has its page and the pages stay in step with the caller's list.
    const std::int32_t paperWidth = std::max<std::int32_t>(PDFPaperWidth, 1);
    const std::int32_t paperHeight = std::max<std::int32_t>(PDFPaperHeight, 1);
    image->Dictionary.Insert(0, "Type", Name("XObject"));
    image->Dictionary.Insert(1, "Subtype", Name("Image"));
    image->Dictionary.Add("Width", Number(width));
    image->Dictionary.Add("Height", Number(height));

    TSIPDFWriteContext& context = *context_;
    // A failed spool is not an error: the data simply stays in memory.
    image->SpoolData(context.spool);
    TSIPDFStreamObject* imageObject = context.RegisterObject(std::move(image));
    context.images.push_back(imageObject);
    // Names run lm1, lm2, and so on from the image count, so each is unique within the file.
    const std::string imageName = "lm" + std::to_string(context.images.size());

    // The whole picture fits the paper at its aspect ratio: paper 595 x 842 and picture 1000 x
    // 2000 give scale min(0.595, 0.421) = 0.421, drawn as 421 x 842.
    const double scale = std::min(static_cast<double>(paperWidth) / width,
                                  static_cast<double>(paperHeight) / height);
    double drawnWidth = std::trunc(width * scale);
    double drawnHeight = std::trunc(height * scale);
    if (drawnWidth == 0) drawnWidth = 1;
    if (drawnHeight == 0) drawnHeight = 1;
    // Drawn at the top left of the page.
    lastImageMatrix_ = {drawnWidth, 0, 0, drawnHeight, 0, paperHeight - drawnHeight};
    const std::string drawing = "q\n" + NumberText(drawnWidth) + " 0 0 " + NumberText(drawnHeight) + " 0 " +
                                NumberText(paperHeight - drawnHeight) + " cm\n/" + imageName + " Do\nQ";
    TSIPDFStreamObject* content = context.RegisterObject(std::make_unique<TSIPDFStreamObject>(drawing));
    context.contents.push_back(content);

    // StartPDFFile created the XObject entry as a dictionary, which makes this cast hold.
    static_cast<TSIPDFDictionaryObject*>(context.resources->Find("XObject"))
        ->Add(imageName, Ref(*imageObject));

    auto page = std::make_unique<TSIPDFDictionaryObject>();
    page->Add("Type", Name("Page"));
    // All pages share the one resources object, so it lists every image, while each content stream
    // draws only its own.
    page->Add("Resources", Ref(*context.resources));
    auto mediaBox = std::make_unique<TSIPDFArrayObject>();
    for (double value : {0.0, 0.0, static_cast<double>(paperWidth), static_cast<double>(paperHeight)})
        mediaBox->Add(Number(value));
    page->Add("MediaBox", std::move(mediaBox));
    page->Add("Contents", Ref(*content));
    context.pages.push_back(context.RegisterObject(std::move(page)));
    return true;
}

// WriteFile takes the context away, so a second Finish call returns false.
bool TSIPDFWriter::FinishPDFFile() {
    if (!context_) return false;
    TOutputFile file(context_->path);
    return WriteFile(file) && Committed(file);
}

std::unique_ptr<TOutputFile> TSIPDFWriter::FinishPrivatePDFFile() {
    if (!context_) return nullptr;
    auto file = std::make_unique<TOutputFile>(context_->path, true);
    if (!WriteFile(*file)) return nullptr;
    // Left open: the caller reads it back through the same descriptor (TOutputFile::ReadBack).
    file->Stream().flush();
    if (file->Stream().bad() || file->Error() != 0) {
        // When the stream failed without an errno, EIO is reported.
        writeErrno_ = file->Error() != 0 ? file->Error() : EIO;
        return nullptr;
    }
    return file;
}

bool TSIPDFWriter::Committed(TOutputFile& file) {
    if (file.Commit()) return true;
    writeErrno_ = file.Error() != 0 ? file.Error() : EIO;
    return false;
}

bool TSIPDFWriter::WriteFile(TOutputFile& file) {
    writeErrno_ = 0;
    // Whatever happens below, the file's objects go with it.
    const std::unique_ptr<TSIPDFWriteContext> owned = std::move(context_);
    TSIPDFWriteContext& context = *owned;

    // The page tree is registered only now, once every page exists, so Kids and Count are final
    // and each page can get its Parent.
    TSIPDFDictionaryObject* pages = context.RegisterObject(std::make_unique<TSIPDFDictionaryObject>());
    pages->Add("Type", Name("Pages"));
    auto kids = std::make_unique<TSIPDFArrayObject>();
    for (TSIPDFDictionaryObject* page : context.pages) {
        kids->Add(Ref(*page));
        page->Add("Parent", Ref(*pages));
    }
    pages->Add("Kids", std::move(kids));
    pages->Add("Count", Number(static_cast<double>(context.pages.size())));
    context.catalog->Add("Pages", Ref(*pages));

    auto info = std::make_unique<TSIPDFDictionaryObject>();
    const std::pair<const char*, const std::string*> fields[] = {
        {"Title", &PDFTitle},       {"Author", &PDFAuthor},   {"Subject", &PDFSubject},
        {"Keywords", &PDFKeywords}, {"Creator", &PDFCreator}, {"Producer", &PDFProducer},
    };
    for (const auto& [key, value] : fields)
        if (!value->empty()) info->Add(key, String(*value));
    info->Add("CreationDate", String("D:" + LocalTimeStamp()));
    // Only the number is kept, because the trailer names the Info dictionary by it.
    const std::int32_t infoNumber = context.RegisterObject(std::move(info))->ObjectNumber;

    bool written = false;
    {
        std::ostream& out = file.Stream();
        std::int64_t position = 0;
        auto emit = [&](const std::string& text) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            position += static_cast<std::int64_t>(text.size());
        };
        // Offsets are 32-bit numbers; a file reaching past them cannot be indexed.
        auto fits = [&] { return position <= INT32_MAX; };

        // The second line's bytes above 0x7F mark the file as binary.
        emit("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
        std::string text;
        bool ok = file.Error() == 0 && static_cast<bool>(out);
        for (const auto& object : context.objects) {
            if (!ok || !fits()) break;
            // The offset is recorded before the object header is written; the xref table reports
            // it.
            object->Offset = static_cast<std::int32_t>(position);
            text = std::to_string(object->ObjectNumber) + " 0 obj\n";
            auto* stream = dynamic_cast<TSIPDFStreamObject*>(object.get());
            // Spooled streams are copied a 4 MiB piece at a time, so no stream is ever held whole.
            // A read failure sets ok false, ends the copy and keeps the trailer from being
            // written.
            if (stream && stream->IsSpooled()) {
                // Copied from the spool a piece at a time.
                constexpr std::size_t kPiece = std::size_t{1} << 22;
                stream->WriteHeadTo(text);
                emit(text);
                for (std::size_t at = 0; ok && at < stream->Size(); at += kPiece) {
                    text.clear();
                    ok = stream->ReadSpooled(at, std::min(kPiece, stream->Size() - at), text);
                    if (ok) emit(text);
                }
                text = "\nendstream\nendobj\n";
            } else {
                object->WriteTo(text);
                text += "\nendobj\n";
            }
            emit(text);
            ok = ok && static_cast<bool>(out);
        }
        if (ok && fits()) {
            const std::int64_t xrefPosition = position;
            const std::size_t count = context.objects.size();
            // Entry 0 heads the free list with generation 65535. Every entry is exactly 20 bytes,
            // and the entries follow context.objects, so the n-th entry is read as object n.
            text = "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
            for (const auto& object : context.objects) {
                char entry[32];
                std::snprintf(entry, sizeof entry, "%010d 00000 n \n", static_cast<int>(object->Offset));
                text += entry;
            }
            text += "trailer\n<< /Size " + std::to_string(count + 1) + "\n/Root 1 0 R\n/Info " +
                    std::to_string(infoNumber) + " 0 R\n>>\nstartxref\n" + std::to_string(xrefPosition) +
                    "\n%%EOF\n";
            emit(text);
            out.flush();
            written = static_cast<bool>(out);
        }
        // The file's own errno comes first; failing that, EFBIG when the offsets passed INT32_MAX,
        // and otherwise EIO.
        if (!written) writeErrno_ = file.Error() != 0 ? file.Error() : fits() ? EIO : EFBIG;
    }
    return written;
}

} // namespace pictavo
