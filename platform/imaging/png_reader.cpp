// PNG through libpng: every colour type and depth, with transparency (an alpha channel, a colour key or
// palette alpha) laid over white, into the working raster's own forms: bitmaps stay 1 bit, grey stays 8-bit
// grey, palettes stay colour maps, and the rest becomes 32-bit RGB.
#include "platform/imaging/readers_p.h"

#include "platform/imaging/pix_p.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <png.h>

namespace pictavo::imaging {

namespace {

// Everything libpng's callbacks touch. Plain data only: errors leave libpng by longjmp, which runs no
// destructors, so nothing between the setjmp and the callbacks may need one.
struct PngState {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::uint8_t* staging = nullptr; // rows in libpng's output form, where that is not the raster's
    bool truncated = false;
    bool late = false; // stopped by the read's deadline
    ReadDeadline deadline;
    char message[160] = {};
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep data, std::size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, state->file) != length) {
        state->truncated = true;
        png_error(png, "the file ends before the picture does");
    }
}

// The file open and libpng's reader set up on it; all of it released however reading ends.
class PngFile {
public:
    explicit PngFile(const std::filesystem::path& path) {
        s_.file = std::fopen(path.c_str(), "rbe");
        if (!s_.file) throw CodecFailure("the file cannot be opened");
        s_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s_, OnError, OnWarning);
        if (s_.png) s_.info = png_create_info_struct(s_.png);
        if (!s_.info) {
            Release();
            throw CodecFailure("not enough memory for the picture");
        }
        png_set_read_fn(s_.png, &s_, OnRead);
        // The pixel limit is ours (CheckPixels); damage in what is not the picture is only warned about.
        png_set_user_limits(s_.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_benign_errors(s_.png, 1);
    }
    ~PngFile() { Release(); }
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    PngState& state() { return s_; }

    [[noreturn]] void Fail(const char* what) const {
        if (s_.late) throw CodecFailure(ReadDeadline::Message());
        if (s_.truncated) throw CodecFailure(s_.message);
        throw CodecFailure(std::string(what) + " (" + s_.message + ")");
    }

private:
    void Release() noexcept {
        std::free(s_.staging);
        if (s_.png) png_destroy_read_struct(&s_.png, &s_.info, nullptr);
        std::fclose(s_.file);
    }

    PngState s_;
};

// How the rows come out of libpng and what they become.
enum class Form {
    Bitmap,    // 1-bit grey, packed: inverted to the raster's 1 = black
    Gray,      // 8-bit grey
    GrayAlpha, // grey and alpha bytes, laid over white into 8-bit grey
    Mapped,    // palette indices, packed as stored, under a colour map
    Rgb,       // R G B and a filler byte: the raster's own word once turned
    Rgba,      // R G B A, laid over white in place
};

bool ReadInfo(PngState& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_info(s.png, s.info);
    return true;
}

bool SetForm(PngState& s, Form form, int bitDepth, bool keyed, int* passes) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_structp png = s.png;
    if (bitDepth == 16) png_set_strip_16(png); // the high byte
    switch (form) {
    case Form::Bitmap:
    case Form::Mapped:
        break;
    case Form::Gray:
        png_set_expand_gray_1_2_4_to_8(png);
        break;
    case Form::GrayAlpha:
    case Form::Rgba:
        png_set_expand_gray_1_2_4_to_8(png);
        if (keyed) png_set_tRNS_to_alpha(png);
        break;
    case Form::Rgb:
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        break;
    }
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, s.info);
    return true;
}

// Row y of every pass goes to rows + y * stride; interlaced rows are filled in over the passes.
bool ReadRows(PngState& s, std::uint8_t* rows, std::size_t stride, png_uint_32 height, int passes) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            if (s.deadline.Passed()) {
                s.late = true;
                return false;
            }
            png_read_row(s.png, rows + y * stride, nullptr);
        }
    return true;
}

std::uint8_t Over(unsigned value, unsigned alpha) {
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// The file's palette with each entry laid over white by its alpha; indices past its end show black.
PIXCMAP* ColourMap(png_structp png, png_infop info, int depth) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p unusedKey = nullptr;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alphas, &alphaCount, &unusedKey);
    PIXCMAP* map = pixcmapCreate(depth);
    if (!map) return nullptr;
    for (int i = 0; i < (1 << depth); ++i) {
        int r = 0, g = 0, b = 0;
        if (palette && i < count) {
            const unsigned alpha = alphas && i < alphaCount ? alphas[i] : 255;
            r = Over(palette[i].red, alpha), g = Over(palette[i].green, alpha),
            b = Over(palette[i].blue, alpha);
        }
        pixcmapAddColor(map, r, g, b);
    }
    return map;
}

double Dpi(png_structp png, png_infop info, bool vertical) {
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (!png_get_pHYs(png, info, &x, &y, &unit) || unit != PNG_RESOLUTION_METER) return 0;
    // Whole dots a metre cannot state 300 dpi exactly: the writer meant the nearest whole dots an inch.
    return static_cast<double>(static_cast<long>((vertical ? y : x) * 0.0254 + 0.5));
}

} // namespace

