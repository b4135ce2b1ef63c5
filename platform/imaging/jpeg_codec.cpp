// JPEG through libjpeg-turbo: decoded straight into the working raster (32-bit RGB or 8-bit grey), at a
// reduced scale for thumbnails; encoded with the caller's quality and input smoothing. A decoder that meets
// damaged data stops, as on an error: a page is never drawn with its missing part grey.
#include "platform/imaging/readers_p.h"
#include "pdf/file_bytes.h"

#include "pdf/image_import.h"
#include "pdf/limits.h"

#include "platform/imaging/colour_p.h"
#include "platform/imaging/pix_p.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs; gives the message codes.
#include <jerror.h>

namespace pictavo::imaging {

namespace {

constexpr std::size_t kMessageSize = JMSG_LENGTH_MAX + 64;

// libjpeg reports fatal errors by calling error_exit, which must not return: we jump back to the job's
// setjmp. Nothing with a destructor lives between the setjmp and the libjpeg calls; the job owns it all.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[kMessageSize]; // why the job stopped, in words for the user
    bool hostile = false;       // stopped by the scan limit or the deadline, not by damage
};

// Warnings about the file's form, not its pixels: the picture decodes as any reader shows it.
bool Harmless(int code) {
    switch (code) {
    case JWRN_EXTRANEOUS_DATA: // bytes before a marker, which many cameras write
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:    // colours taken as YCbCr, as readers do
    case JWRN_BOGUS_ICC:      // the profile is not used here
    case JWRN_NOT_SEQUENTIAL: // scan parameters a sequential frame ignores
        return true;
    default:
        return false;
    }
}

// The user's words for what stopped libjpeg; its own text where we have none.
void Explain(j_common_ptr cinfo, bool warning, char* out) {
    const jpeg_error_mgr& err = *cinfo->err;
    const char* text = nullptr;
    switch (err.msg_code) {
    case JWRN_JPEG_EOF:
        text = "the JPEG data ends early (the file is truncated)";
        break;
    case JWRN_HIT_MARKER:
        text = "the JPEG data is damaged (a scan ends early)";
        break;
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        text = "the JPEG data is damaged (a bad code in the compressed data)";
        break;
    case JWRN_MUST_RESYNC:
        text = "the JPEG data is damaged (a restart marker is missing or out of order)";
        break;
    case JWRN_BOGUS_PROGRESSION:
        text = "the JPEG data is damaged (its scans do not fit together)";
        break;
    case JERR_BAD_PRECISION:
        std::snprintf(out, kMessageSize, "%d-bit JPEG is not supported", err.msg_parm.i[0]);
        return;
    case JERR_SOF_UNSUPPORTED: {
        const int marker = err.msg_parm.i[0];
        if (marker == 0xC3 || marker == 0xCB)
            text = "lossless JPEG is not supported";
        else if ((marker >= 0xC5 && marker <= 0xC7) || (marker >= 0xCD && marker <= 0xCF))
            text = "hierarchical JPEG is not supported";
        break;
    }
    default:
        break;
    }
    if (text) {
        std::snprintf(out, kMessageSize, "%s", text);
        return;
    }
    char own[JMSG_LENGTH_MAX];
    (*err.format_message)(cinfo, own);
    std::snprintf(out, kMessageSize, "%s%s", warning ? "the JPEG data is damaged: " : "", own);
}

void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    Explain(cinfo, false, err->message);
    std::longjmp(err->jump, 1);
}

// A decoder's warning about missing or wrong pixels stops it like an error; a warning not known to be
// harmless counts as damage. Encoders warn only about our own calls, and traces are for debugging.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0 || !cinfo->is_decompressor || Harmless(cinfo->err->msg_code)) return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    Explain(cinfo, true, err->message);
    std::longjmp(err->jump, 1);
}

// Called by the decoder between rows of blocks: the scans, and the read's deadline, are checked there.
struct ProgressWatch {
    jpeg_progress_mgr pub{};
    ReadDeadline deadline;
    int scan = 0; // the last scan seen
    // Per component, the coefficients a scan has given a first pass of (bit k: coefficient k).
    std::uint64_t given[MAX_COMPONENTS] = {};
};

