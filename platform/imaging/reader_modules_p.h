// The readers of the rarer formats (ImageMagick's, LibRaw's, DCMTK's) live in modules loaded on first use:
// linked into the programs, their libraries and everything those pull in would be loaded, and cost time, at
// every start. Each module exports one C function that hands out its table.
#pragma once

#include "platform/imaging/ocr.h"
#include "platform/imaging/readers_p.h"
#include "platform/imaging/scanner.h"

namespace pictavo::imaging {

struct TMagickModule {
    Decoded (*read)(const std::filesystem::path&, std::string_view, const LoadRequest&);
    int (*frameCount)(const std::filesystem::path&, std::string_view);
};

struct TRawModule {
    Decoded (*read)(const std::filesystem::path&, const LoadRequest&);
    bool (*readable)(const std::filesystem::path&);
};

struct TDicomModule {
    Decoded (*read)(const std::filesystem::path&, const LoadRequest&);
    int (*frameCount)(const std::filesystem::path&);
};

// HEIF and AVIF (libheif), WebP (libwebp), JPEG XL (libjxl): one module each, the same table.
struct TPictureModule {
    Decoded (*read)(const std::filesystem::path&, const LoadRequest&);
    int (*frameCount)(const std::filesystem::path&);
};

// The text recogniser, not a reader, loaded the same way for the same reason.
struct TOcrModule {
    void* (*create)(const std::string& languages, std::string& error); // nullptr with `error`
    void (*destroy)(void* engine);
    bool (*recognise)(void* engine, PIX* pix, int dpi, std::vector<TOcrWord>& words, std::string& error);
    std::vector<std::string> (*languages)();
};

// Scanners (libsane), loaded the same way: SANE loads its backends, and they their libraries, on start.
// Each call returns false with `error` (the reason, without the device's name) when it fails.
struct TScanModule {
    bool (*list)(std::vector<TScannerInfo>& devices, std::string& error);
    bool (*sources)(const std::string& device, std::vector<std::string>& sources, std::string& error);
    // Hands each page over as it is complete: the raster (owned by the callee from then on), its
    // resolution, and whether it is grey still to be made black and white.
    using PageSink = std::function<void(PIX* pix, double dpiX, double dpiY, bool threshold)>;
    bool (*scan)(const TScanRequest& request, const std::atomic<int>* stop, const PageSink& page,
                 const std::function<void(int, int)>& progress, TScanOutcome& outcome, std::string& error);
};

// The scanner module; throws ScanError when it cannot be loaded.
const TScanModule& ScanModule();

} // namespace pictavo::imaging

// The name of every module's entry point.
#define PICTAVO_READER_MODULE_ENTRY pictavo_reader_module
