// GIF through giflib. A frame is shown as a viewer shows it: the frames before it drawn first, each
// disposed of as it asks, transparency over white. A picture of at most 256 colours keeps a colour map, so
// a GIF written back is the same picture.
#include "platform/imaging/readers_p.h"

#include "platform/imaging/pix_p.h"

#include <algorithm>
#include <vector>

#include <gif_lib.h>

namespace pictavo::imaging {

namespace {

// Owns one giflib decoder handle and closes it when it goes out of scope. When opening fails,
// `gif` stays null and `error` holds giflib's reason. Copying is deleted because the destructor
// closes the handle, so a copy would close it a second time.
struct GifFile {
    explicit GifFile(const std::filesystem::path& file) { gif = DGifOpenFileName(file.c_str(), &error); }
    ~GifFile() {
        if (gif) DGifCloseFile(gif, &error);
    }
    GifFile(const GifFile&) = delete;
    GifFile& operator=(const GifFile&) = delete;

    // While the handle is open, the handle's own error code is reported; before that, the code
    // left by the open call is used. A null text from giflib falls back to a generic message.
    [[noreturn]] void Fail() const {
        const char* text = GifErrorString(gif ? gif->Error : error);
        throw CodecFailure(text ? text : "the GIF data is damaged");
    }
    void Check(int result) const {
        if (result == GIF_ERROR) Fail();
    }

    GifFileType* gif = nullptr;
    int error = 0;
};

// Every sub-block of the extension is read to its end so the next record type is read from the
// right place. When `control` is given and this is a graphics control extension of at least 4
// bytes, its disposal and transparent index are decoded into `control` for the next image.
void SkipExtension(GifFile& file, GraphicsControlBlock* control) {
    int code = 0;
    GifByteType* block = nullptr;
    file.Check(DGifGetExtension(file.gif, &code, &block));
    if (control && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        DGifExtensionToGCB(block[0], block + 1, control);
    while (block) file.Check(DGifGetExtensionNext(file.gif, &block));
}

// Reads the current image's compressed data without decoding it, only to move past it when frames
// are counted.
void SkipImageData(GifFile& file) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    file.Check(DGifGetCode(file.gif, &codeSize, &block));
    while (block) file.Check(DGifGetCodeNext(file.gif, &block));
}

// In the canvas's word layout (red in the top byte, as DrawImage packs it), 0xffffff00 is white.
void FillWhite(PIX* canvas, int left, int top, int width, int height) {
    BOX* box = boxCreate(left, top, width, height);
    pixSetInRectArbitrary(canvas, box, 0xffffff00);
    boxDestroy(&box);
}

// Decodes the current image and draws its opaque pixels on the canvas.
void DrawImage(GifFile& file, PIX* canvas, int transparent, const ReadDeadline& deadline) {
    const GifImageDesc& desc = file.gif->Image;
    // A frame's local colour table wins; otherwise the screen's global table is used.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : file.gif->SColorMap;
    if (!map) throw CodecFailure("the frame has no colour table");
    if (desc.Width <= 0 || desc.Height <= 0) return;
    CheckPixels(static_cast<unsigned>(desc.Width), static_cast<unsigned>(desc.Height));
    const int canvasWidth = pixGetWidth(canvas), canvasHeight = pixGetHeight(canvas);
    l_uint32* data = pixGetData(canvas);
    const int wpl = pixGetWpl(canvas);
    std::vector<GifPixelType> row(static_cast<std::size_t>(desc.Width));

    // Every row is read from giflib before the canvas bounds are tested, so the decoder stays in
    // step even when a frame hangs off the canvas. Pixels with the transparent index, an index
    // past the table, or a position off the canvas are left untouched, so earlier frames show
    // through. The deadline is checked once per row.
    auto drawRow = [&](int y) {
        if (deadline.Passed()) throw CodecFailure(ReadDeadline::Message());
        file.Check(DGifGetLine(file.gif, row.data(), desc.Width));
        const int canvasY = desc.Top + y;
        if (canvasY < 0 || canvasY >= canvasHeight) return;
        l_uint32* line = data + std::size_t(canvasY) * wpl;
        for (int x = 0; x < desc.Width; ++x) {
            const int index = row[x], canvasX = desc.Left + x;
            if (index == transparent || index >= map->ColorCount || canvasX < 0 || canvasX >= canvasWidth)
                continue;
            const GifColorType& c = map->Colors[index];
            line[canvasX] = l_uint32(c.Red) << 24 | l_uint32(c.Green) << 16 | l_uint32(c.Blue) << 8;
        }
    };
    if (desc.Interlace) {
        // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, 4, 2, 6, 1,
        // 3, 5, 7, 9.
        constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) drawRow(y);
    } else {
        for (int y = 0; y < desc.Height; ++y) drawRow(y);
    }
}

// Applies to a frame with no graphics control extension: no disposal, and a transparent index that
// matches no colour.
GraphicsControlBlock NoControl() {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    return control;
}

} // namespace