Decoded ReadPng(const std::filesystem::path& file, const LoadRequest&) {
    InitLeptonica();
    PngFile reader(file);
    PngState& s = reader.state();
    if (!ReadInfo(s)) reader.Fail("the file header is damaged");
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    CheckPixels(width, height);

    const bool keyed = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    Form form = Form::Rgb;
    int depth = 32;
    bool allWhite = false;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth == 1) {
            form = Form::Bitmap, depth = 1;
            if (keyed) {
                png_color_16p key = nullptr;
                png_get_tRNS(s.png, s.info, nullptr, nullptr, &key);
                allWhite = key && key->gray == 0; // black is the clear colour
            }
        } else {
            form = keyed ? Form::GrayAlpha : Form::Gray, depth = 8;
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        form = Form::GrayAlpha, depth = 8;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        form = Form::Mapped, depth = bitDepth;
        break;
    case PNG_COLOR_TYPE_RGB:
        form = keyed ? Form::Rgba : Form::Rgb;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        form = Form::Rgba;
        break;
    default:
        throw CodecFailure("the picture has a form that cannot be used");
    }
    int passes = 1;
    if (!SetForm(s, form, bitDepth, keyed, &passes)) reader.Fail("the file header is damaged");

    const std::size_t rowBytes = png_get_rowbytes(s.png, s.info);
    const std::size_t expected = form == Form::GrayAlpha ? std::size_t{width} * 2
                                 : depth == 32           ? std::size_t{width} * 4
                                                         : (std::size_t{width} * depth + 7) / 8;
    if (rowBytes != expected) throw CodecFailure("the picture has a form that cannot be used");

    TPixPtr pix = Adopt(pixCreate(static_cast<int>(width), static_cast<int>(height), depth));
    if (!pix) throw CodecFailure("not enough memory for the picture");
    if (form == Form::Mapped) {
        PIXCMAP* map = ColourMap(s.png, s.info, depth);
        if (!map || pixSetColormap(pix.get(), map) != 0)
            throw CodecFailure("not enough memory for the picture");
    }
    auto* raster = reinterpret_cast<std::uint8_t*>(pixGetData(pix.get()));
    const int wpl = pixGetWpl(pix.get());
    const std::size_t stride = std::size_t(wpl) * 4;

    if (form == Form::GrayAlpha) {
        // Grey and alpha take twice the raster's row: one staging row, or the whole picture when the
        // interlaced passes fill it in bit by bit.
        const bool whole = passes > 1;
        s.staging = static_cast<std::uint8_t*>(std::calloc(whole ? height : 1, rowBytes));
        if (!s.staging) throw CodecFailure("not enough memory for the picture");
        if (whole && !ReadRows(s, s.staging, rowBytes, height, passes))
            reader.Fail("the picture data is damaged");
        for (png_uint_32 y = 0; y < height; ++y) {
            if (!whole && !ReadRows(s, s.staging, rowBytes, 1, 1)) reader.Fail("the picture data is damaged");
            const std::uint8_t* in = s.staging + (whole ? y * rowBytes : 0);
            std::uint8_t* out = raster + y * stride;
            for (png_uint_32 x = 0; x < width; ++x) out[x] = Over(in[2 * x], in[2 * x + 1]);
        }
    } else if (!ReadRows(s, raster, stride, height, passes)) {
        reader.Fail("the picture data is damaged");
    }

    // Rows were written as bytes; the raster holds native words.
    for (png_uint_32 y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(raster + y * stride);
        if (form == Form::Rgba) {
            auto* px = reinterpret_cast<std::uint8_t*>(line);
            for (png_uint_32 x = 0; x < width; ++x, px += 4)
                px[0] = Over(px[0], px[3]), px[1] = Over(px[1], px[3]), px[2] = Over(px[2], px[3]);
        }
        if (form == Form::Bitmap)
            for (int i = 0; i < wpl; ++i) line[i] = ~line[i];
        SwapRowWords(line, wpl);
    }
    if (form == Form::Bitmap) {
        if (allWhite) pixClearAll(pix.get());
        pixSetPadBits(pix.get(), 0);
    }
    if (depth == 32) pixSetSpp(pix.get(), 3);

    Decoded decoded;
    decoded.dpiX = Dpi(s.png, s.info, false);
    decoded.dpiY = Dpi(s.png, s.info, true);
    decoded.pix = std::move(pix);
    png_charp name = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    int compression = 0;
    if (png_get_iCCP(s.png, s.info, &name, &compression, &profile, &profileSize) && profile && profileSize > 0)
        decoded.iccProfile.assign(reinterpret_cast<const char*>(profile), profileSize);
    return decoded;
}

bool PngHeaderReadable(const std::filesystem::path& file) {
    try {
        PngFile reader(file);
        PngState& s = reader.state();
        return ReadInfo(s) && png_get_image_width(s.png, s.info) > 0 &&
               png_get_image_height(s.png, s.info) > 0;
    } catch (const CodecFailure&) {
        return false;
    }
}

} // namespace pictavo::imaging