// False when the scan the decoder is in gives nothing new: a first pass over coefficients an earlier scan
// gave already. Refinements that do not follow on are libjpeg's own warning.
bool ScanAddsData(j_decompress_ptr cinfo, ProgressWatch& watch) {
    std::uint64_t bands = ~std::uint64_t{0};
    if (cinfo->progressive_mode) {
        if (cinfo->Ah != 0) return true;
        bands = 0;
        for (int k = cinfo->Ss; k <= std::min(cinfo->Se, 63); ++k) bands |= std::uint64_t{1} << k;
    }
    for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const int c = cinfo->cur_comp_info[i] ? cinfo->cur_comp_info[i]->component_index : -1;
        if (c < 0 || c >= MAX_COMPONENTS) continue;
        if (watch.given[c] & bands) return false;
        watch.given[c] |= bands;
    }
    return true;
}

void OnProgress(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    auto* watch = reinterpret_cast<ProgressWatch*>(cinfo->progress);
    if (cinfo->is_decompressor) {
        const auto decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (decompress->input_scan_number > kMaxJpegScans) {
            std::snprintf(err->message, kMessageSize,
                          "the JPEG data has more than %d scans; the file may be hostile or damaged", kMaxJpegScans);
            err->hostile = true;
            std::longjmp(err->jump, 1);
        }
        if (decompress->input_scan_number != watch->scan) {
            watch->scan = decompress->input_scan_number;
            if (!ScanAddsData(decompress, *watch)) {
                std::snprintf(err->message, kMessageSize,
                              "the JPEG data is damaged (a scan repeats what an earlier one gave)");
                std::longjmp(err->jump, 1);
            }
        }
    }
    if (watch->deadline.Passed()) {
        std::snprintf(err->message, kMessageSize, "%s", ReadDeadline::Message().c_str());
        err->hostile = true;
        std::longjmp(err->jump, 1);
    }
}

void InstallProgress(jpeg_decompress_struct& cinfo, ProgressWatch& watch) {
    watch.pub.progress_monitor = OnProgress;
    cinfo.progress = &watch.pub;
}

void InstallErrors(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    err.message[0] = '\0';
}

constexpr J_COLOR_SPACE kPixColorSpace = kLittleEndian ? JCS_EXT_XBGR : JCS_EXT_RGBX;

// The orientation code (1..8) of an Exif APP1 block, 1 when there is none.
int ExifOrientation(const JOCTET* data, std::size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const JOCTET* tiff = data + 6;
    const std::size_t length = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](std::size_t at) -> unsigned {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    const std::uint32_t ifd = u32(4);
    if (ifd > length - 2) return 1;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = std::size_t(ifd) + 2 + 12 * std::size_t(i);
        if (entry + 12 > length) break;
        if (u16(entry) != 0x0112) continue;
        const unsigned type = u16(entry + 2);
        const std::uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

struct ReadJob {
    ReadJob() { InstallErrors(err); }
    ~ReadJob() {
        if (created) jpeg_destroy_decompress(&cinfo);
        if (file) std::fclose(file);
        pixDestroy(&pix);
    }
    ReadJob(const ReadJob&) = delete;
    ReadJob& operator=(const ReadJob&) = delete;

    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    ProgressWatch progress;
    bool created = false;
    FILE* file = nullptr;
    LoadRequest request;
    bool headerOnly = false;
    PIX* pix = nullptr;
    std::vector<JSAMPLE> cmykRow, rgbRow;
    TransformPtr cmykTransform; // held here: a decoding error leaves by longjmp
    int denominator = 1;
    int orientation = 1;
    std::string iccProfile;
    std::vector<std::uint8_t> inks; // a CMYK picture read whole: C, M, Y, K as ink amounts
};

// The embedded ICC profile of the saved APP2 markers; empty when there is none or it is incomplete.
std::string IccProfile(j_decompress_ptr cinfo) {
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(cinfo, &data, &length) || !data) return {};
    std::string profile(reinterpret_cast<const char*>(data), length);
    std::free(data);
    return profile;
}

