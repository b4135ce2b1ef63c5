// WebP pictures through libwebp: lossy, lossless and with alpha (laid over white later, as for every format).
// A still picture is decoded a piece at a time so that the read deadline is looked at as it goes; an animation
// gives its first frame as drawn on the canvas. Exif orientation and the ICC profile come from their chunks.
#include "platform/imaging/reader_modules_p.h"

#include "platform/imaging/pix_p.h"

#include "pdf/limits.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

namespace pictavo::imaging {

namespace {

// A RIFF file cannot be larger.
constexpr std::uint64_t kMaxWebpBytes = 0xFFFFFFFFull + 8;
constexpr std::size_t kPiece = 256 * 1024;

struct DemuxFree {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimFree {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct IncrementalFree {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

std::string Chunk(WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return {};
    std::string bytes(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return bytes;
}

// `headers`: the bytes before the coded picture (chunks such as a profile), handed over in the first piece:
// libwebp's incremental decoder goes over all it holds again with every piece.
Decoded Still(const std::string& bytes, const WebPBitstreamFeatures& features, std::size_t headers) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw CodecFailure("the decoder cannot be set up");
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    std::unique_ptr<WebPIDecoder, IncrementalFree> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) throw CodecFailure("there is not enough memory");
    const ReadDeadline deadline;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t at = 0, piece = 0; at < bytes.size() && status == VP8_STATUS_SUSPENDED; at += piece) {
        if (deadline.Passed()) throw CodecFailure(ReadDeadline::Message());
        piece = std::min((at == 0 ? std::min(headers, bytes.size()) : 0) + kPiece, bytes.size() - at);
        status = WebPIAppend(decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, piece);
    }
    struct OutputFree {
        WebPDecBuffer* buffer;
        ~OutputFree() { WebPFreeDecBuffer(buffer); }
    } output{&config.output};
    if (status == VP8_STATUS_SUSPENDED) throw CodecFailure("the picture data is cut short");
    if (status == VP8_STATUS_OUT_OF_MEMORY) throw CodecFailure("there is not enough memory");
    if (status != VP8_STATUS_OK) throw CodecFailure("the picture data is damaged");
    const WebPRGBABuffer& rgba = config.output.u.RGBA;
    Decoded decoded;
    decoded.pix = PixFromInterleaved(rgba.rgba, config.output.width, config.output.height,
                                     static_cast<std::size_t>(rgba.stride), features.has_alpha ? 4 : 3);
    return decoded;
}

Decoded FirstFrame(const std::string& bytes) {
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw CodecFailure("the decoder cannot be set up");
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, AnimFree> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) throw CodecFailure("the animation is damaged");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) throw CodecFailure("the animation is damaged");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        throw CodecFailure("the first frame of the animation is damaged or cut short");
    Decoded decoded;
    decoded.pix = PixFromInterleaved(canvas, static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                                     std::size_t{info.canvas_width} * 4, 4);
    return decoded;
}

// The container's description: size, alpha, animation. Throws when the file is not WebP or is damaged.
WebPBitstreamFeatures Features(const std::string& bytes) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status =
        WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) throw CodecFailure("the file is cut short");
    if (status != VP8_STATUS_OK) throw CodecFailure("the WebP header is damaged");
    return features;
}

} // namespace

Decoded ReadWebp(const std::filesystem::path& file, const LoadRequest& request) {
    if (request.frame > 0) FailPastEnd(1);
    const std::string bytes = ReadWholeFile(file, kMaxWebpBytes);
    const WebPBitstreamFeatures features = Features(bytes);
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&data));
    if (!demux) throw CodecFailure("the WebP container is damaged or cut short");
    // A profile comes before the picture data, and libwebp's incremental decoder goes over it again with
    // every piece appended: one of many megabytes took a minute.
    if (WebPChunkIterator chunk; WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        const std::size_t size = chunk.chunk.size;
        WebPDemuxReleaseChunkIterator(&chunk);
        if (size > kMaxIccProfileBytes)
            throw CodecFailure("the colour profile is too large (" + std::to_string((size + (1u << 20) - 1) >> 20) +
                               " MB, more than " + std::to_string(kMaxIccProfileBytes >> 20) +
                               " MB); the file may be hostile or damaged");
    }
    const std::uint64_t canvasWidth = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH),
                        canvasHeight = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    CheckPixels(canvasWidth, canvasHeight);
    CheckPixels(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height));
    // What libwebp and we hold at once: a frame's RGBA samples, and for lossless data its ARGB cache as
    // much again; an animation's two RGBA canvases besides; our raster (4 bytes a pixel) of the picture.
    std::uint64_t frameWidth = static_cast<std::uint64_t>(features.width),
                  frameHeight = static_cast<std::uint64_t>(features.height);
    std::size_t headers = 0; // where the first frame's data starts
    WebPIterator frame{};
    if (WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        frameWidth = static_cast<std::uint64_t>(std::max(frame.width, 0));
        frameHeight = static_cast<std::uint64_t>(std::max(frame.height, 0));
        if (frame.fragment.bytes) headers = static_cast<std::size_t>(frame.fragment.bytes - data.bytes);
        WebPDemuxReleaseIterator(&frame);
    }
    const std::uint64_t frameBytes = frameWidth * frameHeight * 8;
    const std::uint64_t canvasBytes = canvasWidth * canvasHeight * (features.has_animation ? 12 : 4);
    CheckMemory(canvasWidth, canvasHeight, canvasBytes + frameBytes);

    Decoded decoded = features.has_animation ? FirstFrame(bytes) : Still(bytes, features, headers);
    const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    if (flags & EXIF_FLAG) decoded.exif = Chunk(demux.get(), "EXIF");
    if (flags & ICCP_FLAG) decoded.iccProfile = Chunk(demux.get(), "ICCP");
    return decoded;
}

int WebpFrameCount(const std::filesystem::path& file) {
    try {
        // The headers are at the start; the picture data is not read for a page count.
        std::ifstream in(file, std::ios::binary);
        std::string head(64 * 1024, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        Features(head);
        return 1;
    } catch (const CodecFailure&) {
        return 0;
    }
}

} // namespace pictavo::imaging

extern "C" __attribute__((visibility("default"))) const void* PICTAVO_READER_MODULE_ENTRY() {
    static const pictavo::imaging::TPictureModule module{&pictavo::imaging::ReadWebp,
                                                         &pictavo::imaging::WebpFrameCount};
    return &module;
}
