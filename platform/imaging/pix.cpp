#include "platform/imaging/pix_p.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace pictavo {

namespace imaging {

void AdviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (from + kHuge - 1) & ~(kHuge - 1), last = (from + size) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

namespace {

// A photo's raster runs to tens of megabytes, made anew for every page; faulted in 4 KB at a time its memory
// costs more than decoding into it. Large rasters are mapped on their own and marked for huge pages (where
// the system offers them), and handed back whole when freed. Each block carries its size in front.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;
constexpr std::size_t kHeader = 16; // keeps the data 16-byte aligned

struct BlockHeader {
    std::size_t size;   // mapped bytes, 0 for a block of the heap
    std::size_t unused;
};

void* AllocatePixData(std::size_t size) {
    if (size > SIZE_MAX - (std::size_t{2} << 20)) return nullptr;
    void* block = nullptr;
    std::size_t mapped = 0;
    if (size >= kMappedFrom) {
        mapped = (size + kHeader + (std::size_t{2} << 20) - 1) & ~((std::size_t{2} << 20) - 1);
        block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        AdviseHugePages(block, mapped);
    } else {
        block = std::malloc(size + kHeader);
        if (!block) return nullptr;
    }
    static_cast<BlockHeader*>(block)->size = mapped;
    return static_cast<char*>(block) + kHeader;
}

void FreePixData(void* data) {
    if (!data) return;
    auto* block = reinterpret_cast<BlockHeader*>(static_cast<char*>(data) - kHeader);
    if (block->size) munmap(block, block->size);
    else std::free(block);
}

// Before any raster exists: blocks must be freed by the allocator that made them. And before any call at
// all: Leptonica writes its warnings ("Warning in pixScaleAreaMap ...") to the terminal from any function,
// reader or not, while every failure we care about comes back as a result and is said in our own words.
const bool kPixMemory = [] {
    setPixMemoryManager(AllocatePixData, FreePixData);
    InitLeptonica();
    return true;
}();

} // namespace

void InitLeptonica() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

namespace {

PIX* Mutable(const PIX* pix) {
    return const_cast<PIX*>(pix);
} // Leptonica's readers take no const

bool IsBlackAndWhiteMap(PIXCMAP* cmap) {
    if (pixcmapGetCount(cmap) != 2) return false;
    l_int32 r0, g0, b0, r1, g1, b1;
    pixcmapGetColor(cmap, 0, &r0, &g0, &b0);
    pixcmapGetColor(cmap, 1, &r1, &g1, &b1);
    const bool black0 = r0 == 0 && g0 == 0 && b0 == 0, white0 = r0 == 255 && g0 == 255 && b0 == 255;
    const bool black1 = r1 == 0 && g1 == 0 && b1 == 0, white1 = r1 == 255 && g1 == 255 && b1 == 255;
    return (black0 && white1) || (white0 && black1);
}

// 1, 2 or 4-bit indices into an 8-bit raster with the same colours: Leptonica's own widening of a 1-bit
// picture puts black and white in place of its map.
TPixPtr WidenMapped(PIX* p) {
    PIXCMAP* cmap = pixGetColormap(p);
    const int width = pixGetWidth(p), height = pixGetHeight(p), depth = pixGetDepth(p);
    TPixPtr out = Adopt(pixCreate(width, height, 8));
    PIXCMAP* wide = out ? pixcmapCreate(8) : nullptr;
    if (!wide) return nullptr;
    for (int i = 0; i < pixcmapGetCount(cmap); ++i) {
        l_int32 r, g, b;
        pixcmapGetColor(cmap, i, &r, &g, &b);
        pixcmapAddColor(wide, r, g, b);
    }
    pixSetColormap(out.get(), wide);
    pixCopyResolution(out.get(), p);
    const int inWpl = pixGetWpl(p), outWpl = pixGetWpl(out.get());
    for (int y = 0; y < height; ++y) {
        const l_uint32* in = pixGetData(p) + std::size_t(y) * inWpl;
        l_uint32* line = pixGetData(out.get()) + std::size_t(y) * outWpl;
        for (int x = 0; x < width; ++x) {
            const unsigned v = depth == 1 ? GET_DATA_BIT(in, x) : depth == 2 ? GET_DATA_DIBIT(in, x) : GET_DATA_QBIT(in, x);
            SET_DATA_BYTE(line, x, v);
        }
    }
    return out;
}

} // namespace

TPixPtr Normalize(TPixPtr pix) {
    if (!pix) return pix;
    PIX* p = pix.get();
    switch (pixGetDepth(p)) {
    case 1:
        if (PIXCMAP* cmap = pixGetColormap(p)) {
            // A two-colour map of black and white is plain 1 bit; other colours keep their map at 8 bits.
            if (IsBlackAndWhiteMap(cmap)) return Adopt(pixRemoveColormap(p, REMOVE_CMAP_TO_BINARY));
            return WidenMapped(p);
        }
        return pix;
    case 2:
    case 4:
        if (pixGetColormap(p)) return WidenMapped(p);
        return Adopt(pixConvertTo8(p, 1));
    case 8:
        return pix;
    case 16:
        return Adopt(pixConvert16To8(p, L_MS_BYTE));
    case 24:
        return Adopt(pixConvert24To32(p));
    case 32:
        if (pixGetSpp(p) == 4) {
            TPixPtr flat = Adopt(pixAlphaBlendUniform(p, 0xffffff00));
            if (flat) pixSetSpp(flat.get(), 3);
            return flat;
        }
        pixSetSpp(p, 3);
        return pix;
    default:
        return nullptr;
    }
}

TPixPtr Orient(TPixPtr pix, int code) {
    PIX* p = pix.get();
    switch (code) {
    case 2:
        return Adopt(pixFlipLR(nullptr, p));
    case 3:
        return Adopt(pixRotate180(nullptr, p));
    case 4:
        return Adopt(pixFlipTB(nullptr, p));
    case 5: { // transposed: a quarter turn clockwise, then mirrored
        TPixPtr turned = Adopt(pixRotate90(p, 1));
        return Adopt(pixFlipLR(nullptr, turned.get()));
    }
    case 6:
        return Adopt(pixRotate90(p, 1));
    case 7: { // transversed
        TPixPtr turned = Adopt(pixRotate90(p, 1));
        return Adopt(pixFlipTB(nullptr, turned.get()));
    }
    case 8:
        return Adopt(pixRotate90(p, -1));
    default:
        return pix;
    }
}

TPixPtr ToRgb(const PIX* pix) {
    TPixPtr rgb = Adopt(pixConvertTo32(Mutable(pix)));
    if (rgb) pixSetSpp(rgb.get(), 3);
    return rgb;
}

TPixPtr ToGray(const PIX* pix) {
    PIX* p = Mutable(pix);
    if (pixGetDepth(p) == 1) return Adopt(pixConvert1To8(nullptr, p, 255, 0));
    if (pixGetDepth(p) == 8 && !pixGetColormap(p)) return Adopt(pixCopy(nullptr, p));
    TPixPtr rgb = ToRgb(pix);
    if (!rgb) return nullptr;
    return Adopt(pixConvertRGBToGray(rgb.get(), 0.299f, 0.587f, 0.114f));
}

TImagingBitmap ToRgba(const PIX* pix) {
    TImagingBitmap bitmap;
    TPixPtr rgb = ToRgb(pix);
    if (!rgb) return bitmap;
    bitmap.width = bitmap.sourceWidth = pixGetWidth(rgb.get());
    bitmap.height = bitmap.sourceHeight = pixGetHeight(rgb.get());
    bitmap.rgba.resize(std::size_t(bitmap.width) * bitmap.height * 4);
    const l_uint32* data = pixGetData(rgb.get());
    const int wpl = pixGetWpl(rgb.get());
    std::uint8_t* out = bitmap.rgba.data();
    for (int y = 0; y < bitmap.height; ++y) {
        const l_uint32* line = data + std::size_t(y) * wpl;
        for (int x = 0; x < bitmap.width; ++x) {
            const l_uint32 v = line[x];
            *out++ = static_cast<std::uint8_t>(v >> 24);
            *out++ = static_cast<std::uint8_t>(v >> 16);
            *out++ = static_cast<std::uint8_t>(v >> 8);
            *out++ = 255;
        }
    }
    return bitmap;
}

TPixPtr ExactColormap(const PIX* rgb) {
    PIX* p = Mutable(rgb);
    const int w = pixGetWidth(p), h = pixGetHeight(p), wpl = pixGetWpl(p);
    const l_uint32* data = pixGetData(p);
    std::unordered_map<l_uint32, int> index;
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + std::size_t(y) * wpl;
        for (int x = 0; x < w; ++x) {
            const l_uint32 colour = line[x] & 0xffffff00;
            if (index.size() == 256 && !index.count(colour)) return nullptr;
            index.emplace(colour, static_cast<int>(index.size()));
        }
    }
    TPixPtr mapped = Adopt(pixCreate(w, h, 8));
    PIXCMAP* cmap = pixcmapCreate(8);
    std::vector<std::pair<int, l_uint32>> entries;
    for (const auto& [colour, i] : index) entries.emplace_back(i, colour);
    std::sort(entries.begin(), entries.end());
    for (const auto& [i, colour] : entries)
        pixcmapAddColor(cmap, colour >> 24, (colour >> 16) & 0xff, (colour >> 8) & 0xff);
    pixSetColormap(mapped.get(), cmap);
    pixCopyResolution(mapped.get(), p);
    l_uint32* out = pixGetData(mapped.get());
    const int outWpl = pixGetWpl(mapped.get());
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + std::size_t(y) * wpl;
        l_uint32* outLine = out + std::size_t(y) * outWpl;
        for (int x = 0; x < w; ++x) SET_DATA_BYTE(outLine, x, index[line[x] & 0xffffff00]);
    }
    return mapped;
}

} // namespace imaging
} // namespace pictavo
