// JPEG files with the faults decoders meet in the wild, made at test time: coded by cjpeg, then cut or
// altered, or written byte by byte where no tool on this system makes them (12-bit, lossless).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pictavo::test {

// A 96x64 picture with detail everywhere (ramps, stripes, a disc), coded by cjpeg with `options`
// ("-progressive", "-restart 1", "-arithmetic", ...).
std::string Cjpeg(const std::string& options = "");

// An 8x8 mid-grey picture written by hand: frame marker `sof` (0xC0 baseline, 0xC1 extended sequential,
// 0xC3 lossless) at `precision` bits a sample, its one block coded with one-bit Huffman codes.
std::string HandMadeJpeg(int sof, int precision);

// Where the `nth` (from 0) marker FF `code` is; npos when there is none.
std::size_t FindMarker(const std::string& jpeg, int code, int nth = 0);

struct JpegFault {
    std::string name; // a file name telling the fault
    std::string bytes;
    std::string reason;      // what a refusal says after "<name>: page 1 cannot be read: "
    std::string keepRefusal; // why keep-original does not keep it ("damaged", "format"); empty when only
                             // decoding finds the fault
};
// Every fault a decoder must refuse: cuts at several points of baseline and progressive data, restart markers
// out of order, a bad Huffman code, random bytes in the scan, a frame larger than its data (and one over the
// memory budget), repeated progressive scans, 12-bit and lossless frames.
std::vector<JpegFault> DamagedJpegs();

struct JpegOddity {
    std::string name;
    std::string bytes;       // the pixels of Cjpeg() with a harmless oddity in the file
    std::string keepRefusal; // empty when keep-original keeps it
};
// Oddities decoders warn about or skip, which must still convert: bytes before a marker (cameras pad before
// EOI), junk between header segments, an unknown APPn segment, standard Huffman tables left out (not kept:
// readers need not stand them in).
std::vector<JpegOddity> HarmlessJpegOddities();

} // namespace pictavo::test
