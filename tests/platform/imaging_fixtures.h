// Pictures for the imaging tests, made at test time by ImageMagick, dcmtk and libtiff, or byte by byte.
#pragma once

#include "platform/imaging/imaging.h"
#include "support/test_support.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace pictavo::test {

// Runs a command line; throws with what it printed when it fails, which fails the test with that text.
void MustRun(const std::string& commandLine);
// ImageMagick's convert with these arguments (the caller quotes paths).
void Convert(const std::string& arguments);

// A 37x23 picture of 36 colours, 8 bits a sample: a red-to-blue ramp, a green square, a white disc and a
// black dot in the top right corner, so that any turn, mirror or shift shows.
std::filesystem::path MakeSource(const TempDir& dir, const std::string& name = "source.png");

// 8-bit RGB of a bitmap or of the view's picture.
Pixels RgbOf(const TImagingBitmap& bitmap);
Pixels RgbOf(const TImagingView& view);
// The bytes written to a file of that name and decoded by ImageMagick.
Pixels ReferenceOfBytes(const TempDir& dir, const std::string& bytes, const std::string& name);

// The JPEG with an Exif block stating `orientation` right after its start marker.
std::string WithExifOrientation(const std::string& jpeg, int orientation);
// A 64x64 DNG of 16-bit linear RGB written with libtiff: bright on the left half, dark on the right.
void WriteDng(const std::filesystem::path& path);
// A placeable metafile of 2 x 1 inches at 100 units an inch: white, with a red rectangle from (50, 20) to
// (150, 80) units.
std::string WmfWithRedRectangle();
// Checks a picture of that metafile drawn at 300 dpi (600 x 300): red inside x 150..450, y 60..240, white
// around it.
void ExpectWmfRectangle(const Pixels& picture);
// A PNG whose header claims width x height pixels, followed by an empty image.
std::string PngClaiming(std::uint32_t width, std::uint32_t height);

// The picture laid over white by ImageMagick, as 8-bit RGB.
Pixels ReferenceOverWhite(const std::filesystem::path& image);

} // namespace pictavo::test
