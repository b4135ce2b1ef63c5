// The clock and the random source of the PDF library, behind one seam so that tests can fix them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pictavo {

struct LocalDateTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int utcOffsetMinutes = 0; // local time minus UT, daylight saving included
};

// The clock: SOURCE_DATE_EPOCH's time in UT when that variable holds a count of seconds, so that the same
// input gives the same file; otherwise local time.
LocalDateTime CurrentLocalDateTime();
// SOURCE_DATE_EPOCH when it is set to a whole number of seconds; nullopt otherwise.
std::optional<std::int64_t> SourceDateEpoch();
// Why SOURCE_DATE_EPOCH cannot be used, naming its value; "" when it can, or is unset or empty. Programs
// refuse a malformed value rather than write files that are not reproducible.
std::string SourceDateEpochProblem();
// True when output must be reproducible (SOURCE_DATE_EPOCH is set): names and file identifiers then follow
// from the content instead of the clock and the random source.
inline bool ReproducibleOutput() { return SourceDateEpoch().has_value(); }

// "D:yyyymmddhhmmss" then "Z" or the signed offset as hh'mm'.
std::string FormatPdfDate(const LocalDateTime& t);

// Days since 30 December 1899 with the time of day as fraction.
double DayCount(const LocalDateTime& t);
// The current day count as decimal text of up to 15 significant digits (the seed of /ID and resource names).
std::string DayCountText();

// Cryptographically secure bytes; false when the source fails.
bool SecureRandomBytes(void* buffer, std::size_t size);

// Tests pin the clock and make the random source repeatable; nullopt / 0 restores the real ones.
void SetClockForTesting(std::optional<LocalDateTime> fixed);
void SetRandomSeedForTesting(std::uint64_t seed);

} // namespace pictavo
