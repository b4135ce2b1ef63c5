// Pictures into a document: format detection, JPEG pass-through, raw samples from decoded rasters,
// PNG and GIF, and the record that drawing uses.
#pragma once

#include "pdf/objects.h"
#include "pdf/picture_storage.h"
#include "pdf/raster.h"
#include "pdf/tiff.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pictavo {

class TMappedFile;

class TPNGReader;

enum TPDFImageFormat : int {
    kImageUnknown = 0,
    kImageJpeg = 1,
    kImageBmp = 2,
    kImageTiff = 3,
    kImagePng = 4,
    kImageWmf = 5,
    kImageEmf = 6,
    kImageGif = 7,
};

// Options of an import. Negative: every sample the picture shows is inverted (through /Decode arrays and
// inverted palettes, strips and inline images included); a picture whose colour space has no such negative
// (CMYK, where inverting each ink is not the negative a reader shows) is refused instead.
constexpr int kImageOptionNegative = 1;
// Alpha samples, and the transparent entries or colour key of a PNG file, laid over white as the imaging
// layer does (by default alpha is left out and the colour samples shown as they are).
constexpr int kImageOptionAlphaOverWhite = 2;

// Magic-byte test; kImageUnknown when nothing matches.
int DetectImageFormat(std::string_view data);

struct TPDFJpegInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int components = 3;
    int densityUnit = -1; // -1: no JFIF segment
    std::int32_t xDensity = 0;
    std::int32_t yDensity = 0;
    int frame = 0;     // the frame header's marker (0xC0 baseline ... 0xCF), 0 when none was reached
    int precision = 0; // its bits per sample
    // The ICC profile of the APP2 "ICC_PROFILE" chunks, put together in their order; empty when there is none
    // or a chunk is missing.
    std::string iccProfile{};
};

// The number of colour components of an ICC profile's data colour space (1 grey, 3 RGB, 4 CMYK); 0 for any
// other space or for bytes that are not a profile.
int IccProfileComponents(std::string_view profile);

// Header scan up to the frame header. Width, height and components are set only for frames PDF readers
// decode with /DCTDecode: 8-bit baseline, extended or progressive Huffman (SOF0-SOF2) of 1, 3 or 4
// components; otherwise width and height stay 0.
TPDFJpegInfo ReadJpegInfo(std::string_view data);

// Whether the marker structure of the whole stream is complete: a frame, scans that give every component of
// the frame (and, in progressive data, every coefficient of each at least once), restart markers in their
// order, and the data ending in EOI (bytes after it are allowed). A stream cut short anywhere fails.
// Nothing is decoded: corrupt codes inside a scan go unseen.
bool JpegDataComplete(std::string_view data);

// Rows of `width` pixels of `colors` 8-bit samples as PNG predictor rows (/Predictor 15): each row's filter
// byte, then its differences, the filter chosen row by row as the one giving the smallest differences.
void PngPredict(std::string_view samples, int colors, std::int32_t width, std::int32_t height, std::string& out);

// prefix + 8 lowercase hexadecimal digits, from random bytes and the clock; under SOURCE_DATE_EPOCH from
// the count of names handed out since the last RestartResourceNames.
std::string NewResourceName(std::string_view prefix);
// Under SOURCE_DATE_EPOCH, names are counted from the start again: a conversion's files then have the same
// bytes whatever the process converted before (a batch, a shard of it, a single run). Call it only while
// no name is being made.
void RestartResourceNames();

// Pages (or 1 for single pictures) of an image file's bytes; 0 when it cannot be read.
int CountImagePages(std::string_view data);
// The same for a file, read through a mapping; 0 when it cannot be opened or read.
int CountImageFilePages(const std::filesystem::path& fileName);

// One imported picture and its XObject, an indirect object of the document.
class TPDFImage {
public:
    enum Kind : std::uint8_t { kJpeg = 1, kBitmap = 2, kTiff = 3, kPng = 4 };

    TPDFImage(TPDFStructure& store, std::string resourceName, int compress);

