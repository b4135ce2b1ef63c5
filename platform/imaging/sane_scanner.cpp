// Scanners through libsane: device list, options (mode, resolution, source) and the pages themselves.
// SANE honours SANE_CONFIG_DIR, which is how the tests reach its `test` backend wherever it is disabled.
#include "platform/imaging/reader_modules_p.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

namespace pictavo::imaging {

namespace {

// SANE is initialised once per run and never left: backends keep their state for the whole run. One call at
// a time, whichever thread makes it.
std::mutex& SaneMutex() {
    // A function-local static is built on first use, and its construction is thread-safe under
    // C++11.
    static std::mutex mutex;
    return mutex;
}

bool SaneReady(std::string& error) {
    // The lambda runs once, so a failed start is never retried: every later call gives the same
    // error. The null callback means backends get no authorisation prompts.
    static const SANE_Status status = [] {
        SANE_Int version = 0;
        return sane_init(&version, nullptr);
    }();
    if (status != SANE_STATUS_GOOD) error = std::string("SANE cannot start: ") + sane_strstatus(status);
    return status == SANE_STATUS_GOOD;
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Words a user can act on for the statuses a scan meets; SANE's own text for the rest.
std::string Reason(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_DEVICE_BUSY: return "the scanner is busy (another program may be using it)";
    case SANE_STATUS_NO_DOCS: return "the document feeder is empty";
    case SANE_STATUS_COVER_OPEN: return "the scanner's cover is open";
    case SANE_STATUS_JAMMED: return "the paper is jammed in the document feeder";
    case SANE_STATUS_CANCELLED: return "the scan was cancelled";
    case SANE_STATUS_ACCESS_DENIED: return "access to the scanner was denied";
    case SANE_STATUS_IO_ERROR: return "the scanner does not answer (input/output error)";
    case SANE_STATUS_NO_MEM: return "there is not enough memory for the scan";
    // SANE's text is lowered to read inside sentences such as "page 2: ...".
    default: return Lower(sane_strstatus(status));
    }
}

class Device {
public:
    ~Device() {
        // Open clears `handle_` on failure, so only a handle that was opened is closed.
        if (handle_) sane_close(handle_);
    }
    bool Open(const std::string& name, std::string& error) {
        const SANE_Status status = sane_open(name.c_str(), &handle_);
        if (status == SANE_STATUS_GOOD) return true;
        // sane_open may leave the handle unset on failure; clearing it keeps the destructor from
        // closing it.
        handle_ = nullptr;
        // For a name no backend knows SANE says "invalid argument" the first time, "unsupported" after.
        error = status == SANE_STATUS_INVAL || status == SANE_STATUS_UNSUPPORTED
                    ? "there is no such scanner"
                    : Reason(status);
        return false;
    }
    SANE_Handle Handle() const { return handle_; }

