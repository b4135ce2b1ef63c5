// Writes a HEIF file of one flat colour whose colour is given by an nclx box (primaries and transfer), coded
// losslessly in RGB so that the samples are exactly those asked for. The command-line encoder leaves the box
// out (for another platform's sake); the library writes it when told.
//   make_nclx_heif PRIMARIES TRANSFER R G B OUT.heic
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <libheif/heif.h>

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PRIMARIES TRANSFER R G B OUT.heic\n", argv[0]);
        return 2;
    }
    constexpr int kWidth = 24, kHeight = 16;
    const auto fail = [](const heif_error& error) {
        std::fprintf(stderr, "%s\n", error.message);
        return 1;
    };
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_error e = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder); e.code)
        return fail(e);
    heif_encoder_set_lossless(encoder, 1);
    heif_encoder_set_parameter(encoder, "chroma", "444");
    heif_image* image = nullptr;
    if (heif_error e = heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        e.code)
        return fail(e);
    if (heif_error e = heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8); e.code)
        return fail(e);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) plane[y * stride + 3 * x + c] = static_cast<std::uint8_t>(std::atoi(argv[3 + c]));
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = static_cast<heif_color_primaries>(std::atoi(argv[1]));
    nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(std::atoi(argv[2]));
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    options->output_nclx_profile = nclx;
    if (heif_error e = heif_context_encode_image(context, image, encoder, options, nullptr); e.code) return fail(e);
    if (heif_error e = heif_context_write_to_file(context, argv[6]); e.code) return fail(e);
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return 0;
}