void WriteIccProfile(j_compress_ptr cinfo, std::string_view profile) {
    if (!profile.empty())
        jpeg_write_icc_profile(cinfo, reinterpret_cast<const JOCTET*>(profile.data()),
                               static_cast<unsigned int>(profile.size()));
}

int ReducedScale(JDIMENSION width, JDIMENSION height, int maxSide) {
    if (maxSide <= 0) return 1;
    const JDIMENSION longer = std::max(width, height);
    for (int denominator : {8, 4, 2})
        if ((longer + denominator - 1) / denominator >= static_cast<JDIMENSION>(maxSide)) return denominator;
    return 1;
}

// Adobe writes CMYK inverted (0 = full ink), and says so with its APP14 marker.
void CmykToPixRow(const JSAMPLE* cmyk, l_uint32* line, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        const l_uint32 r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
        line[x] = r << 24 | g << 16 | b << 8;
    }
}

// The whole picture's coefficients, which libjpeg keeps for a file of several scans and for a coefficient
// read: two bytes each, 64 a block.
std::uint64_t CoefficientBytes(j_decompress_ptr cinfo) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        const std::uint64_t across = comp.width_in_blocks + std::uint64_t(comp.h_samp_factor);
        const std::uint64_t down = comp.height_in_blocks + std::uint64_t(comp.v_samp_factor);
        bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

// False on a libjpeg error or damaged data (the reason in job.err.message).
bool Decode(ReadJob& job) {
    jpeg_decompress_struct& cinfo = job.cinfo;
    if (setjmp(job.err.jump)) return false;
    cinfo.err = &job.err.pub;
    jpeg_create_decompress(&cinfo);
    job.created = true;
    InstallProgress(cinfo, job.progress);
    jpeg_stdio_src(&cinfo, job.file);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (!job.headerOnly) jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    CheckPixels(cinfo.image_width, cinfo.image_height);
    if (job.headerOnly) return true;
    job.iccProfile = IccProfile(&cinfo);

    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && job.orientation == 1)
            job.orientation = ExifOrientation(m->data, m->data_length);

    job.denominator = ReducedScale(cinfo.image_width, cinfo.image_height, job.request.maxSide);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(job.denominator);
    if (job.request.maxSide > 0) {
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : kPixColorSpace;
    // The raster, and the coefficients of a file of several scans, before libjpeg or we allocate them. A
    // thumbnail is judged as the page would be: a picture the conversion refuses shows no preview either.
    // A CMYK page read whole keeps its inks beside the colours: one look whether kept or decoded.
    const bool keepInks = cmyk && job.denominator == 1 && job.request.maxSide <= 0;
    CheckMemory(cinfo.image_width, cinfo.image_height,
                std::uint64_t(cinfo.image_width) * cinfo.image_height * (gray ? 1 : keepInks ? 8 : 4) +
                    (jpeg_has_multiple_scans(&cinfo) ? CoefficientBytes(&cinfo) : 0));
    jpeg_start_decompress(&cinfo);

    const JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
    // Every sample of a 32-bit row is written by the decoder; 8-bit rows have padding, so those start zeroed.
    job.pix = gray ? pixCreate(width, height, 8) : pixCreateNoInit(width, height, 32);
    if (!job.pix) throw CodecFailure("not enough memory for the picture");
    if (!gray) pixSetSpp(job.pix, 3);
    l_uint32* data = pixGetData(job.pix);
    const int wpl = pixGetWpl(job.pix);
    if (cmyk) job.cmykRow.resize(std::size_t(width) * 4);
    if (keepInks) job.inks.resize(std::size_t(width) * height * 4);
    if (cmyk) job.cmykTransform = CmykToSrgb(job.iccProfile, cinfo.saw_Adobe_marker);
    void* transform = job.cmykTransform.get();
    if (transform) job.rgbRow.resize(std::size_t(width) * 3);

    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.output_scanline < height) {
        const JDIMENSION first = cinfo.output_scanline;
        const int wanted = cmyk ? 1 : static_cast<int>(std::min<JDIMENSION>(kBatch, height - first));
        for (int i = 0; i < wanted; ++i)
            rows[i] =
                cmyk ? job.cmykRow.data() : reinterpret_cast<JSAMPROW>(data + std::size_t(first + i) * wpl);
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(wanted));
        for (JDIMENSION i = 0; i < got; ++i) {
            l_uint32* line = data + std::size_t(first + i) * wpl;
            if (keepInks) {
                // Adobe's samples are 255 minus the ink.
                std::uint8_t* ink = job.inks.data() + std::size_t(first + i) * width * 4;
                const std::uint8_t flip = cinfo.saw_Adobe_marker ? 0xFF : 0;
                for (std::size_t k = 0; k < std::size_t(width) * 4; ++k)
                    ink[k] = static_cast<std::uint8_t>(job.cmykRow[k] ^ flip);
            }
            if (gray)
                SwapRowWords(line, wpl);
            else if (transform)
                CmykRowToPixLine(transform, job.cmykRow.data(), job.rgbRow.data(), line, width);
            else if (cmyk)
                CmykToPixRow(job.cmykRow.data(), line, width, cinfo.saw_Adobe_marker);
        }
        if (got == 0) break;
    }
    // The samples are RGB now: a CMYK profile describes only the inks kept beside them.
    if (cmyk && !keepInks) job.iccProfile.clear();
    jpeg_finish_decompress(&cinfo);
    return true;
}

