/*
 * Names a picture file's format from its leading bytes, falling back on its extension.
 * DetectFileKind lowercases the extension and looks it up in kExtensions. BySignature then tries
 * fixed signatures in a set order, and the first match wins; the extension only decides whether a
 * TIFF-structured file counts as RAW or TIFF. When no signature matches, an extension listed in
 * kRefused gives a refusal name; otherwise the extension's type stands, which is Unknown when the
 * extension is not listed. EMF is recognised, yet it always carries a refusal name.
 */
#include "platform/imaging/file_kind_p.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace pictavo::imaging {

namespace {

using Type = TImagingFileType;
using namespace std::string_view_literals;

// Several extensions can name one type: "jpe" and "jif" both give JPEG. Only the whole extension
// matches, so "tif" does not match "tiff".
constexpr std::pair<std::string_view, Type> kExtensions[] = {
    {"tif", Type::TIFF},    {"tiff", Type::TIFF}, {"fax", Type::TIFF},  {"g3n", Type::TIFF},
    {"g3f", Type::TIFF},    {"xif", Type::TIFF},  {"gif", Type::GIF},   {"jpg", Type::JPEG},
    {"jpeg", Type::JPEG},   {"jpe", Type::JPEG},  {"jif", Type::JPEG},  {"pcx", Type::PCX},
    {"bmp", Type::BMP},     {"dib", Type::BMP},   {"rle", Type::BMP},   {"ico", Type::ICO},
    {"cur", Type::CUR},     {"png", Type::PNG},   {"dcm", Type::DICOM}, {"dic", Type::DICOM},
    {"dicom", Type::DICOM}, {"v2", Type::DICOM},  {"wmf", Type::WMF},   {"emf", Type::EMF},
    {"tga", Type::TGA},     {"targa", Type::TGA}, {"vda", Type::TGA},   {"icb", Type::TGA},
    {"vst", Type::TGA},     {"pix", Type::TGA},   {"pxm", Type::PNM},   {"ppm", Type::PNM},
    {"pgm", Type::PNM},     {"pbm", Type::PNM},   {"pnm", Type::PNM},   {"wbmp", Type::WBMP},
    {"jp2", Type::JP2},     {"j2k", Type::J2K},   {"jpc", Type::J2K},   {"j2c", Type::J2K},
    {"dcx", Type::DCX},     {"crw", Type::RAW},   {"cr2", Type::RAW},   {"nef", Type::RAW},
    {"raw", Type::RAW},     {"pef", Type::RAW},   {"raf", Type::RAW},   {"x3f", Type::RAW},
    {"bay", Type::RAW},     {"orf", Type::RAW},   {"srf", Type::RAW},   {"mrw", Type::RAW},
    {"dcr", Type::RAW},     {"sr2", Type::RAW},   {"dng", Type::RAW},   {"psd", Type::PSD},
    {"heic", Type::HEIF},   {"heif", Type::HEIF}, {"hif", Type::HEIF},  {"avif", Type::AVIF},
    {"webp", Type::WEBP},   {"jxl", Type::JXL},
};

// The imaging pack's own layer and vector formats: nothing on this system reads them.
constexpr std::pair<std::string_view, std::string_view> kRefused[] = {
    {"iev", "Vectorial objects"}, {"lyr", "Layers"}, {"all", "Layers and objects"}};

// "Scan.TIFF" gives "tiff", and a file with no extension gives "". Bytes pass through unsigned
// char so that std::tolower never gets a negative value.
std::string LowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// False when head is too short to hold signature at offset, so no check reads past the end.
bool At(std::string_view head, std::size_t offset, std::string_view signature) {
    return head.size() >= offset + signature.size() && head.substr(offset, signature.size()) == signature;
}

// Past the end it returns 0x100, which no byte equals, so checks on a short head fail instead of
// matching zeros.
unsigned Byte(std::string_view head, std::size_t offset) {
    return offset < head.size() ? static_cast<unsigned char>(head[offset]) : 0x100;
}

// "II" or "MM" byte order, followed by 42 ('*') or 43 ('+') in that order's endianness.
bool IsTiff(std::string_view head) {
    return At(head, 0, "II*\0"sv) || At(head, 0, "MM\0*"sv) || At(head, 0, "II+\0"sv) ||
           At(head, 0, "MM\0+"sv);
}

// Camera raw files with a mark of their own (TIFF-structured ones are told by their name below).
bool IsCameraRaw(std::string_view head) {
    // The last case, a TIFF header with "CR" at offset 8, is tested before IsTiff, so such files
    // are RAW whatever their name.
    return At(head, 0, "FUJIFILM"sv) || At(head, 0, "II\x1a\0\0\0HEAPCCDR"sv) || At(head, 0, "FOVb"sv) ||
           At(head, 0, "\0MRM"sv) || At(head, 0, "IIRO"sv) || At(head, 0, "IIRS"sv) ||
           At(head, 0, "MMOR"sv) || (At(head, 0, "II*\0"sv) && At(head, 8, "CR"sv));
}

bool IsPnm(std::string_view head) {
    // 'P', a digit from 1 to 7, then whitespace, as in "P6\n".
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
           std::isspace(static_cast<unsigned char>(head[2]));
}

bool IsPcx(std::string_view head) {
    const unsigned version = Byte(head, 1), bits = Byte(head, 3);
    // Byte 0 must be 0x0A; byte 1 must be 0 or from 2 to 5; byte 2 must be 1; byte 3 must be 1, 2,
    // 4 or 8.
    return Byte(head, 0) == 0x0A && (version == 0 || (version >= 2 && version <= 5)) && Byte(head, 2) == 1 &&
           (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// Icon directory: reserved 0, type 1 (icon) or 2 (cursor), at least one entry whose reserved byte is 0.
Type IconType(std::string_view head) {
    // 22 bytes cover a 6-byte header and one 16-byte entry. Bytes 0, 1 and 3 must be zero.
    if (head.size() < 22 || Byte(head, 0) != 0 || Byte(head, 1) != 0 || Byte(head, 3) != 0)
        return Type::Unknown;
    // Bytes 4 and 5 form a little-endian entry count, which must not be zero. Byte 9 is the first
    // entry's reserved byte.
    if (Byte(head, 4) + 256 * Byte(head, 5) == 0 || Byte(head, 9) != 0) return Type::Unknown;
    return Byte(head, 2) == 1 ? Type::ICO : Byte(head, 2) == 2 ? Type::CUR : Type::Unknown;
}

// An ISO media file ("ftyp" box first) whose brands name a HEIF still picture: AVIF when AV1 coded.
Type HeifType(std::string_view head) {
    if (!At(head, 4, "ftyp"sv)) return Type::Unknown;
    // The box size is big-endian and clamped to the head, so brands past what was read are not
    // examined.
    const std::size_t boxSize = std::min<std::size_t>(
        head.size(), std::size_t{Byte(head, 0)} << 24 | Byte(head, 1) << 16 | Byte(head, 2) << 8 | Byte(head, 3));
    bool heif = false;
    // The major brand at 8, then the compatible brands from 16 on.
    for (std::size_t at = 8; at + 4 <= boxSize; at += at == 8 ? 8 : 4) {
        const std::string_view brand = head.substr(at, 4);
        if (brand == "avif"sv || brand == "avis"sv) return Type::AVIF;
        for (std::string_view b : {"heic"sv, "heix"sv, "hevc"sv, "hevx"sv, "heim"sv, "heis"sv, "mif1"sv, "msf1"sv})
            if (brand == b) heif = true;
    }
    return heif ? Type::HEIF : Type::Unknown;
}

// Where signatures overlap, order decides. Camera raw marks come before the plain TIFF header, and
// the loosest tests (PNM, PCX, icon and the last WMF headers) come last.
Type BySignature(std::string_view head, Type byExtension) {
    if (At(head, 0, "\xFF\xD8\xFF"sv)) return Type::JPEG;
    if (At(head, 0, "\x89PNG\r\n\x1a\n"sv)) return Type::PNG;
    if (At(head, 0, "GIF87a"sv) || At(head, 0, "GIF89a"sv)) return Type::GIF;
    if (At(head, 0, "\0\0\0\x0cjP  \r\n\x87\n"sv)) return Type::JP2;
    if (At(head, 0, "\xFF\x4F\xFF\x51"sv)) return Type::J2K;
    if (At(head, 0, "8BPS"sv)) return Type::PSD;
    // Needs a head of at least 132 bytes; a shorter head falls back on the extension.
    if (At(head, 128, "DICM"sv)) return Type::DICOM;
    if (At(head, 0, "\xB1\x68\xDE\x3A"sv)) return Type::DCX;
    if (At(head, 0, "\xD7\xCD\xC6\x9A"sv)) return Type::WMF;
    if (At(head, 0, "\x01\0\0\0"sv) && At(head, 40, " EMF"sv)) return Type::EMF;
    if (At(head, 0, "RIFF"sv) && At(head, 8, "WEBP"sv)) return Type::WEBP;
    if (At(head, 0, "\xFF\x0A"sv) || At(head, 0, "\0\0\0\x0cJXL \r\n\x87\n"sv)) return Type::JXL;
    if (const Type heif = HeifType(head); heif != Type::Unknown) return heif;
    if (IsCameraRaw(head)) return Type::RAW;
    // A TIFF header whose extension maps to RAW, such as "nef" or "dng", gives RAW; any other
    // extension gives TIFF.
    if (IsTiff(head)) return byExtension == Type::RAW ? Type::RAW : Type::TIFF;
    if (At(head, 0, "BM"sv)) return Type::BMP;
    if (IsPnm(head)) return Type::PNM;
    if (IsPcx(head)) return Type::PCX;
    if (const Type icon = IconType(head); icon != Type::Unknown) return icon;
    if ((At(head, 0, "\x01\0\x09\0\0\x03"sv) || At(head, 0, "\x02\0\x09\0\0\x03"sv))) return Type::WMF;
    return Type::Unknown;
}

} // namespace

FileKind DetectFileKind(std::string_view head, const std::filesystem::path& file) {
    const std::string ext = LowerExtension(file);
    Type byExtension = Type::Unknown;
    for (const auto& [name, type] : kExtensions)
        if (name == ext) byExtension = type;

    FileKind kind;
    kind.type = BySignature(head, byExtension);
    // Refused extensions are consulted only when no signature matched, and the kind returns with
    // type still Unknown.
    if (kind.type == Type::Unknown) {
        for (const auto& [name, kindName] : kRefused)
            if (name == ext) {
                kind.refusedName = kindName;
                return kind;
            }
        kind.type = byExtension;
    }
    // EMF comes either from its signature or, when no signature matched, from its extension.
    // Either way the type is kept and a refusal name is added.
    if (kind.type == Type::EMF) kind.refusedName = FileTypeName(Type::EMF);
    return kind;
}

} // namespace pictavo::imaging