    // Detects the format and imports page `pageIndex` (from 0; only TIFF files have more than one); false
    // (and nothing usable) when the picture is refused.
    // `directory`: where that page's IFD is, when the caller knows it (0: found by walking the chain).
    // `source`: the mapped file `data` is the whole of; a TIFF page's single strip then stays there.
    // `options`: kImageOptionNegative or 0.
    bool LoadImage(std::string_view data, int options, int pageIndex = 0, std::uint32_t directory = 0,
                   const std::shared_ptr<const TMappedFile>& source = nullptr);
    // The JPEG bytes as they are, with /DCTDecode.
    void AddJpegImage(std::string_view data, const TPDFJpegInfo& info, bool keepResolution);
    // A decoded raster, stored as its picture (AddPicture); `page` is the TIFF page it came from, if any.
    bool AddBitmapImage(const TPDFRaster& raster, const TTIFFPage* page, bool grayHint);
    // A picture stored the way `storage` says (not JPEG): Group 4, Flate with the PNG predictor, or raw
    // samples; a palette as /Indexed, its profile as /ICCBased. False (nothing added) when it is malformed.
    bool AddPicture(const TPDFPicture& picture, TPictureStorage storage);
    void AddPngImage(const TPNGReader& reader, int options);
    // TIFF page `number` of the parser: dispatches to the ways below (false, and nothing added, on refusal).
    bool AddTiffPage(TPDFTIFF& tiff, int number);
    // Direct way: strips kept with their CCITT, LZW, Deflate or no compression.
    bool AddTiffStrips(const TPDFTIFF& tiff, int number);
    // PackBits strips or tile columns behind [ /FlateDecode /RunLengthDecode ].
    bool AddPackBitsPage(const TTIFFPage& page);
    // Strips that are complete JPEG streams: one pass-through XObject, or a form of strip images.
    bool AddJpegStripsPage(const TTIFFPage& page);
    // Sets the colour space of `image` (the picture's XObject when null) to /ICCBased on `profile` when the
    // profile's components are those of its device space, or of the base of its palette; the profile's stream
    // is shared by every picture of the document that has it. False (and nothing changed) when it does not fit.
    bool SetIccColorSpace(std::string_view profile, TPDFDictionary* image = nullptr);
    // normal: remove /Decode; else make the picture negative. False when the colour space does not allow it.
    bool InvertDecode(bool normal);

    TPDFStructure& store;
    std::string resourceName;
    std::uint8_t kind = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The size the page layout measures the picture by, when it differs from its pixels (0: its pixels).
    std::int32_t layoutWidth = 0;
    std::int32_t layoutHeight = 0;
    std::int32_t LayoutWidth() const { return layoutWidth > 0 ? layoutWidth : width; }
    std::int32_t LayoutHeight() const { return layoutHeight > 0 ? layoutHeight : height; }
    int compress = 0;
    // How decoded 1-bit pictures are coded.
    TBilevelCodec bilevel = TBilevelCodec::Group4;
    std::int32_t xResolution = 0;
    std::int32_t yResolution = 0;
    std::int32_t resolutionUnit = 0; // 0 unknown, 1 aspect only, 2 per inch, 3 per centimetre
    bool sixteenBit = false;
    // Drawn mirrored left-right (a photo's orientation tag carried into the drawing instead of the pixels).
    bool mirrored = false;
    TPDFDictionary* xobject = nullptr;
    TPDFIndRef* xobjectRef = nullptr;
    // The XObject is drawn for another identical picture too (see TPDFDocument::UnshareImage).
    bool shared = false;

    // For PDF/A: LZW data is not kept but coded again with Flate.
    bool archival = false;
    // Imported as its negative (kImageOptionNegative).
    bool negative = false;
    // kImageOptionAlphaOverWhite.
    bool alphaOverWhite = false;
    // Why LoadImage refused a picture it recognised, in words for a user ("the picture is too large (W x H
    // pixels)", "the picture data is damaged"); empty when it was imported or not recognised.
    std::string problem;
    // A colour profile of the picture that the colour engine refused was left out (see SetIccProfileCheck).
    bool profileDropped = false;

private:
    void MakeIndirect(TPDFStream* stream);
    std::shared_ptr<const TMappedFile> source_; // while LoadImage runs
    std::string_view sourceBytes_;
};

} // namespace pictavo