FILE* OpenForReading(const std::filesystem::path& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) throw CodecFailure("the file cannot be opened");
    return f;
}

double Dpi(const jpeg_decompress_struct& cinfo, UINT16 density) {
    if (cinfo.density_unit == 1) return density;
    if (cinfo.density_unit == 2) return density * 2.54;
    return 0;
}

struct WriteJob {
    WriteJob() { InstallErrors(err); }
    ~WriteJob() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
    WriteJob(const WriteJob&) = delete;
    WriteJob& operator=(const WriteJob&) = delete;

    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const PIX* pix = nullptr; // 8-bit grey without colour map or 32-bit RGB
    const std::uint8_t* inks = nullptr; // or C, M, Y, K ink amounts, 4 bytes a pixel, of this size
    int inkWidth = 0, inkHeight = 0;
    std::vector<JSAMPLE> grayRow;
    int quality = 80, smoothing = 0;
    double dpiX = 0, dpiY = 0;
    std::string_view iccProfile;
};

UINT16 Density(double dpi) {
    return static_cast<UINT16>(std::clamp(std::lround(dpi), 1L, 65535L));
}

bool Encode(WriteJob& job) {
    jpeg_compress_struct& cinfo = job.cinfo;
    if (setjmp(job.err.jump)) return false;
    cinfo.err = &job.err.pub;
    jpeg_create_compress(&cinfo);
    job.created = true;
    jpeg_mem_dest(&cinfo, &job.buffer, &job.size);

    PIX* pix = const_cast<PIX*>(job.pix);
    const bool gray = !job.inks && pixGetDepth(pix) == 8;
    cinfo.image_width = static_cast<JDIMENSION>(job.inks ? job.inkWidth : pixGetWidth(pix));
    cinfo.image_height = static_cast<JDIMENSION>(job.inks ? job.inkHeight : pixGetHeight(pix));
    cinfo.input_components = gray ? 1 : 4;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : job.inks ? JCS_CMYK : kPixColorSpace;
    // CMYK is coded as it is, under Adobe's marker, which the library writes for it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(job.quality, 1, 100), TRUE);
    cinfo.smoothing_factor = std::clamp(job.smoothing, 0, 100);
    if (job.dpiX > 0 && job.dpiY > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = Density(job.dpiX);
        cinfo.Y_density = Density(job.dpiY);
    }
    jpeg_start_compress(&cinfo, TRUE);
    WriteIccProfile(&cinfo, job.iccProfile);

    if (job.inks) {
        // Adobe's form: 255 minus the ink, as readers take a CMYK JPEG under that marker.
        const std::size_t stride = std::size_t(job.inkWidth) * 4;
        job.grayRow.resize(stride);
        while (cinfo.next_scanline < cinfo.image_height) {
            const std::uint8_t* ink = job.inks + std::size_t(cinfo.next_scanline) * stride;
            for (std::size_t k = 0; k < stride; ++k) job.grayRow[k] = static_cast<JSAMPLE>(255 - ink[k]);
            JSAMPROW row = job.grayRow.data();
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        return true;
    }
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    if (gray) job.grayRow.resize(std::size_t(wpl) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        l_uint32* line = data + std::size_t(cinfo.next_scanline) * wpl;
        JSAMPROW row = reinterpret_cast<JSAMPROW>(line);
        if (gray) {
            std::memcpy(job.grayRow.data(), line, job.grayRow.size());
            SwapRowWords(reinterpret_cast<std::uint32_t*>(job.grayRow.data()), wpl);
            row = job.grayRow.data();
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

// Decoding and coding again row by row: the whole picture is never held.
struct TranscodeJob {
    TranscodeJob() { InstallErrors(err); }
    ~TranscodeJob() {
        if (decoding) jpeg_destroy_decompress(&in);
        if (encoding) jpeg_destroy_compress(&out);
        if (file) std::fclose(file);
        std::free(buffer);
    }
    TranscodeJob(const TranscodeJob&) = delete;
    TranscodeJob& operator=(const TranscodeJob&) = delete;

    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    ErrorManager err{};
    ProgressWatch progress;
    bool decoding = false, encoding = false, plain = true;
    FILE* file = nullptr;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPLE> rows;
    std::vector<JSAMPROW> pointers;
    int orientation = 1;
};

bool Transcode(TranscodeJob& job, int quality, int smoothing) {
    jpeg_decompress_struct& in = job.in;
    jpeg_compress_struct& out = job.out;
    if (setjmp(job.err.jump)) return false;
    in.err = &job.err.pub;
    jpeg_create_decompress(&in);
    job.decoding = true;
    InstallProgress(in, job.progress);
    jpeg_stdio_src(&in, job.file);
    jpeg_save_markers(&in, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&in, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&in, TRUE);
    // CMYK pictures need the ordinary way's conversion.
    if (in.jpeg_color_space == JCS_CMYK || in.jpeg_color_space == JCS_YCCK) {
        job.plain = false;
        return false;
    }
    CheckMemory(in.image_width, in.image_height, jpeg_has_multiple_scans(&in) ? CoefficientBytes(&in) : 0);
    for (jpeg_saved_marker_ptr m = in.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && job.orientation == 1)
            job.orientation = ExifOrientation(m->data, m->data_length);
    const bool gray = in.jpeg_color_space == JCS_GRAYSCALE;
    in.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&in);

    out.err = &job.err.pub;
    jpeg_create_compress(&out);
    job.encoding = true;
    jpeg_mem_dest(&out, &job.buffer, &job.size);
    out.image_width = in.output_width;
    out.image_height = in.output_height;
    out.input_components = in.output_components;
    out.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&out);
    jpeg_set_quality(&out, std::clamp(quality, 1, 100), TRUE);
    out.smoothing_factor = std::clamp(smoothing, 0, 100);
    if (in.density_unit == 1 || in.density_unit == 2) {
        out.density_unit = in.density_unit;
        out.X_density = in.X_density;
        out.Y_density = in.Y_density;
    }
    jpeg_start_compress(&out, TRUE);
    // The samples are coded again unchanged: their profile still describes them.
    WriteIccProfile(&out, IccProfile(&in));

    const std::size_t stride = std::size_t(in.output_width) * std::size_t(in.output_components);
    const int batch = std::max(1, in.rec_outbuf_height);
    job.rows.resize(stride * std::size_t(batch));
    job.pointers.resize(static_cast<std::size_t>(batch));
    for (int i = 0; i < batch; ++i) job.pointers[std::size_t(i)] = job.rows.data() + stride * std::size_t(i);
    while (in.output_scanline < in.output_height) {
        const JDIMENSION got = jpeg_read_scanlines(&in, job.pointers.data(), static_cast<JDIMENSION>(batch));
        if (got == 0) return false;
        jpeg_write_scanlines(&out, job.pointers.data(), got);
    }
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    return true;
}

// A coefficient read: the entropy-coded data decoded whole, without the inverse DCT or a raster (but for a
// single scan's last row).
struct CoefficientJob {
    CoefficientJob() { InstallErrors(err); }
    ~CoefficientJob() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    CoefficientJob(const CoefficientJob&) = delete;
    CoefficientJob& operator=(const CoefficientJob&) = delete;

    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    ProgressWatch progress;
    bool created = false;
    std::string budget; // why the coefficients would take too much memory
    std::vector<JSAMPLE> row; // the last row of a single scan, read whole
};

bool ReadCoefficients(CoefficientJob& job, std::string_view jpeg) {
    jpeg_decompress_struct& cinfo = job.cinfo;
    if (setjmp(job.err.jump)) return false;
    cinfo.err = &job.err.pub;
    jpeg_create_decompress(&cinfo);
    job.created = true;
    InstallProgress(cinfo, job.progress);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg stands in the standard tables for missing ones (as motion JPEG leaves them out); a PDF reader
    // need not.
    if (!cinfo.arith_code)
        for (int c = 0; c < cinfo.comps_in_scan; ++c) {
            const jpeg_component_info* comp = cinfo.cur_comp_info[c];
            if (comp && (!cinfo.dc_huff_tbl_ptrs[comp->dc_tbl_no] ||
                         (!cinfo.progressive_mode && !cinfo.ac_huff_tbl_ptrs[comp->ac_tbl_no]))) {
                std::snprintf(job.err.message, kMessageSize, "the JPEG data has no Huffman tables");
                return false;
            }
        }
    if (std::uint64_t(cinfo.image_width) * cinfo.image_height > kMaxImagePixels)
        job.budget = "the picture is too large (" + std::to_string(cinfo.image_width) + " x " +
                     std::to_string(cinfo.image_height) + " pixels)";
    else
        job.budget = PictureBudgetProblem(cinfo.image_width, cinfo.image_height, CoefficientBytes(&cinfo));
    if (!job.budget.empty()) return false;
    if (!jpeg_has_multiple_scans(&cinfo)) {
        // One scan: each block's codes are decoded and dropped (libjpeg's skipping), with no array of the
        // whole picture's coefficients; a skip to the very end decodes nothing, so the last row is read,
        // at an eighth of the size.
        cinfo.scale_num = 1;
        cinfo.scale_denom = 8;
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&cinfo);
        if (cinfo.output_height > 1) jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1);
        job.row.resize(std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components));
        JSAMPROW row = job.row.data();
        while (cinfo.output_scanline < cinfo.output_height)
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
        jpeg_finish_decompress(&cinfo);
        return true;
    }
    jpeg_read_coefficients(&cinfo);
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

