// HEIF (HEVC) and AVIF pictures through libheif: each top-level picture is a page, decoded to 8-bit RGB(A) with
// the container's turns, mirrors and crops applied. The size is checked from the headers before decoding.
// A container is parsed once for all its pages: a file of many pictures read page by page would otherwise be
// parsed again for every page.
#include "platform/imaging/reader_modules_p.h"

#include "platform/imaging/pix_p.h"

#include "pdf/limits.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include <lcms2.h>
#include <libheif/heif.h>

namespace pictavo::imaging {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleFree {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

void Check(const heif_error& error) {
    if (error.code == heif_error_Ok) return;
    // libheif's own bounds are reported as memory errors: say which bound it was.
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        throw CodecFailure(std::string("the file is over a limit of the HEIF reader (") + error.message +
                           "); it may be hostile or damaged");
    if (error.code == heif_error_Memory_allocation_error) throw CodecFailure("there is not enough memory");
    if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature)
        throw CodecFailure(std::string("the picture uses a feature that cannot be read (") + error.message + ")");
    throw CodecFailure(std::string("the picture data is damaged or cut short (") + error.message + ")");
}

// The big-endian number of `size` bytes at `p`.
std::uint64_t BigEndian(const unsigned char* p, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | p[i];
    return value;
}

// The entries the file's item table ("iinf" in "meta") declares, read from the box headers alone; 0 when the
// boxes cannot be followed (libheif then says why).
std::uint64_t DeclaredItems(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return 0;
    in.seekg(0, std::ios::end);
    const std::streamoff fileSize = in.tellg();
    if (fileSize <= 0) return 0;
    struct Box {
        std::uint64_t body = 0, end = 0; // where its content starts, and its end
        char type[4] = {};
    };
    // The box at `at` within a container ending at `end`; false past the end or when damaged. A box said to
    // run past its container is taken to end with it.
    const auto read = [&in](std::uint64_t at, std::uint64_t end, Box& box) {
        if (at + 8 > end) return false;
        unsigned char head[16] = {};
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(std::min<std::uint64_t>(16, end - at)));
        std::uint64_t size = BigEndian(head, 4), header = 8;
        std::memcpy(box.type, head + 4, 4);
        if (size == 1) {
            if (at + 16 > end) return false;
            size = BigEndian(head + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header) return false;
        box.body = at + header;
        box.end = size > end - at ? end : at + size;
        return true;
    };
    // Boxes are at least 8 bytes: a bound on how many are looked at keeps a file of tiny boxes cheap.
    constexpr int kMaxBoxes = 4096;
    const auto find = [&read](std::uint64_t from, std::uint64_t end, const char* type, Box& found) {
        Box box;
        for (int i = 0; i < kMaxBoxes && read(from, end, box); ++i, from = box.end)
            if (std::memcmp(box.type, type, 4) == 0) {
                found = box;
                return true;
            }
        return false;
    };
    // "meta" and "iinf" are full boxes: a version byte and three bytes of flags first.
    Box meta, iinf;
    if (!find(0, static_cast<std::uint64_t>(fileSize), "meta", meta) || !find(meta.body + 4, meta.end, "iinf", iinf))
        return 0;
    unsigned char head[8] = {};
    if (iinf.body + 8 > iinf.end) return 0;
    in.clear();
    in.seekg(static_cast<std::streamoff>(iinf.body));
    if (!in.read(reinterpret_cast<char*>(head), 8)) return 0;
    return head[0] == 0 ? BigEndian(head + 4, 2) : BigEndian(head + 4, 4);
}

std::atomic<int> containerReads{0};

// A file parsed by libheif, with its top-level pictures in the file's order.
struct Container {
    std::unique_ptr<heif_context, ContextFree> context;
    std::vector<heif_item_id> ids;
    bool av1 = false; // AVIF by its brand: AV1 coded
};

bool AomDecoderPresent() {
    static const bool present = [] {
        const heif_decoder_descriptor* decoders[16];
        const int count = heif_get_decoder_descriptors(heif_compression_AV1, decoders, 16);
        for (int i = 0; i < count; ++i)
            if (std::strcmp(heif_decoder_descriptor_get_id_name(decoders[i]), "aom") == 0) return true;
        return false;
    }();
    return present;
}

std::unique_ptr<Container> Open(const std::filesystem::path& file) {
    if (const std::uint64_t items = DeclaredItems(file); items > kMaxHeifItems)
        throw CodecFailure("the file holds " + std::to_string(items) +
                           " items (pictures, their parts and their data), more than " +
                           std::to_string(kMaxHeifItems) + "; it may be hostile or damaged");
    auto container = std::make_unique<Container>();
    container->context.reset(heif_context_alloc());
    heif_context* context = container->context.get();
    if (!context) throw CodecFailure("there is not enough memory");
    // The library's own bound is a side squared; ours is checked again below from the stored size.
    heif_context_set_maximum_image_size_limit(context, static_cast<int>(std::sqrt(double(kMaxImagePixels))));
#if LIBHEIF_HAVE_VERSION(1, 19, 0)
    // Newer libheif bounds its own allocations: from the picture budget, and no more items than read here.
    if (const heif_security_limits* defaults = heif_context_get_security_limits(context)) {
        heif_security_limits limits = *defaults;
        limits.max_image_size_pixels = kMaxImagePixels;
        limits.max_memory_block_size = kMaxPictureBytes;
        limits.max_items = kMaxHeifItems;
        limits.max_color_profile_size = static_cast<std::uint32_t>(kMaxIccProfileBytes);
        heif_context_set_security_limits(context, &limits);
    }
#endif
    ++containerReads;
    Check(heif_context_read_from_file(context, file.c_str(), nullptr));
    {
        std::ifstream in(file, std::ios::binary);
        char head[64] = {};
        in.read(head, sizeof head);
        const heif_brand brand = heif_main_brand(reinterpret_cast<const std::uint8_t*>(head),
                                                 static_cast<int>(in.gcount()));
        container->av1 = brand == heif_avif || brand == heif_avis;
    }
    const int count = heif_context_get_number_of_top_level_images(context);
    if (count <= 0) throw CodecFailure("the file holds no picture");
    if (count > kMaxHeifPictures)
        throw CodecFailure("the file holds " + std::to_string(count) + " pictures, more than " +
                           std::to_string(kMaxHeifPictures) + "; it may be hostile or damaged");
    container->ids.resize(static_cast<std::size_t>(count));
    heif_context_get_list_of_top_level_image_IDs(context, container->ids.data(), count);
    return container;
}

// Containers parsed lately and not in use, known by device, inode, size and change time: the pages of one
// file are read one after another, by one worker or several (each then takes a container of its own).
class Containers {
public:
    using Key = std::tuple<dev_t, ino_t, off_t, time_t, long>;

