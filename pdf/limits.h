// Every limit the PDF library applies to outside input, in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pictavo {

// Dictionaries and arrays nested deeper than this are not parsed (the enclosing container ends there).
inline constexpr int kMaxObjectNesting = 500;

// Largest result of decoding one stream; a stream that would decode to more decodes to nothing.
inline constexpr std::size_t kMaxInflatedStreamBytes = std::size_t{1} << 30;

// Largest result of decoding one object or cross-reference stream while a file is loaded: real ones hold a
// few megabytes, and one that inflates further would hold its whole result in memory.
inline constexpr std::size_t kMaxLoaderStreamBytes = std::size_t{256} << 20;

// All the loader inflates for one file (object and cross-reference streams together); beyond it such streams
// decode to nothing, so many containers each under the stream limit still cannot exhaust memory.
inline constexpr std::size_t kMaxInflatedDocumentBytes = std::size_t{1} << 31;

// Largest picture, checked before any pixel buffer is allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

// Memory one picture may take while it is read: its declared size times what the reader keeps per pixel
// (a canvas and a frame counted apart), checked before anything is allocated. The pixel limit alone lets
// pictures of gigabytes through once a decoder keeps several bytes a pixel.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{512} << 20;

// "the picture is too large (W x H pixels, N MB)" when `bytes` for a W x H picture is over kMaxPictureBytes;
// empty otherwise.
inline std::string PictureBudgetProblem(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) {
    if (bytes <= kMaxPictureBytes) return {};
    return "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
           std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MB)";
}

// Scans of one JPEG file; real files have fewer than 20, and thousands keep a reader busy for minutes.
inline constexpr int kMaxJpegScans = 1000;

// Largest embedded colour profile read or embedded; real ones are under a few hundred kilobytes.
inline constexpr std::size_t kMaxIccProfileBytes = std::size_t{4} << 20;

// Top-level pictures (pages) of one HEIF or AVIF file; phones write a handful.
inline constexpr int kMaxHeifPictures = 1000;

// Items (pictures, their tiles and thumbnails, metadata) of one HEIF or AVIF file, counted from its item
// table before libheif parses it: libheif's parse grows faster than the count (20,000 took minutes), and past
// 20,000 it fails with a reason that misleads.
inline constexpr std::uint32_t kMaxHeifItems = 4096;

// Object numbers above this are not read from files (the writer's cross-reference table is sized by them).
inline constexpr std::int32_t kMaxObjectNumber = 8388607;

// Cross-reference sections followed through /Prev and /XRefStm, each at most once.
inline constexpr std::size_t kMaxXrefSections = 4096;

// IFDs of a TIFF file followed (each at most once); pages beyond are not counted. libtiff, which decodes the
// pages, follows no more directories than this either.
inline constexpr std::size_t kMaxTiffPages = std::size_t{1} << 20;

// Strips or tiles of one TIFF page that the PDF takes as images of their own (uncompressed and PackBits strips
// are joined into one image instead). Each costs an object in memory and in the file: a page cut into more,
// or into many strips of less than kMinKeptStripBytes decoded, is decoded and coded again.
inline constexpr std::size_t kMaxKeptStrips = 16384;
inline constexpr std::size_t kMinKeptStripBytes = 512;
inline constexpr std::size_t kFewKeptStrips = 64; // this many are kept whatever their size

// Pages nodes nested deeper than this are not followed (a loop or a hostile file).
inline constexpr int kMaxPageTreeDepth = 64;

// Objects whose loading needs another object (a /Length, an object stream) nest at most this deep.
inline constexpr int kMaxLoadNesting = 64;

} // namespace pictavo