int ExifOrientationOf(const unsigned char* app1, std::size_t size) { return ExifOrientation(app1, size); }

Decoded ReadJpeg(const std::filesystem::path& file, const LoadRequest& request) {
    ReadJob job;
    job.request = request;
    job.file = OpenForReading(file);
    if (!Decode(job)) throw CodecFailure(job.err.message);
    Decoded decoded;
    decoded.pix = Adopt(job.pix);
    job.pix = nullptr;
    decoded.dpiX = Dpi(job.cinfo, job.cinfo.X_density);
    decoded.dpiY = Dpi(job.cinfo, job.cinfo.Y_density);
    decoded.orientation = job.orientation;
    decoded.iccProfile = std::move(job.iccProfile);
    decoded.cmyk = std::move(job.inks);
    decoded.decodeDenominator = job.denominator;
    decoded.fullWidth = static_cast<int>(job.cinfo.image_width);
    decoded.fullHeight = static_cast<int>(job.cinfo.image_height);
    return decoded;
}

bool JpegHeaderReadable(const std::filesystem::path& file) {
    ReadJob job;
    job.headerOnly = true;
    job.file = std::fopen(file.c_str(), "rb");
    if (!job.file) return false;
    try {
        return Decode(job);
    } catch (const CodecFailure&) {
        return false;
    }
}

