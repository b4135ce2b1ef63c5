// Scanners through SANE. libsane lives in a module loaded on first use (pictavo-sane.so), so the programs
// start without it and run where it is absent; every call then fails with a ScanError saying so.
#pragma once

#include "platform/imaging/imaging.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pictavo {

// A message that names the device and the reason: scanner "test:0": the document feeder is empty.
class ScanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TScannerInfo {
    std::string name, vendor, model, type;
};

enum class TScanMode { Color, Gray, Lineart };

struct TScanRequest {
    std::string device;
    std::string source; // as the device names it; "" leaves the device's own choice
    int resolution = 300;
    TScanMode mode = TScanMode::Gray;
    int pages = 0; // 0: one page from a flatbed, until the feeder is empty from a feeder
};

// One scanned page: 1-bit for line art, 8-bit grey or 32-bit colour; its resolution is what the device's
// scan area and the pixels give (the nominal one where the device gives no area).
struct TScannedPage {
    TPixPtr pix;
    double dpiX = 0, dpiY = 0;
};

struct TScanOutcome {
    int pages = 0;
    bool cancelled = false; // stopped by `stop`: the pages delivered before it stand
    std::string warning;    // the feeder ran out before the pages asked for
};

// The devices SANE finds. Throws ScanError.
std::vector<TScannerInfo> ListScanners();
// The sources a device offers ("Flatbed", "Automatic Document Feeder" ...), empty when it offers no choice.
// Throws ScanError.
std::vector<std::string> ScannerSources(const std::string& device);

// Scans the request's pages, each handed to `page` as soon as it is complete (line art where the device has
// none made from grey with the automatic threshold). `progress` hears the page under way (1-based) and its
// percentage. `stop` (may be null), set from any thread, cancels the scan under way. Throws ScanError.
TScanOutcome Scan(const TScanRequest& request, const std::atomic<int>* stop,
                  const std::function<void(TScannedPage)>& page,
                  const std::function<void(int page, int percent)>& progress = {});

// The page as a TIFF file with its resolution: Group 4 for line art, Deflate otherwise. Throws ScanError.
void WriteScannedPage(const TScannedPage& page, const std::filesystem::path& file);

// The bytes of the picture a scanned page's file holds, uncompressed and in whole-byte rows: what the scanner
// delivered, which is what a run reads for that page (the file is only where it waits). 0 when the file
// cannot be read.
std::uint64_t ScannedPictureBytes(const std::filesystem::path& file);

// "Scan 3": the name a scanned page goes by in lists, output names and bookmarks.
std::string ScanPageName(int number);

} // namespace pictavo
