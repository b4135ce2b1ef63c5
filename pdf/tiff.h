// TIFF structure: the IFD chain and the page records built from it. Used by the TIFF import, the page
// count of image files and the Exif block of JPEG files.
#pragma once

#include "pdf/raster.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pictavo {

// Internal compression codes (0 = not supported).
enum TIFFCompression : std::uint8_t {
    kTiffUnsupported = 0,
    kTiffGroup4 = 1,
    kTiffNone = 2,
    kTiffLzw = 3,
    kTiffGroup3 = 4,
    kTiffGroup3TwoD = 5,
    kTiffPackBits = 6,
    kTiffJpeg = 7,
    kTiffDeflate = 8,
};

struct TTIFFPage {
    std::int32_t imageWidth = 0;
    std::int32_t imageLength = 0;
    std::uint8_t compression = kTiffUnsupported;
    std::uint8_t photometric = 0;
    std::int32_t photometricTag = -1; // tag 262 as written, -1 when absent
    std::int32_t xResolution = 0;     // rounded; per inch when the file says per centimetre
    std::int32_t yResolution = 0;
    std::int32_t rowsPerStrip = 0;
    bool blackIsZero = false;
    std::int32_t bitsPerSample = 0;
    std::int32_t samplesPerPixel = 1;
    std::int32_t extraSamples = 0;
    std::int32_t orientation = 1;     // tag 274, recorded only: the import does not turn the picture
    std::int32_t predictor = 1;
    std::int32_t fillOrder = 0;
    bool tiled = false;
    std::int32_t tileWidth = 0;
    std::int32_t tileLength = 0;
    std::vector<std::string> strips; // strip or tile data in file order (JPEG strips made complete)
    std::vector<std::pair<std::size_t, std::size_t>> stripSpans; // where each is in the file: start and length
    bool stripsInFile = false; // strips left empty: their bytes are only where stripSpans says
    bool stripsCut = false;    // a strip of the picture is missing, outside the file or runs past its end
    bool fillBits = false;
    std::vector<std::int32_t> colorMap;
    bool separatePlanes = false;
    std::int32_t resolutionUnit = 2;
    bool bigEndian = false; // byte order of samples wider than 8 bits
    std::string iccProfile; // tag 34675, the profile the samples are in; empty when there is none
};

// Whether a page's stored data can go into a PDF as it is.
enum class TTiffStoredData : std::uint8_t {
    Sound,
    TooLarge, // the picture, or one strip or tile, has more pixels than kMaxImagePixels
    Strips,   // too many strips, or many tiny ones, to be images of their own
    Damaged,  // a strip is missing, outside the file, or does not decode to its rows
};
struct TTIFFPage;
// The check every import of stored strips makes before anything is added. `file`: the bytes the page's
// stripSpans point into. LZW, Deflate, PackBits and uncompressed strips are decoded (counting, never held)
// to see that each gives all its rows; Group 3/4 and JPEG strips are checked for their place only.
TTiffStoredData CheckStoredData(const TTIFFPage& page, std::string_view file);
// Whether every Group 3 or Group 4 strip of the page codes all its rows whole (FaxDataComplete); true for
// other compressions. `file` as for CheckStoredData, which the page is assumed to have passed.
bool FaxStripsComplete(const TTIFFPage& page, std::string_view file);
// The sizes to name in a refusal: the picture's, or the strip's or tile's when that alone is too large.
std::pair<std::int64_t, std::int64_t> TooLargeSize(const TTIFFPage& page);

class TPDFTIFF {
public:
    // Parses `file`; pageIndex -1 reads every page, n >= 0 only page n + 1 (the page count is then 1).
    void ReadTiff(std::string_view file, int pageIndex);
    // Reads only the page whose IFD is at `ifd` (an offset from DirectoryOffsets), as page 1: a caller taking
    // page after page of a long file need not walk the chain for each.
    void ReadTiffAt(std::string_view file, std::uint32_t ifd);
    // The number of IFDs in the chain (each followed once), without reading the pages.
    static int CountPages(std::string_view file);
    // Where the chain's IFDs are, in page order; empty when the file is not a TIFF file.
    static std::vector<std::uint32_t> DirectoryOffsets(std::string_view file);
    // Page number from 1; false when out of range.
    bool GetPage(int number, TTIFFPage& page) const;
    // The same page without a copy; nullptr when out of range.
    const TTIFFPage* Page(int number) const;
    // From now on pages are read without copying their strips (JPEG ones excepted), for a caller that needs
    // only the page's tags or takes the bytes from the file itself.
    void LeaveStripsInFile() { leaveStripsInFile_ = true; }
    // Copies the strips of every page read with them left in `file`.
    void CopyStrips(std::string_view file);

    // Decoding ways: the page's pixels into `raster` (extra samples dropped, samples wider than 8 bits cut
    // to their high byte, min-is-white gray turned into ordinary gray). False when the page cannot be
    // decoded.
    bool DecodeRawPage(int number); // uncompressed
    bool DecodeLzwPage(int number); // LZW
    bool DecodePage(int number);    // uncompressed, LZW, Deflate or PackBits
    // Set before decoding: an associated or unassociated alpha sample is laid over white into the colours,
    // as libtiff's RGBA reading does for the imaging layer.
    bool alphaOverWhite = false;

    bool valid = false;
    int pageCount = 0;
    std::vector<TTIFFPage> pages;
    std::uint32_t firstIfd = 0;
    std::vector<std::uint32_t> ifdPositions;
    bool badJpegTags = false;
    TPDFRaster raster; // working raster of the decoding ways
    // 16-bit grey, RGB or CMYK pages also as their full samples (alpha over white when asked for), which the
    // import keeps; empty for every other page.
    TPDFPicture deep;

private:
    bool ReadPage(std::string_view file, std::uint32_t ifd, TTIFFPage& page);
    // Header and IFD chain; false when the file is not a TIFF file. Stops after `maxPages` IFDs.
    bool WalkChain(std::string_view file, std::size_t maxPages);
    bool bigEndian_ = false;
    bool leaveStripsInFile_ = false;
};

} // namespace pictavo