std::string WriteJpeg(const PIX* pix, int quality, int smoothing, double dpiX, double dpiY,
                      std::string_view iccProfile) {
    PIX* p = const_cast<PIX*>(pix);
    TPixPtr converted;
    if (pixGetDepth(p) == 1) {
        converted = ToGray(pix);
    } else if (PIXCMAP* cmap = pixGetColormap(p)) {
        l_int32 colour = 1;
        pixcmapHasColor(cmap, &colour);
        converted = colour ? ToRgb(pix) : ToGray(pix);
    }
    WriteJob job;
    job.pix = converted ? converted.get() : pix;
    job.quality = quality == kAutoJpegQuality && job.pix ? ChooseJpegQuality(job.pix, smoothing) : quality;
    job.smoothing = smoothing;
    job.dpiX = dpiX;
    job.dpiY = dpiY;
    // A profile is written only where it describes the samples coded: grey for grey, RGB for colour.
    if (job.pix && IccProfileComponents(iccProfile) == (pixGetDepth(const_cast<PIX*>(job.pix)) == 8 ? 1 : 3))
        job.iccProfile = iccProfile;
    if (!job.pix || !Encode(job))
        throw CodecFailure(job.err.message[0] ? job.err.message : "not enough memory");
    return std::string(reinterpret_cast<const char*>(job.buffer), job.size);
}