// Frames 0 to request.frame are drawn in turn onto one white canvas, each disposed of before the
// next is drawn. The memory check allows 8 bytes a pixel: the canvas plus the copy kept for a
// restore-previous frame.
Decoded ReadGif(const std::filesystem::path& path, const LoadRequest& request) {
    GifFile file(path);
    if (!file.gif) file.Fail();
    if (file.gif->SWidth <= 0 || file.gif->SHeight <= 0) throw CodecFailure("the picture has no pixels");
    // The canvas, and its copy while a frame that restores the previous one is drawn.
    CheckMemory(static_cast<unsigned>(file.gif->SWidth), static_cast<unsigned>(file.gif->SHeight),
                std::uint64_t(file.gif->SWidth) * std::uint64_t(file.gif->SHeight) * 8);
    TPixPtr canvas = Adopt(pixCreate(file.gif->SWidth, file.gif->SHeight, 32));
    if (!canvas) throw CodecFailure("not enough memory for the picture");
    // Three samples per pixel mark the 32-bit raster as RGB with no alpha.
    pixSetSpp(canvas.get(), 3);
    pixSetAllArbitrary(canvas.get(), 0xffffff00);

    const ReadDeadline deadline;
    GraphicsControlBlock control = NoControl();
    int index = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        file.Check(DGifGetRecordType(file.gif, &type));
        // The file ends before the requested frame. `index` is the number of frames seen so far.
        if (type == TERMINATE_RECORD_TYPE) FailPastEnd(index);
        if (type == EXTENSION_RECORD_TYPE) {
            SkipExtension(file, &control);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        file.Check(DGifGetImageDesc(file.gif));
        TPixPtr before;
        // A copy is made only when a later frame will be drawn over this one.
        if (control.DisposalMode == DISPOSE_PREVIOUS && index < request.frame)
            before = Adopt(pixCopy(nullptr, canvas.get()));
        DrawImage(file, canvas.get(), control.TransparentColor, deadline);
        // The requested frame's own disposal is never applied: it is shown as drawn.
        if (index == request.frame) break;
        const GifImageDesc& desc = file.gif->Image;
        if (control.DisposalMode == DISPOSE_BACKGROUND)
            FillWhite(canvas.get(), desc.Left, desc.Top, desc.Width, desc.Height);
        else if (before)
            canvas = std::move(before);
        // A control block applies to one image only.
        control = NoControl();
        ++index;
    }
    Decoded decoded;
    // When ExactColormap gives nothing, the full-colour canvas is returned instead.
    decoded.pix = ExactColormap(canvas.get());
    if (!decoded.pix) decoded.pix = std::move(canvas);
    return decoded;
}

// Counts image descriptors, skipping their data. A file that cannot be opened gives 0; damage
// partway through gives the frames counted before it.
int GifFrameCount(const std::filesystem::path& path) {
    int count = 0;
    try {
        GifFile file(path);
        if (!file.gif) return 0;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            file.Check(DGifGetRecordType(file.gif, &type));
            if (type == TERMINATE_RECORD_TYPE) return count;
            if (type == EXTENSION_RECORD_TYPE) {
                SkipExtension(file, nullptr);
            } else if (type == IMAGE_DESC_RECORD_TYPE) {
                file.Check(DGifGetImageDesc(file.gif));
                SkipImageData(file);
                ++count;
            }
        }
    } catch (const CodecFailure&) {
        return count; // a damaged tail still leaves the frames before it
    }
}

} // namespace pictavo::imaging
