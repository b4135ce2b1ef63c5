/*
 * Supplies the library's clock and random bytes, with process-wide overrides for tests kept under
 * one mutex. CurrentLocalDateTime tries a pinned test time first, then SOURCE_DATE_EPOCH read as
 * UT, then the local clock; FormatPdfDate and DayCount turn its result into a PDF date string or a
 * fractional day count. SecureRandomBytes gives splitmix64 bytes from a test seed when one is set,
 * otherwise getrandom, with RAND_bytes covering whatever getrandom leaves unfilled.
 */
#include "pdf/environment.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace pictavo {

namespace {

// Guards g_fixedClock and g_seed, which the test setters write and the clock and random source
// read.
std::mutex g_mutex;
std::optional<LocalDateTime> g_fixedClock;
std::uint64_t g_seed = 0; // 0: the real source

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the year before, so the leap day ends the year; tracing
    // 1970-01-01 through these steps gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

std::optional<std::int64_t> SourceDateEpoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return std::nullopt;
    std::int64_t seconds = 0;
    for (const char* c = text; *c; ++c) {
        // Any non-digit, a sign or space included, rejects the whole value; the bound is checked
        // before multiplying so the next digit cannot overflow.
        if (*c < '0' || *c > '9' || seconds > (INT64_MAX - 9) / 10) return std::nullopt;
        seconds = seconds * 10 + (*c - '0');
    }
    // Beyond the year 9999 a PDF date has no room.
    if (seconds > 253402300799) return std::nullopt;
    return seconds;
}

std::string SourceDateEpochProblem() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    // SourceDateEpoch reads the variable again, so an unset, empty or valid value all give the
    // empty string.
    if (!text || !*text || SourceDateEpoch()) return {};
    return "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, at most 253402300799 (the end of "
           "the year 9999), not '" + std::string(text) + "'";
}

namespace {

LocalDateTime FromTm(const std::tm& tm) {
    LocalDateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

} // namespace

LocalDateTime CurrentLocalDateTime() {
    {
        std::lock_guard lock(g_mutex);
        // A pinned test time wins over SOURCE_DATE_EPOCH and the real clock alike.
        if (g_fixedClock) return *g_fixedClock;
    }
    if (const auto epoch = SourceDateEpoch()) {
        const std::time_t seconds = static_cast<std::time_t>(*epoch);
        std::tm tm{};
        // Millisecond and utcOffsetMinutes keep their defaults of 0, so the formatted date ends in
        // Z.
        gmtime_r(&seconds, &tm);
        return FromTm(tm);
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    LocalDateTime t = FromTm(tm);
    t.millisecond =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    // tm_gmtoff counts seconds east of UT; for example, 19800 becomes 330 minutes.
    t.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return t;
}

std::string FormatPdfDate(const LocalDateTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::string s = buf;
    // Only an offset of exactly 0 gives Z; -330 gives "-05'30'", the sign coming from the value
    // and the digits from its magnitude.
    if (t.utcOffsetMinutes == 0) {
        s += 'Z';
    } else {
        const int off = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
        std::snprintf(buf, sizeof buf, "%c%02d'%02d'", t.utcOffsetMinutes > 0 ? '+' : '-', off / 60, off % 60);
        s += buf;
    }
    return s;
}

double DayCount(const LocalDateTime& t) {
    const std::int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) -
                              DaysFromCivil(1899, 12, 30);
    const double fraction = ((t.hour * 60.0 + t.minute) * 60.0 + t.second + t.millisecond / 1000.0) / 86400.0;
    return static_cast<double>(days) + fraction;
}

std::string DayCountText() {
    char decimal[64];
    std::snprintf(decimal, sizeof decimal, "%.15g", DayCount(CurrentLocalDateTime()));
    return decimal;
}

bool SecureRandomBytes(void* buffer, std::size_t size) {
    std::uint64_t seed;
    {
        std::lock_guard lock(g_mutex);
        seed = g_seed;
        // Each call moves the seed on by a linear congruential step, so successive calls get
        // different but repeatable bytes.
        if (seed) g_seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    }
    if (seed) {
        // splitmix64: repeatable bytes for tests only.
        auto* out = static_cast<unsigned char*>(buffer);
        std::uint64_t state = seed, word = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Each group of 8 bytes uses a fresh 64-bit word, handed out from its least
            // significant byte up.
            if (i % 8 == 0) {
                std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
                word = z ^ (z >> 31);
            }
            out[i] = static_cast<unsigned char>(word >> (8 * (i % 8)));
        }
        return true;
    }
    // The kernel's generator first: OpenSSL's costs milliseconds to set up on its first use in a process.
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        // An error other than EINTR, or a return of 0, stops the loop; the unfilled rest goes to
        // RAND_bytes.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done == size) return true;
    // RAND_bytes takes an int count, so a remainder above INT_MAX fails instead.
    if (size - done > static_cast<std::size_t>(INT_MAX)) return false;
    return RAND_bytes(out + done, static_cast<int>(size - done)) == 1;
}

void SetClockForTesting(std::optional<LocalDateTime> fixed) {
    std::lock_guard lock(g_mutex);
    g_fixedClock = fixed;
}

void SetRandomSeedForTesting(std::uint64_t seed) {
    std::lock_guard lock(g_mutex);
    g_seed = seed;
}

} // namespace pictavo