std::string WriteCmykJpeg(const std::vector<std::uint8_t>& inks, int width, int height, int quality, int smoothing,
                          double dpiX, double dpiY, std::string_view iccProfile) {
    if (width <= 0 || height <= 0 || inks.size() != std::size_t(width) * std::size_t(height) * 4)
        throw CodecFailure("the inks do not fill the picture");
    WriteJob job;
    job.inks = inks.data();
    job.inkWidth = width;
    job.inkHeight = height;
    job.quality = quality;
    job.smoothing = smoothing;
    job.dpiX = dpiX;
    job.dpiY = dpiY;
    if (IccProfileComponents(iccProfile) == 4) job.iccProfile = iccProfile;
    if (!Encode(job)) throw CodecFailure(job.err.message[0] ? job.err.message : "not enough memory");
    return std::string(reinterpret_cast<const char*>(job.buffer), job.size);
}

} // namespace pictavo::imaging

namespace pictavo {

int JpegOrientation(std::string_view jpeg) {
    const auto* bytes = reinterpret_cast<const JOCTET*>(jpeg.data());
    if (jpeg.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
    std::size_t at = 2;
    // Marker segments up to the first scan or frame; every length is checked against the end.
    while (at + 4 <= jpeg.size() && bytes[at] == 0xFF) {
        const JOCTET marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                               marker != 0xCC))
            break;
        const std::size_t length = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        if (marker == JPEG_APP0 + 1) {
            const int code = imaging::ExifOrientationOf(bytes + at + 4, length - 2);
            if (code != 1) return code;
        }
        at += 2 + length;
    }
    return 1;
}

TJpegDataCheck CheckJpegData(std::string_view jpeg) {
    imaging::CoefficientJob job;
    TJpegDataCheck check;
    check.sound = imaging::ReadCoefficients(job, jpeg);
    if (!check.sound) {
        check.tooLarge = !job.budget.empty();
        check.reason = !job.budget.empty() ? job.budget : job.err.message;
    }
    return check;
}

} // namespace pictavo

namespace pictavo {

std::optional<TJpegTranscode> TranscodeJpeg(const std::filesystem::path& file, int quality, int smoothing) {
    using namespace imaging;
    TranscodeJob job;
    try {
        job.file = OpenForReading(file);
        if (!Transcode(job, quality, smoothing)) {
            // The ordinary way would spend the same time to the same end.
            if (job.err.hostile)
                throw ImagingError(PrintableName(file.filename()) + ": page 1 cannot be read: " + job.err.message);
            return std::nullopt;
        }
    } catch (const CodecFailure&) {
        return std::nullopt;
    }
    TJpegTranscode result;
    result.jpeg.assign(reinterpret_cast<const char*>(job.buffer), job.size);
    result.orientation = job.orientation;
    result.width = static_cast<int>(job.in.output_width);
    result.height = static_cast<int>(job.in.output_height);
    result.dpiX = Dpi(job.in, job.in.X_density);
    result.dpiY = Dpi(job.in, job.in.Y_density);
    return result;
}

} // namespace pictavo