    // The option's number and descriptor, or -1 when the device has no active option of that name.
    int Find(const char* name, const SANE_Option_Descriptor** descriptor = nullptr) const {
        // Option 0 holds the option count, so names are searched from 1 until SANE returns no
        // descriptor past the last option. The first active option with the name wins.
        for (int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
            if (!d) return -1;
            if (d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
                if (descriptor) *descriptor = d;
                return i;
            }
        }
    }
    std::vector<std::string> Strings(const char* name) const {
        std::vector<std::string> values;
        const SANE_Option_Descriptor* d = nullptr;
        // Empty when the option is absent or is constrained otherwise, such as by a range.
        if (Find(name, &d) < 0 || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return values;
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) values.emplace_back(*s);
        return values;
    }
    SANE_Status SetString(const char* name, const std::string& value) {
        const SANE_Option_Descriptor* d = nullptr;
        const int option = Find(name, &d);
        if (option < 0) return SANE_STATUS_UNSUPPORTED;
        // SANE copies the descriptor's full size, so the zero-filled buffer is at least that long;
        // a longer value still gets its terminator.
        std::vector<char> buffer(std::max<std::size_t>(value.size() + 1, static_cast<std::size_t>(d->size)), 0);
        std::memcpy(buffer.data(), value.data(), value.size());
        return sane_control_option(handle_, option, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
    }
    // A number option (whole or fixed-point) as a double; nullopt when absent.
    std::optional<double> Number(const char* name) const {
        const SANE_Option_Descriptor* d = nullptr;
        const int option = Find(name, &d);
        if (option < 0 || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < 1) return {};
        // The buffer is sized in whole words plus one for an array option's bytes; only the first
        // element is returned.
        std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 1);
        if (sane_control_option(handle_, option, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
            return {};
        // A fixed-point option holds a 16.16 value, which SANE_UNFIX turns into a double.
        return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : static_cast<double>(words[0]);
    }
    SANE_Status SetNumber(const char* name, double value) {
        const SANE_Option_Descriptor* d = nullptr;
        const int option = Find(name, &d);
        if (option < 0) return SANE_STATUS_UNSUPPORTED;
        // An integer option truncates, so 299.9 becomes 299.
        SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(value);
        return sane_control_option(handle_, option, SANE_ACTION_SET_VALUE, &word, nullptr);
    }
    // A length option in millimetres (nullopt when it is absent or in another unit).
    std::optional<double> Millimetres(const char* name) const {
        const SANE_Option_Descriptor* d = nullptr;
        if (Find(name, &d) < 0 || d->unit != SANE_UNIT_MM) return {};
        return Number(name);
    }

private:
    SANE_Handle handle_ = nullptr;
};

bool IsFeeder(const std::string& source) {
    // This is a case-insensitive substring test: "ADF Front" and "Duplex" count as feeders, while
    // "Flatbed" and an empty source do not.
    const std::string s = Lower(source);
    return s.find("feeder") != std::string::npos || s.find("adf") != std::string::npos ||
           s.find("duplex") != std::string::npos;
}

// The device's name for a mode: SANE's standard names first, then the usual variants.
std::optional<std::string> ModeName(const std::vector<std::string>& modes, TScanMode mode) {
    std::vector<std::string> wanted;
    switch (mode) {
    case TScanMode::Color: wanted = {"color", "colour", "24bit color"}; break;
    case TScanMode::Gray: wanted = {"gray", "grey", "grayscale", "greyscale", "8bit gray"}; break;
    case TScanMode::Lineart: wanted = {"lineart", "line art", "binary", "black & white", "bw", "mono"}; break;
    }
    // The wanted names form the outer loop, so a device offering both "Colour" and "Color" gets
    // "Color". The device's own spelling is returned.
    for (const std::string& w : wanted)
        for (const std::string& m : modes)
            if (Lower(m) == w) return m;
    return {};
}

// The device's resolution where its scan area and the pixels say it: the pixel counts are rounded, so the
// area is what the page measures. The nominal one where the area is unknown or does not fit the pixels.
double Effective(double nominal, int pixels, std::optional<double> from, std::optional<double> to) {
    if (!from || !to || *to <= *from || pixels <= 0) return nominal;
    // For example, an area from 0 to 215.9 mm with 2550 pixels gives 2550 × 25.4 / 215.9 = 300
    // dpi. It is kept when it lies within 2% of the nominal value (294 to 306 for 300); otherwise
    // the nominal value is used.
    const double dpi = pixels * 25.4 / (*to - *from);
    return std::abs(dpi - nominal) <= nominal * 0.02 ? dpi : nominal;
}

// 2^28 pixels, about 268 million; the byte cap in ReadFrame is four times this.
constexpr std::uint64_t kMaxPixels = 1ull << 28;

struct Frame {
    SANE_Parameters p{};
    std::vector<std::uint8_t> bytes;
};

// One frame read to its end; 0 read, 1 cancelled, 2 failed (`status`).
int ReadFrame(Device& device, const std::atomic<int>* stop, int pageNumber,
              const std::function<void(int, int)>& progress, Frame& frame, SANE_Status& status) {
    const std::uint64_t expected =
        frame.p.lines > 0 ? static_cast<std::uint64_t>(frame.p.lines) * frame.p.bytes_per_line : 0;
    std::vector<SANE_Byte> buffer(64 * 1024);
    bool cancelling = false;
    int lastPercent = -1;
    for (;;) {
        // The cancel is sent once, and reading goes on until the backend answers. From then on the
        // result is 1 whatever status comes, EOF included (see the end).
        if (!cancelling && stop && stop->load() != 0) {
            sane_cancel(device.Handle());
            cancelling = true;
        }
        SANE_Int length = 0;
        status = sane_read(device.Handle(), buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
        if (status == SANE_STATUS_EOF) break;
        // CANCELLED without a stop request means the backend stopped on its own. It is reported as
        // failure 2, and its status gives "the scan was cancelled".
        if (status == SANE_STATUS_CANCELLED || cancelling) return cancelling ? 1 : 2;
        if (status != SANE_STATUS_GOOD) return 2;
        // Bytes are capped at four per pixel of kMaxPixels (1 GiB). Going past the cap fails as
        // lack of memory instead of growing without bound.
        if (frame.bytes.size() + static_cast<std::size_t>(length) > kMaxPixels * 4) {
            status = SANE_STATUS_NO_MEM;
            return 2;
        }
        frame.bytes.insert(frame.bytes.end(), buffer.begin(), buffer.begin() + length);
        if (progress && expected > 0) {
            // For example, 3 MB of an expected 12 MB gives 25. Excess data is clamped at 100, and
            // a value is passed on only when it changes.
            const int percent = static_cast<int>(std::min<std::uint64_t>(100, frame.bytes.size() * 100 / expected));
            if (percent != lastPercent) progress(pageNumber, lastPercent = percent);
        }
    }
    if (cancelling) return 1;
    return 0;
}

// The frame's pixels as Leptonica's raster: 1-bit (SANE's 1 is black, as Leptonica's), 8-bit grey or 32-bit
// colour; 16-bit samples keep their high byte.
PIX* ToPix(const Frame& frame, std::string& error) {
    const SANE_Parameters& p = frame.p;
    const int bpl = p.bytes_per_line;
    // The height comes from the bytes received, not from `p.lines`, so an unknown line count still
    // works; a partial last row is dropped by the division.
    const int height = bpl > 0 ? static_cast<int>(frame.bytes.size() / static_cast<std::size_t>(bpl)) : 0;
    const int width = p.pixels_per_line;
    const int channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    if (width <= 0 || height <= 0) {
        error = "the scanner sent no picture";
        return nullptr;
    }
    // Besides the kind checks, each row must hold its samples. For example, 2550 pixels of 8-bit
    // RGB need at least 7650 bytes per line.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels ||
        (p.depth != 1 && p.depth != 8 && p.depth != 16) || (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) ||
        (p.depth == 1 && channels != 1) ||
        static_cast<std::uint64_t>(bpl) * 8 < static_cast<std::uint64_t>(width) * channels * p.depth) {
        error = "the scanner sent a picture of a kind not read here";
        return nullptr;
    }
    PIX* pix = pixCreate(width, height, p.depth == 1 ? 1 : channels == 3 ? 32 : 8);
    if (!pix) {
        error = "there is not enough memory for the scan";
        return nullptr;
    }
    const int wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    const int bytesPerSample = p.depth == 16 ? 2 : 1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = frame.bytes.data() + static_cast<std::size_t>(y) * bpl;
        l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
        if (p.depth == 1) {
            // One-bit rows are copied as (width + 7) / 8 whole bytes. SET_DATA_BYTE places each
            // byte in Leptonica's word order, so the leftmost pixel stays in the top bit.
            for (int x = 0; x < (width + 7) / 8; ++x) SET_DATA_BYTE(line, x, row[x]);
            continue;
        }
        // 16-bit samples come in the machine's byte order.
        const auto sample = [&](int index) -> int {
            if (bytesPerSample == 1) return row[index];
            std::uint16_t v;
            std::memcpy(&v, row + 2 * index, 2);
            // Only the high byte is kept, so 0xABCD becomes 0xAB.
            return v >> 8;
        };
        for (int x = 0; x < width; ++x) {
            if (channels == 1) {
                SET_DATA_BYTE(line, x, sample(x));
            } else {
                l_uint32 value = 0;
                composeRGBPixel(sample(3 * x), sample(3 * x + 1), sample(3 * x + 2), &value);
                line[x] = value;
            }
        }
    }
    return pix;
}

bool List(std::vector<TScannerInfo>& devices, std::string& error) {
    const std::lock_guard lock(SaneMutex());
    if (!SaneReady(error)) return false;
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices as well as local ones. The strings are copied at once,
    // since the list belongs to SANE, and missing fields become empty.
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) {
        error = Reason(status);
        return false;
    }
    for (const SANE_Device** d = list; d && *d; ++d)
        devices.push_back({(*d)->name ? (*d)->name : "", (*d)->vendor ? (*d)->vendor : "",
                           (*d)->model ? (*d)->model : "", (*d)->type ? (*d)->type : ""});
    return true;
}

bool Sources(const std::string& name, std::vector<std::string>& sources, std::string& error) {
    const std::lock_guard lock(SaneMutex());
    if (!SaneReady(error)) return false;
    // The device is opened only to read its source list and is closed when `device` goes out of
    // scope. The list is empty when there is no source string list.
    Device device;
    if (!device.Open(name, error)) return false;
    sources = device.Strings(SANE_NAME_SCAN_SOURCE);
    return true;
}

bool Configure(Device& device, const TScanRequest& request, bool& threshold, bool& feeder, std::string& error) {
    // The mode is set first. Each later step looks its option up again through Find, so it sees
    // the options the chosen mode left active.
    const std::vector<std::string> modes = device.Strings(SANE_NAME_SCAN_MODE);
    std::optional<std::string> mode = ModeName(modes, request.mode);
    threshold = false;
    // Without a line-art mode the page is scanned in grey, and the caller is told to threshold it.
    if (!mode && request.mode == TScanMode::Lineart) {
        mode = ModeName(modes, TScanMode::Gray);
        threshold = true;
    }
    // A device without a mode list keeps its own mode; line art is then asked to be thresholded.
    if (!modes.empty()) {
        if (!mode) {
            error = std::string("the scanner has no ") +
                    (request.mode == TScanMode::Color ? "colour" : request.mode == TScanMode::Gray ? "grey" : "line-art") +
                    " mode";
            return false;
        }
        if (const SANE_Status s = device.SetString(SANE_NAME_SCAN_MODE, *mode); s != SANE_STATUS_GOOD) {
            error = "the mode " + *mode + " cannot be set: " + Reason(s);
            return false;
        }
    } else if (request.mode == TScanMode::Lineart) {
        threshold = true;
    }
    // Eight bits a sample for grey and colour; line art takes the depth its mode sets.
    if (request.mode != TScanMode::Lineart || threshold) device.SetNumber(SANE_NAME_BIT_DEPTH, 8);

    // The resolution is set only where the option exists; an integer option truncates the request.
    if (device.Find(SANE_NAME_SCAN_RESOLUTION) >= 0) {
        const SANE_Status s = device.SetNumber(SANE_NAME_SCAN_RESOLUTION, request.resolution);
        if (s != SANE_STATUS_GOOD) {
            error = std::to_string(request.resolution) + " dpi cannot be set: " + Reason(s);
            return false;
        }
    }

    const std::vector<std::string> sources = device.Strings(SANE_NAME_SCAN_SOURCE);
    std::string source;
    if (!request.source.empty()) {
        // Names are matched case-insensitively and the last match wins. The error lists what is
        // offered, for example `... "ADF" (it offers "Flatbed", "Transparency")`.
        for (const std::string& s : sources)
            if (Lower(s) == Lower(request.source)) source = s;
        if (source.empty()) {
            error = "the scanner has no source \"" + request.source + "\"";
            if (!sources.empty()) {
                error += " (it offers";
                for (std::size_t i = 0; i < sources.size(); ++i) error += (i ? ", \"" : " \"") + sources[i] + "\"";
                error += ")";
            }
            return false;
        }
        if (const SANE_Status s = device.SetString(SANE_NAME_SCAN_SOURCE, source); s != SANE_STATUS_GOOD) {
            error = "the source " + source + " cannot be set: " + Reason(s);
            return false;
        }
    } else if (device.Find(SANE_NAME_SCAN_SOURCE) >= 0) {
        // The device's current choice.
        const SANE_Option_Descriptor* d = nullptr;
        const int option = device.Find(SANE_NAME_SCAN_SOURCE, &d);
        // At least one byte plus a terminator, so even a zero-sized option reads as a string.
        std::vector<char> value(static_cast<std::size_t>(std::max(d->size, 1)) + 1, 0);
        if (sane_control_option(device.Handle(), option, SANE_ACTION_GET_VALUE, value.data(), nullptr) ==
            SANE_STATUS_GOOD)
            source = value.data();
    }
    // Whether the source is a feeder sets the default page count and how an empty feeder ends the
    // batch.
    feeder = IsFeeder(source);
    return true;
}

bool ScanPages(const TScanRequest& request, const std::atomic<int>* stop, const TScanModule::PageSink& page,
               const std::function<void(int, int)>& progress, TScanOutcome& outcome, std::string& error) {
    const std::lock_guard lock(SaneMutex());
    if (!SaneReady(error)) return false;
    Device device;
    if (!device.Open(request.device, error)) return false;
    bool threshold = false, feeder = false;
    if (!Configure(device, request, threshold, feeder, error)) return false;
    // The resolution is read back because the device may have snapped the requested one; the
    // request is used when it cannot be read.
    const double nominal = device.Number(SANE_NAME_SCAN_RESOLUTION).value_or(request.resolution);
    // A positive `pages` is an exact count. Otherwise a feeder runs until it is empty (-1) and a
    // flatbed scans one page.
    const int wanted = request.pages > 0 ? request.pages : feeder ? -1 : 1;

    for (int number = 1; wanted < 0 || number <= wanted; ++number) {
        // A stop between pages ends the scan as a success, keeping the pages already handed over.
        if (stop && stop->load() != 0) {
            sane_cancel(device.Handle());
            outcome.cancelled = true;
            return true;
        }
        SANE_Status status = sane_start(device.Handle());
        // An empty feeder ends the batch normally only after a page has come; before that it is an
        // error. A warning appears only when a count was asked: 5 asked and 3 scanned gives "...
        // after 3 of 5 pages".
        if (status == SANE_STATUS_NO_DOCS && feeder && outcome.pages > 0) {
            if (wanted > 0)
                outcome.warning = "the document feeder ran out after " + std::to_string(outcome.pages) + " of " +
                                  std::to_string(wanted) + " pages";
            break;
        }
        if (status == SANE_STATUS_CANCELLED && stop && stop->load() != 0) {
            outcome.cancelled = true;
            break;
        }
        if (status != SANE_STATUS_GOOD) {
            sane_cancel(device.Handle());
            // Pages are counted in the message only once some page got through.
            error = (outcome.pages > 0 ? "page " + std::to_string(number) + ": " : "") + Reason(status);
            return false;
        }
        Frame frame;
        status = sane_get_parameters(device.Handle(), &frame.p);
        // A frame that is not the last means the colours come in separate passes, which ToPix
        // cannot join.
        if (status != SANE_STATUS_GOOD || !frame.p.last_frame) {
            sane_cancel(device.Handle());
            error = status != SANE_STATUS_GOOD ? Reason(status) : "scanners that send colours one at a time are not supported";
            return false;
        }
        // Zero is reported before the first data, so the page shows as started even when its
        // height is unknown.
        if (progress) progress(number, 0);
        const int read = ReadFrame(device, stop, number, progress, frame, status);
        if (read == 1) {
            outcome.cancelled = true;
            break;
        }
        if (read == 2) {
            sane_cancel(device.Handle());
            error = "page " + std::to_string(number) + ": " + Reason(status);
            return false;
        }
        PIX* pix = ToPix(frame, error);
        // ToPix has set `error`; the cancel ends the device's side of the scan.
        if (!pix) {
            sane_cancel(device.Handle());
            return false;
        }
        // Each axis is corrected on its own from its scan-area option, which is read again for
        // every page.
        const double dpiX = Effective(nominal, pixGetWidth(pix), device.Millimetres(SANE_NAME_SCAN_TL_X),
                                      device.Millimetres(SANE_NAME_SCAN_BR_X));
        const double dpiY = Effective(nominal, pixGetHeight(pix), device.Millimetres(SANE_NAME_SCAN_TL_Y),
                                      device.Millimetres(SANE_NAME_SCAN_BR_Y));
        ++outcome.pages;
        // The sink owns `pix` from here on. Thresholding is asked for only when the raster is not
        // already 1-bit.
        page(pix, dpiX, dpiY, threshold && pixGetDepth(pix) != 1);
    }
    // Ends a feeder's batch; a flatbed is idle already.
    sane_cancel(device.Handle());
    return true;
}

} // namespace

} // namespace pictavo::imaging

// The caller finds this function by the macro's name, hence C linkage and default visibility. It
// returns a static table of the three functions as `const void*`.
extern "C" __attribute__((visibility("default"))) const void* PICTAVO_READER_MODULE_ENTRY() {
    static const pictavo::imaging::TScanModule module{&pictavo::imaging::List, &pictavo::imaging::Sources,
                                                      &pictavo::imaging::ScanPages};
    return &module;
}
