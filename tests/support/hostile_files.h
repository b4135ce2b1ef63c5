// Small files that once stopped or stalled a reader, made byte by byte at test time.
#pragma once

#include <string>

namespace pictavo::test {

// How a nested DICOM file is encoded.
enum class DicomEncoding {
    ExplicitUndefined, // explicit VR little endian, sequences and items of undefined length
    ImplicitUndefined, // implicit VR little endian, undefined lengths
    ExplicitDefined,   // explicit VR little endian, every length stated
    Deflated,          // the explicit, undefined-length data set deflated
};
// A DICOM file (preamble, DICM, meta group) holding `levels` sequences each inside the one before, then a
// 4 x 2 8-bit grey picture of the values 0, 40, ... 280 % 256.
std::string NestedDicom(int levels, DicomEncoding encoding);

// An 8 x 8 mid-grey progressive JPEG of `scans` scans (at most 2,688), each adding a bit of one coefficient.
std::string ManyScanJpeg(int scans);

// An 8 x 8 mid-grey progressive JPEG whose DC scan is given `scans` times over, as libjpeg allows.
std::string RepeatedScanJpeg(int scans);

// A 4 x 2 uncompressed grey TIFF whose BitsPerSample tag says `bitsPerSample` (its data is 8-bit).
std::string GreyTiff(int bitsPerSample);

// A HEIF file of `count` top-level pictures, each the one picture of `onePicture` (a HEIF file of one coded
// picture, as heif-enc writes for a small picture), all of them pointing at its one piece of coded data.
std::string ManyPictureHeif(const std::string& onePicture, int count);

// A placeable metafile of 2 x 1 inches that makes one object and then selects object 40, which it never
// made: libwmf complains about it.
std::string WmfSelectingMissingObject();

} // namespace pictavo::test
