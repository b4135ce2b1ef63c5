// JPEG XL pictures through libjxl: the first frame in 8 bits (never in linear light), turned as the file
// says. The data is handed to
// the decoder a piece at a time so that the read deadline is looked at as it goes.
#include "platform/imaging/reader_modules_p.h"

#include "platform/imaging/pix_p.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <jxl/decode.h>

namespace pictavo::imaging {

namespace {

// 4 << 30 is 4 GiB, the byte limit handed to ReadWholeFile for a JPEG XL file.
constexpr std::uint64_t kMaxJxlBytes = std::uint64_t{4} << 30;
// The file reaches the decoder 256 KiB at a time, so the deadline is checked between pieces even
// on large files.
constexpr std::size_t kPiece = 256 * 1024;

// As the unique_ptr deleter, this destroys the decoder on every way out of Run, throws included.
struct DecoderFree {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

// With headerOnly set, Run stops after the size checks and fills nothing; otherwise decoded
// receives the pixels and any profile.
struct Result {
    Decoded decoded;
    bool headerOnly = false;
};

void Run(const std::string& bytes, Result& result) {
    std::unique_ptr<JxlDecoder, DecoderFree> decoder(JxlDecoderCreate(nullptr));
    if (!decoder) throw CodecFailure("there is not enough memory");
    JxlDecoder* d = decoder.get();
    // A header-only run subscribes to basic info alone, so it returns at that event before any
    // colour or pixel work.
    const int events = result.headerOnly ? JXL_DEC_BASIC_INFO
                                         : JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
    if (JxlDecoderSubscribeEvents(d, events) != JXL_DEC_SUCCESS) throw CodecFailure("the decoder cannot be set up");

    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t given = std::min(kPiece, bytes.size());
    // Closing the input once the last byte is handed tells the decoder that no more data will
    // come.
    JxlDecoderSetInput(d, data, given);
    if (given == bytes.size()) JxlDecoderCloseInput(d);

    const ReadDeadline deadline;
    JxlBasicInfo info{};
    // The channel count stays 0 until basic info sets it; samples are 8-bit, and alignment 0
    // leaves rows packed.
    JxlPixelFormat format{0, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<std::uint8_t> pixels;
    for (;;) {
        if (deadline.Passed()) throw CodecFailure(ReadDeadline::Message());
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        switch (status) {
        case JXL_DEC_ERROR:
            throw CodecFailure("the picture data is damaged");
        case JXL_DEC_NEED_MORE_INPUT: {
            if (given == bytes.size()) throw CodecFailure("the picture data is cut short");
            // ReleaseInput reports the bytes not yet consumed; the next window starts where the
            // decoder stopped. With 600 KiB, given 256 KiB and 10 KiB unused, from is 246 KiB and
            // the new window runs to 512 KiB.
            const std::size_t unused = JxlDecoderReleaseInput(d);
            const std::size_t from = given - unused;
            given = std::min(bytes.size(), given + kPiece);
            JxlDecoderSetInput(d, data + from, given - from);
            if (given == bytes.size()) JxlDecoderCloseInput(d);
            break;
        }
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) throw CodecFailure("the header is damaged");
            // Pixel count is checked before anything is allocated for the picture.
            CheckPixels(info.xsize, info.ysize);
            if (result.headerOnly) return;
            {
                // libjxl works on 32-bit float planes, one a channel, then hands out 8-bit samples that we
                // turn into our raster (4 bytes a pixel).
                const std::uint64_t channels = info.num_color_channels + (info.alpha_bits > 0 ? 1 : 0) +
                                               info.num_extra_channels;
                // Per pixel: 4 bytes a channel of float planes, 1 a channel of 8-bit output, 4 of
                // raster. RGB with alpha gives 4 channels, 16 + 4 + 4 = 24 bytes.
                CheckMemory(info.xsize, info.ysize,
                            std::uint64_t{info.xsize} * info.ysize * (channels * 4 + channels + 4));
            }
            // Grey gives 1 channel and anything else 3, plus 1 for alpha; extra channels are not
            // asked for.
            format.num_channels = (info.num_color_channels == 1 ? 1 : 3) + (info.alpha_bits > 0 ? 1 : 0);
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            // Lossy pictures come in linear light unless asked otherwise, which 8 bits cannot hold without
            // banding: they are asked for in their own encoding, or in sRGB when it has none the decoder
            // can produce.
            if (!info.uses_original_profile) {
                JxlColorEncoding wanted{};
                // The preference must be set at this event, before the pixels are decoded, to take
                // effect.
                if (JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &wanted) !=
                        JXL_DEC_SUCCESS ||
                    wanted.transfer_function == JXL_TRANSFER_FUNCTION_LINEAR) {
                    wanted = JxlColorEncoding{};
                    wanted.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
                    wanted.white_point = JXL_WHITE_POINT_D65;
                    wanted.primaries = JXL_PRIMARIES_SRGB;
                    wanted.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
                    wanted.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
                }
                JxlDecoderSetPreferredColorProfile(d, &wanted);
            }
            std::size_t size = 0;
            // The data target is the profile of the pixels as handed out, after the preference
            // above; no profile is stored when it cannot be had.
            if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS &&
                size > 0) {
                std::string profile(size, '\0');
                if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                   reinterpret_cast<std::uint8_t*>(profile.data()),
                                                   size) == JXL_DEC_SUCCESS)
                    result.decoded.iccProfile = std::move(profile);
            }
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            std::size_t size = 0;
            if (JxlDecoderImageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS)
                throw CodecFailure("the picture has an unexpected form");
            // The buffer is sized by the decoder for this format and must stay alive until the
            // full-image event reads it.
            pixels.assign(size, 0);
            if (JxlDecoderSetImageOutBuffer(d, &format, pixels.data(), pixels.size()) != JXL_DEC_SUCCESS)
                throw CodecFailure("the picture has an unexpected form");
            break;
        }
        case JXL_DEC_FULL_IMAGE: {
            // The first frame is the page; an animation's later frames are not read.
            const int width = static_cast<int>(info.xsize), height = static_cast<int>(info.ysize);
            // Orientations from transpose onward swap the axes; the decoder hands out pixels
            // already turned, so width and height swap to match.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            const int w = turned ? height : width, h = turned ? width : height;
            // With alignment 0 the row stride is exactly the width times the channels.
            result.decoded.pix = PixFromInterleaved(pixels.data(), w, h, std::size_t(w) * format.num_channels,
                                                    static_cast<int>(format.num_channels));
            return;
        }
        case JXL_DEC_SUCCESS:
            // Success before any full image means the stream ended without a frame.
            throw CodecFailure("the file holds no picture");
        default:
            break;
        }
    }
}

} // namespace

Decoded ReadJxl(const std::filesystem::path& file, const LoadRequest& request) {
    // Only the first frame is read, so any later frame is past the end of a one-page file.
    if (request.frame > 0) FailPastEnd(1);
    Result result;
    Run(ReadWholeFile(file, kMaxJxlBytes), result);
    if (!result.decoded.pix) throw CodecFailure("the file holds no picture");
    return std::move(result.decoded);
}

// Reports 1 when the header decodes and passes the pixel check, 0 on any codec failure.
int JxlFrameCount(const std::filesystem::path& file) {
    try {
        Result result;
        result.headerOnly = true;
        Run(ReadWholeFile(file, kMaxJxlBytes), result);
        return 1;
    } catch (const CodecFailure&) {
        return 0;
    }
}

} // namespace pictavo::imaging

// The module is a function-local static, so the returned pointer stays valid for the life of the
// process.
extern "C" __attribute__((visibility("default"))) const void* PICTAVO_READER_MODULE_ENTRY() {
    static const pictavo::imaging::TPictureModule module{&pictavo::imaging::ReadJxl,
                                                         &pictavo::imaging::JxlFrameCount};
    return &module;
}
