// The parts of pictavo-convert's batches that need no conversion: the manifest, shards, the JSON Lines
// report and the check that an existing output is a whole PDF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace pictavo::batch {

// One line of a manifest: a PDF and the pictures it is made of, paths resolved against the manifest's folder.
struct Job {
    int index = 0; // 1-based, in the manifest's order of jobs (comments and blank lines not counted)
    int line = 0;  // 1-based line of the manifest
    std::filesystem::path output;
    std::vector<std::filesystem::path> inputs;
};

// Reads every job of a manifest ("OUTPUT<TAB>INPUT<TAB>INPUT..."; '#' comments and blank lines allowed),
// relative paths taken from `base`, made absolute. Throws cli::UsageError naming `name` and the line of the
// first malformed line: no tab, an empty field, an output not ending in ".pdf", an output that is one of its
// inputs, or an output given by two jobs. Nothing is read from the pictures.
std::vector<Job> ReadManifest(std::istream& in, const std::filesystem::path& base, const std::string& name);

// "I/N", 1 <= I <= N: shard I of N. Throws cli::UsageError otherwise.
struct Shard {
    int index = 1, count = 1;
    bool Holds(const Job& job) const { return (job.index - 1) % count == index - 1; }
};
Shard ParseShard(const std::string& text);

// What became of one job, as its line of the report says.
struct Record {
    std::optional<int> job, line; // a batch's job; a watched folder's picture has neither
    std::filesystem::path output;
    std::vector<std::filesystem::path> inputs;
    std::string status;    // "done", "skipped", "failed"
    std::string exitClass; // "ok", "input", "output", "conversion", "stopped"
    std::string reason;
    std::filesystem::path movedTo; // a watched picture's new place
    int pages = 0;
    std::uint64_t bytesRead = 0, bytesWritten = 0;
    double seconds = 0;
    std::string sha256; // hexadecimal; empty: null
};
// One JSON object on one line, without the line feed.
std::string JsonLine(const Record& record);
// A JSON string: UTF-8 as it is, control characters escaped, bytes that are not UTF-8 as U+FFFD.
std::string JsonString(const std::string& text);

// The SHA-256 of a file in lowercase hexadecimal; empty when it cannot be read.
std::string FileSha256(const std::filesystem::path& path);

// Whether `path` is a whole PDF: our loader opens it (with `password` when encrypted) without repairing or
// finding damage, every object reads, and it has at least one page; `pages` gets its page count.
bool CompletePdf(const std::filesystem::path& path, const std::string& password, int* pages = nullptr);

} // namespace pictavo::batch
