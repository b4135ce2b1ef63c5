// A look at a DICOM file's structure before DCMTK parses it: DCMTK descends into nested sequences by
// recursion, so a small file of thousands of nested sequences would run it out of stack.
#pragma once

#include <filesystem>
#include <string>

namespace pictavo::imaging {

// Sequences nested deeper than this are refused; real files nest a handful.
inline constexpr int kMaxDicomNesting = 64;

// Why the file must not be handed to DCMTK ("" when it may be): sequences nested past kMaxDicomNesting,
// in any transfer syntax DCMTK reads, deflated data sets included. Anything else the scan does not
// understand is left to DCMTK, which reports it.
std::string DicomStructureProblem(const std::filesystem::path& file);

} // namespace pictavo::imaging
