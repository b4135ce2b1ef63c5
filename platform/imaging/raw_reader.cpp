// Camera raw files through LibRaw: demosaiced with the camera's white balance to 8-bit RGB, turned as the
// camera recorded; half size for thumbnails. Sizes are checked after identification, before unpacking.
#include "platform/imaging/reader_modules_p.h"

#include "platform/imaging/pix_p.h"

#include <memory>

#include <libraw/libraw.h>

namespace pictavo::imaging {

namespace {

// Handed to LibRaw as max_raw_memory_mb in Open. It sets the ceiling, in megabytes, on the memory
// LibRaw may take for one file's raw data.
constexpr unsigned kMaxRawMemoryMb = 1024;

// The read's deadline; a non-zero answer cancels the work, which then fails with the deadline's reason.
struct Watch {
    ReadDeadline deadline;
    // Set only by OnProgress once the deadline has passed. Fail looks at it first, so a cancelled
    // read reports the deadline rather than LibRaw's own status.
    bool stopped = false;
    bool damaged = false; // LibRaw met data cut short or corrupt and would draw the rest as it could
};

// LibRaw's own handler prints to standard error; here the damage fails the read instead.
void OnDataError(void* data, const char*, const int) {
    // The read is not stopped here; ReadRaw checks the flag once the image is made and fails then.
    static_cast<Watch*>(data)->damaged = true;
}

// A non-zero return asks LibRaw to cancel. The status LibRaw then returns reaches Fail with
// `stopped` already set.
int OnProgress(void* data, LibRaw_progress, int, int) {
    auto* watch = static_cast<Watch*>(data);
    if (!watch->deadline.Passed()) return 0;
    watch->stopped = true;
    return 1;
}

// Cancellation wins over damage, and damage over LibRaw's status text, since a cancelled or
// damaged read also comes back with a status of its own.
[[noreturn]] void Fail(int status, const Watch& watch) {
    if (watch.stopped) throw CodecFailure(ReadDeadline::Message());
    if (watch.damaged) throw CodecFailure("the camera data is damaged or cut short");
    throw CodecFailure(libraw_strerror(status));
}

struct ImageFree {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

std::unique_ptr<LibRaw> Open(const std::filesystem::path& file, bool halfSize, Watch& watch) {
    auto raw = std::make_unique<LibRaw>();
    libraw_output_params_t& params = raw->imgdata.params;
    params.output_bps = 8;
    params.use_camera_wb = 1;
    params.half_size = halfSize ? 1 : 0;
    params.max_raw_memory_mb = kMaxRawMemoryMb;
    // Both handlers keep the address of `watch`, so it must outlive `raw`. ReadRaw declares it
    // first, so it is destroyed last.
    raw->set_progress_handler(OnProgress, &watch);
    raw->set_dataerror_handler(OnDataError, &watch);
    if (const int status = raw->open_file(file.c_str()); status != LIBRAW_SUCCESS) Fail(status, watch);
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    CheckPixels(sizes.raw_width, sizes.raw_height);
    CheckPixels(sizes.width, sizes.height);
    return raw;
}

} // namespace

Decoded ReadRaw(const std::filesystem::path& file, const LoadRequest& request) {
    Watch watch;
    // Any size limit asks for LibRaw's half-size output, which is why decodeDenominator below is 2
    // in the same case.
    std::unique_ptr<LibRaw> raw = Open(file, request.maxSide > 0, watch);
    if (int status = raw->unpack(); status != LIBRAW_SUCCESS) Fail(status, watch);
    if (int status = raw->dcraw_process(); status != LIBRAW_SUCCESS) Fail(status, watch);
    int status = LIBRAW_SUCCESS;
    std::unique_ptr<libraw_processed_image_t, ImageFree> image(raw->dcraw_make_mem_image(&status));
    if (!image) Fail(status, watch);
    // Damage can be reported while every step returns success, so it is checked separately.
    // Passing LIBRAW_SUCCESS here makes Fail throw the damage message.
    if (watch.damaged) Fail(LIBRAW_SUCCESS, watch);
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 1 && image->colors != 3))
        throw CodecFailure("the camera data has an unexpected form");

    const int width = image->width, height = image->height, colors = image->colors;
    TPixPtr pix = Adopt(pixCreate(width, height, colors == 3 ? 32 : 8));
    if (!pix) throw CodecFailure("not enough memory for the picture");
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    const unsigned char* in = image->data;
    for (int y = 0; y < height; ++y) {
        l_uint32* line = data + std::size_t(y) * wpl;
        // The output is packed: `in` advances by `colors` bytes per pixel, with no padding between
        // rows.
        for (int x = 0; x < width; ++x, in += colors) {
            if (colors == 3)
                line[x] = l_uint32(in[0]) << 24 | l_uint32(in[1]) << 16 | l_uint32(in[2]) << 8;
            else
                SET_DATA_BYTE(line, x, in[0]);
        }
    }
    if (colors == 3) pixSetSpp(pix.get(), 3);
    Decoded decoded;
    decoded.pix = std::move(pix);
    decoded.decodeDenominator = request.maxSide > 0 ? 2 : 1;
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    // Bit 4 of flip marks a quarter turn (flip 5 or 6, not 3), so the full size is given with
    // width and height swapped to match the picture as shown.
    const bool turned = sizes.flip & 4;
    decoded.fullWidth = turned ? sizes.height : sizes.width;
    decoded.fullHeight = turned ? sizes.width : sizes.height;
    return decoded;
}

// Only opens the file and checks its sizes, without unpacking. A CodecFailure from either step
// means false.
bool RawReadable(const std::filesystem::path& file) {
    try {
        Watch watch;
        Open(file, false, watch);
        return true;
    } catch (const CodecFailure&) {
        return false;
    }
}

} // namespace pictavo::imaging

// The table is static, so its address stays valid as long as the library stays loaded, and the
// loader never closes it.
extern "C" __attribute__((visibility("default"))) const void* PICTAVO_READER_MODULE_ENTRY() {
    static const pictavo::imaging::TRawModule module{&pictavo::imaging::ReadRaw, &pictavo::imaging::RawReadable};
    return &module;
}
