// DICOM through DCMTK: one frame rendered to 8 bits as a viewer shows it (the file's first VOI window, else
// the full range of the frame), compressed transfer syntaxes through DCMTK's decoders. The ImageMagick of
// this system cannot read uncompressed DICOM pixel data, which is the common kind.
#include "platform/imaging/reader_modules_p.h"

#include "platform/imaging/dicom_scan_p.h"
#include "platform/imaging/pix_p.h"

#include <cstdlib>
#include <mutex>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

namespace pictavo::imaging {

namespace {

void InitDcmtk() {
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        // Handed back before the library's own lists go at exit, which would otherwise strand them.
        std::atexit([] {
            DJLSDecoderRegistration::cleanup();
            DcmRLEDecoderRegistration::cleanup();
            DJDecoderRegistration::cleanup();
        });
    });
}

struct Header {
    Uint16 rows = 0, columns = 0;
    int frames = 1;
};

// Elements longer than DCM_MaxReadLength (the pixel data) stay on disk until asked for. Every way in
// (page count, preview, decoding) comes here, so the structure scan guards them all.
Header Load(DcmFileFormat& format, const std::filesystem::path& file) {
    if (const std::string problem = DicomStructureProblem(file); !problem.empty()) throw CodecFailure(problem);
    InitDcmtk();
    const OFCondition status = format.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
    if (status.bad()) throw CodecFailure(status.text());
    DcmDataset* dataset = format.getDataset();
    Header header;
    dataset->findAndGetUint16(DCM_Rows, header.rows);
    dataset->findAndGetUint16(DCM_Columns, header.columns);
    Sint32 frames = 1;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames > 1) header.frames = frames;
    if (!dataset->tagExists(DCM_PixelData)) throw CodecFailure("the file holds no picture");
    return header;
}

} // namespace

Decoded ReadDicom(const std::filesystem::path& file, const LoadRequest& request) {
    DcmFileFormat format;
    const Header header = Load(format, file);
    if (request.frame >= header.frames) FailPastEnd(header.frames);
    CheckPixels(header.columns, header.rows);

    DcmDataset* dataset = format.getDataset();
    DicomImage image(&format, dataset->getOriginalXfer(), CIF_UsePartialAccessToPixelData,
                     static_cast<unsigned long>(request.frame), 1);
    if (image.getStatus() != EIS_Normal) throw CodecFailure(DicomImage::getString(image.getStatus()));
    if (image.isMonochrome()) {
        if (image.getWindowCount() > 0)
            image.setWindow(0);
        else
            image.setMinMaxWindow();
    }
    const int width = static_cast<int>(image.getWidth()), height = static_cast<int>(image.getHeight());
    CheckPixels(static_cast<unsigned>(width), static_cast<unsigned>(height));
    const auto* samples = static_cast<const Uint8*>(image.getOutputData(8, 0, 0));
    if (!samples) throw CodecFailure(DicomImage::getString(image.getStatus()));

    const bool gray = image.isMonochrome();
    TPixPtr pix = Adopt(pixCreate(width, height, gray ? 8 : 32));
    if (!pix) throw CodecFailure("not enough memory for the picture");
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
        l_uint32* line = data + std::size_t(y) * wpl;
        for (int x = 0; x < width; ++x) {
            if (gray) {
                SET_DATA_BYTE(line, x, *samples++);
            } else {
                line[x] = l_uint32(samples[0]) << 24 | l_uint32(samples[1]) << 16 | l_uint32(samples[2]) << 8;
                samples += 3;
            }
        }
    }
    if (!gray) pixSetSpp(pix.get(), 3);
    Decoded decoded;
    decoded.pix = std::move(pix);
    return decoded;
}

int DicomFrameCount(const std::filesystem::path& file) {
    try {
        DcmFileFormat format;
        return Load(format, file).frames;
    } catch (const CodecFailure&) {
        return 0;
    }
}

} // namespace pictavo::imaging

extern "C" __attribute__((visibility("default"))) const void* PICTAVO_READER_MODULE_ENTRY() {
    static const pictavo::imaging::TDicomModule module{&pictavo::imaging::ReadDicom,
                                                       &pictavo::imaging::DicomFrameCount};
    return &module;
}
