/*
 * Lists scanners, reads a device's sources and scans pages through the scan module returned by
 * imaging::ScanModule(), turning each failed call into a ScanError whose message names the device.
 * Scan checks the request, then hands the module a sink that takes ownership of each raw page,
 * turns it to black and white when the module flags it, and passes it on to the caller's callback.
 * Scanned pages are stored as TIFF files through WriteTiff and a TTempFile. ScannedPictureBytes
 * reads such a file back only to size its uncompressed picture.
 */
#include "platform/imaging/scanner.h"
#include "pdf/file_bytes.h"

#include "platform/imaging/reader_modules_p.h"
#include "platform/imaging/tiff_page.h"
#include "platform/temp/temp_folder.h"

#include <leptonica/allheaders.h>

#if defined(__SANITIZE_ADDRESS__)
// SANE's test backend loses a buffer of its own at the end of every scan; a sanitized build of the programs
// should not fail its exit status over it.
extern "C" const char* __lsan_default_suppressions() {
    // Each line of the returned text is one LeakSanitizer suppression pattern, matched against the
    // libraries in a leak's stack.
    return "leak:libsane-test\nleak:libsane.so\n";
}
#endif

namespace pictavo {

namespace {

// For example, Named("test:0", "the document feeder is empty") gives: scanner "test:0": the
// document feeder is empty.
std::string Named(const std::string& device, const std::string& reason) {
    return "scanner \"" + device + "\": " + reason;
}

} // namespace

std::vector<TScannerInfo> ListScanners() {
    std::vector<TScannerInfo> devices;
    std::string error;
    // The module fills `devices` on success and `error` on failure; only a false return throws.
    if (!imaging::ScanModule().list(devices, error)) throw ScanError("the scanners cannot be listed: " + error);
    return devices;
}

std::vector<std::string> ScannerSources(const std::string& device) {
    std::vector<std::string> sources;
    std::string error;
    // An empty list with a true return is not an error: the device offers no choice of source.
    if (!imaging::ScanModule().sources(device, sources, error)) throw ScanError(Named(device, error));
    return sources;
}

TScanOutcome Scan(const TScanRequest& request, const std::atomic<int>* stop,
                  const std::function<void(TScannedPage)>& page, const std::function<void(int, int)>& progress) {
    // These two checks run before imaging::ScanModule() is reached, so a bad request fails the
    // same way whether or not the module can be used.
    if (request.device.empty()) throw ScanError("no scanner is chosen");
    if (request.resolution < 1) throw ScanError(Named(request.device, "the resolution must be at least 1 dpi"));
    const imaging::TScanModule& module = imaging::ScanModule();
    TScanOutcome outcome;
    std::string error;
    // Called by the module once per finished page; `threshold` tells whether a grey page still has
    // to be made line art.
    const auto sink = [&](PIX* raw, double dpiX, double dpiY, bool threshold) {
        // The raw PIX is owned by the TPixPtr from here on, so it is released even if the
        // conversion or the caller's callback throws.
        TScannedPage scanned{TPixPtr(raw), dpiX, dpiY};
        if (threshold) {
            // The device has no line art: grey made black and white with the automatic threshold.
            TImagingView view;
            view.SetPix(std::move(scanned.pix));
            view.Proc.ConvertToBWThreshold(-1);
            // pixClone adds a Leptonica reference to the view's converted picture, so `scanned`
            // still holds it after `view` is destroyed.
            scanned.pix.reset(pixClone(const_cast<PIX*>(view.Pix())));
        }
        page(std::move(scanned));
    };
    // The module fills `outcome` (page count, cancellation, feeder warning) while it delivers
    // pages through `sink`.
    if (!module.scan(request, stop, sink, progress, outcome, error)) throw ScanError(Named(request.device, error));
    return outcome;
}

void WriteScannedPage(const TScannedPage& page, const std::filesystem::path& file) {
    // Any exception from the temporary file or from the TIFF writer is rethrown as a ScanError
    // that names only the file's name, not its folder.
    try {
        TTempFile out(file);
        out.Write(imaging::WriteTiff(page.pix.get(), page.dpiX, page.dpiY));
    } catch (const std::exception& e) {
        throw ScanError(PrintableName(file.filename()) + " cannot be written: " + e.what());
    }
}

std::uint64_t ScannedPictureBytes(const std::filesystem::path& file) {
    const imaging::TTiffPage page(file, 0);
    // A file that cannot be opened as a TIFF page counts as 0 bytes rather than throwing.
    if (!page.tif()) return 0;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1;
    TIFFGetField(page.tif(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(page.tif(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(page.tif(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(page.tif(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Each row is rounded up to whole bytes, and the product is taken in 64 bits. For example, a
    // 1-bit page 1001 pixels wide and 1400 high gives (1001 + 7) / 8 = 126 bytes a row, 176400 in
    // all.
    return (std::uint64_t{width} * bits * samples + 7) / 8 * height;
}

std::string ScanPageName(int number) { return "Scan " + std::to_string(number); }

} // namespace pictavo
