/*
 * Builds test pictures from exact sample values. WritePng checks the sample count, then packs the
 * samples into zeroed rows: big-endian for 16-bit, leftmost sample in the high bits below 8. It
 * hands the rows to a libpng helper that writes the header, palette, transparency and image.
 * WriteMultiFrameDicom fills a DCMTK dataset with unsigned 8-bit single-channel multi-frame
 * attributes and saves it uncompressed. Failures from either library become std::runtime_error
 * naming the path.
 */
#include "imaging_writers.h"

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <png.h>

namespace pictavo::test {

namespace {

// No C++ object lives in this frame: libpng leaves it by longjmp on failure.
bool WritePngRows(std::FILE* file, const PngPicture& p, png_bytep* rows) {
    // With no error functions given, libpng's default error handling longjmps to png_jmpbuf, which
    // the setjmp below catches.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) return false;
    // setjmp returns nonzero only when libpng jumps back here after an error; the structures are
    // freed and the failure reported as false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colour,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Fills at most 256 entries.
    png_color palette[256];
    for (std::size_t i = 0; i < p.palette.size() && i < 256; ++i)
        palette[i] = {p.palette[i][0], p.palette[i][1], p.palette[i][2]};
    if (!p.palette.empty()) png_set_PLTE(png, info, palette, static_cast<int>(p.palette.size()));
    // Zero-initialised, so the fields a grey or RGB key leaves unset are 0.
    png_color_16 key{};
    // A one-value key fills gray and a three-value key fills red, green and blue; any other size
    // leaves the key zero.
    if (p.key.size() == 1) key.gray = static_cast<png_uint_16>(p.key[0]);
    if (p.key.size() == 3)
        key.red = static_cast<png_uint_16>(p.key[0]), key.green = static_cast<png_uint_16>(p.key[1]),
        key.blue = static_cast<png_uint_16>(p.key[2]);
    // Palette alpha takes precedence: the colour key is written only when there is no palette
    // alpha.
    if (!p.paletteAlpha.empty())
        png_set_tRNS(png, info, p.paletteAlpha.data(), static_cast<int>(p.paletteAlpha.size()), nullptr);
    else if (!p.key.empty())
        png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void WritePng(const std::filesystem::path& path, const PngPicture& p) {
    // Gray and Palette pictures have one sample per pixel, a palette index in the latter case.
    const int channels = p.colour == PngPicture::GrayAlpha ? 2
                         : p.colour == PngPicture::Rgb     ? 3
                         : p.colour == PngPicture::Rgba    ? 4
                                                           : 1;
    const std::size_t perRow = std::size_t(p.width) * channels;
    // Checked before any file is opened, so a wrong count throws and creates nothing.
    if (p.samples.size() != perRow * p.height) throw std::runtime_error("WritePng: wrong number of samples");
    // Rounds the row's bits up to whole bytes: 3 one-bit grey pixels give (3 + 7) / 8 = 1 byte,
    // and 2 sixteen-bit RGB pixels give (96 + 7) / 8 = 12.
    const std::size_t rowBytes = (perRow * p.bitDepth + 7) / 8;
    // Zero-filled, because depths below 8 OR each sample into its byte.
    std::vector<std::uint8_t> bytes(rowBytes * p.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = bytes.data() + rowBytes * y;
        rows.push_back(row);
        for (std::size_t i = 0; i < perRow; ++i) {
            const unsigned v = p.samples[y * perRow + i];
            if (p.bitDepth == 16) {
                row[2 * i] = static_cast<std::uint8_t>(v >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(v);
            } else {
                // Leftmost sample in the high bits.
                const std::size_t bit = i * p.bitDepth;
                // Bit depth 2, sample 5: bit = 10 lands in byte 1 with shift 8 - 2 - 2 = 4, so the
                // value 3 sets 0b00110000.
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - p.bitDepth - bit % 8));
            }
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    const bool written = WritePngRows(file, p, rows.data());
    // Closed before throwing, whether libpng succeeded or not.
    std::fclose(file);
    if (!written) throw std::runtime_error("libpng could not write " + path.string());
}

void WriteMultiFrameDicom(const std::filesystem::path& path, int width, int height, int frames,
                          const std::vector<std::uint8_t>& samples) {
    DcmFileFormat format;
    DcmDataset* data = format.getDataset();
    // Buffer that dcmGenerateUniqueIdentifier fills and returns for the instance UID.
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, UID_MultiframeGrayscaleByteSecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    data->putAndInsertString(DCM_Modality, "OT");
    data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    // NumberOfFrames is stored as decimal text.
    data->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    data->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(height));
    data->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(width));
    // 8 bits allocated and stored, with high bit 7 and pixel representation 0, make each sample an
    // unsigned byte.
    data->putAndInsertUint16(DCM_BitsAllocated, 8);
    data->putAndInsertUint16(DCM_BitsStored, 8);
    data->putAndInsertUint16(DCM_HighBit, 7);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // The byte count is taken from samples as given; the caller supplies width x height x frames
    // bytes.
    data->putAndInsertUint8Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    // Explicit VR little endian, uncompressed.
    const OFCondition status = format.saveFile(path.c_str(), EXS_LittleEndianExplicit);
    if (status.bad())
        throw std::runtime_error("DCMTK could not write " + path.string() + ": " + status.text());
}

} // namespace pictavo::test