    // A container of one file, given back to the pool when the lease ends.
    class Lease {
    public:
        Lease(Containers& pool, const Key& key, std::unique_ptr<Container> container)
            : pool_(pool), key_(key), container_(std::move(container)) {}
        ~Lease() { pool_.GiveBack(key_, std::move(container_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Container* operator->() const { return container_.get(); }

    private:
        Containers& pool_;
        Key key_;
        std::unique_ptr<Container> container_;
    };

    std::unique_ptr<Lease> Take(const std::filesystem::path& file) {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0) throw CodecFailure("the file cannot be opened");
        const Key key{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        {
            const std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it)
                if (it->first == key) {
                    std::unique_ptr<Container> container = std::move(it->second);
                    idle_.erase(it);
                    return std::make_unique<Lease>(*this, key, std::move(container));
                }
        }
        return std::make_unique<Lease>(*this, key, Open(file));
    }

private:
    void GiveBack(const Key& key, std::unique_ptr<Container> container) {
        const std::lock_guard lock(mutex_);
        idle_.emplace_front(key, std::move(container));
        // Each holds its file open and its parsed boxes: only the last few are kept.
        if (idle_.size() > 4) idle_.pop_back();
    }

    std::mutex mutex_;
    std::list<std::pair<Key, std::unique_ptr<Container>>> idle_; // the latest first
};

Containers& Pool() {
    static Containers pool;
    return pool;
}

std::string Profile(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_rICC && type != heif_color_profile_type_prof) return {};
    std::string profile(heif_image_handle_get_raw_color_profile_size(handle), '\0');
    if (profile.empty() || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

// The decoding curve (coded value to linear light) of an nclx transfer as Little CMS's parametric curve
// (type 4: Y = (aX + b)^g from X = d on, cX below it); null for the sRGB curve, which stands in for what is
// unspecified and what a page cannot show (PQ, HLG).
cmsToneCurve* TransferCurve(heif_transfer_characteristics transfer) {
    switch (transfer) {
    case heif_transfer_characteristic_linear: {
        const double one[1] = {1.0};
        return cmsBuildParametricToneCurve(nullptr, 1, one);
    }
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: {
        // The inverse of the camera curve 1.099 L^0.45 - 0.099 (4.5 L near black).
        const double bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        return cmsBuildParametricToneCurve(nullptr, 4, bt709);
    }
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: {
        const double gamma[1] = {2.2};
        return cmsBuildParametricToneCurve(nullptr, 1, gamma);
    }
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G: {
        const double gamma[1] = {2.8};
        return cmsBuildParametricToneCurve(nullptr, 1, gamma);
    }
    default: return nullptr;
    }
}

// A profile made by Little CMS for colour the file describes by its nclx box (primaries and transfer) rather
// than by an ICC profile; empty for sRGB (BT.709 primaries with the sRGB curve), which readers take anyway,
// and for primaries not known.
std::string NclxProfile(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return {};
    const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owner(
        nclx, heif_nclx_color_profile_free);
    const bool srgbPrimaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                               nclx->color_primaries == heif_color_primaries_unspecified;
    cmsToneCurve* curve = TransferCurve(nclx->transfer_characteristics);
    if (srgbPrimaries && !curve) return {};
    if (!curve) {
        const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    if (!curve) return {};
    cmsCIExyY white = {nclx->color_primary_white_x, nclx->color_primary_white_y, 1.0};
    cmsCIExyYTRIPLE primaries = {{nclx->color_primary_red_x, nclx->color_primary_red_y, 1.0},
                                 {nclx->color_primary_green_x, nclx->color_primary_green_y, 1.0},
                                 {nclx->color_primary_blue_x, nclx->color_primary_blue_y, 1.0}};
    if (srgbPrimaries) {
        white = {0.3127, 0.3290, 1.0};
        primaries.Red = {0.64, 0.33, 1.0};
        primaries.Green = {0.30, 0.60, 1.0};
        primaries.Blue = {0.15, 0.06, 1.0};
    }
    std::string bytes;
    const bool known = white.y > 0 && primaries.Red.y > 0 && primaries.Green.y > 0 && primaries.Blue.y > 0;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    if (cmsHPROFILE profile = known ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr) {
        cmsSetProfileVersion(profile, 2.1);
        cmsUInt32Number size = 0;
        if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
            bytes.resize(size);
            if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
        }
        cmsCloseProfile(profile);
    }
    cmsFreeToneCurve(curve);
    return bytes;
}

} // namespace

Decoded ReadHeif(const std::filesystem::path& file, const LoadRequest& request) {
    const auto container = Pool().Take(file);
    const std::vector<heif_item_id>& ids = (*container)->ids;
    if (request.frame >= static_cast<int>(ids.size())) FailPastEnd(static_cast<int>(ids.size()));
    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_get_image_handle((*container)->context.get(), ids[static_cast<std::size_t>(request.frame)],
                                        &rawHandle));
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    CheckPixels(static_cast<std::uint64_t>(std::max(0, heif_image_handle_get_ispe_width(handle.get()))),
                static_cast<std::uint64_t>(std::max(0, heif_image_handle_get_ispe_height(handle.get()))));
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    {
        // The decoded planes (3 of them, 2 bytes a sample past 8 bits, and the alpha plane), the
        // interleaved RGB(A) copy and our raster, before libheif allocates any of them; a grid of tiles
        // is counted at the size it makes.
        const std::uint64_t width = static_cast<std::uint64_t>(std::max(0, heif_image_handle_get_width(handle.get())));
        const std::uint64_t height = static_cast<std::uint64_t>(std::max(0, heif_image_handle_get_height(handle.get())));
        const std::uint64_t sample = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ? 2 : 1;
        CheckMemory(width, height, width * height * ((alpha ? 4 : 3) * sample + (alpha ? 4 : 3) + 4));
    }

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) throw CodecFailure("there is not enough memory");
    options->convert_hdr_to_8bit = 1;
    // AV1 through libaom where libheif has it: dav1d prints its complaints about damaged data on standard error.
    if ((*container)->av1 && AomDecoderPresent()) options->decoder_id = "aom";
    // The library offers progress reports but no way to stop a decode, so the read deadline has no hook here;
    // the size bound above keeps a single decode finite.
    heif_image* rawImage = nullptr;
    Check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()));
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 || stride <= 0) throw CodecFailure("the picture has an unexpected form");
    CheckPixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

    Decoded decoded;
    if (alpha && heif_image_handle_is_premultiplied_alpha(handle.get())) {
        // Colours already multiplied by their alpha: over white, what alpha hides is white added.
        std::vector<std::uint8_t> flat(std::size_t(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = plane + std::size_t(y) * static_cast<std::size_t>(stride);
            std::uint8_t* out = flat.data() + std::size_t(y) * width * 3;
            for (int x = 0; x < width; ++x, in += 4, out += 3)
                for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::min(255, in[c] + 255 - in[3]));
        }
        decoded.pix = PixFromInterleaved(flat.data(), width, height, std::size_t(width) * 3, 3);
    } else {
        decoded.pix = PixFromInterleaved(plane, width, height, static_cast<std::size_t>(stride), alpha ? 4 : 3);
    }
    decoded.iccProfile = Profile(handle.get());
    if (decoded.iccProfile.empty()) decoded.iccProfile = NclxProfile(handle.get());
    return decoded;
}

int HeifFrameCount(const std::filesystem::path& file) {
    try {
        return static_cast<int>((*Pool().Take(file))->ids.size());
    } catch (const CodecFailure&) {
        return 0;
    }
}

} // namespace pictavo::imaging

// How many times a container was parsed: tests count the work of reading many pages with it.
extern "C" __attribute__((visibility("default"))) int pictavo_heif_container_reads() {
    return pictavo::imaging::containerReads.load();
}

extern "C" __attribute__((visibility("default"))) const void* PICTAVO_READER_MODULE_ENTRY() {
    static const pictavo::imaging::TPictureModule module{&pictavo::imaging::ReadHeif,
                                                         &pictavo::imaging::HeifFrameCount};
    return &module;
}
