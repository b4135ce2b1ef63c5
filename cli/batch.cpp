/*
 * Turns a tab-separated manifest into jobs with absolute, lexically normalised paths, and refuses
 * any malformed line with the manifest's name and line number. It also parses "I/N" shard texts,
 * renders report records as one JSON object per line, hashes a file, and judges whether an
 * existing PDF opens whole. ReadManifest uses Key to compare an output with its own inputs and
 * with earlier outputs, so two spellings of one file count as the same file. JsonLine builds on
 * JsonString, which asks Utf8Length, byte by byte, whether to copy, escape or replace.
 */
#include "cli/batch.h"

#include "conversion/driver.h"
#include "pdf/document.h"
#include "pdf/file_bytes.h"
#include "pdf/lectern.h"
#include "pdf/security.h"
#include "pdf/text_encoding.h"
#include "tools/options.h"

#include <cstdio>
#include <istream>
#include <map>

namespace pictavo::batch {

namespace fs = std::filesystem;

namespace {

// Two spellings of one file (a link, "a/../b") are one key; parts that do not exist yet are compared as
// written.
fs::path Key(const fs::path& path) {
    // weakly_canonical resolves links and ".." only in the part of the path that exists. When it
    // fails, the lexical form is used instead, so a key can always be made.
    std::error_code ec;
    fs::path key = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : key;
}

// Only spaces and tabs count as blank. An empty line is blank too, because find_first_not_of then
// returns npos.
bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Only spaces may come before the '#'. A line whose first character is a tab is not taken as a
// comment here.
bool Comment(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first != std::string::npos && line[first] == '#';
}

} // namespace

std::vector<Job> ReadManifest(std::istream& in, const fs::path& base, const std::string& name) {
    std::error_code ec;
    // An empty base stands for the current folder. The error code is not checked; the path is made
    // absolute and normalised once, and every field is resolved against it.
    const fs::path folder = fs::absolute(base.empty() ? fs::path(".") : base, ec).lexically_normal();
    // An absolute field replaces the folder, because operator/ with an absolute right side yields
    // that side. A relative one is appended, and "x/../a.jpg" normalises to "a.jpg".
    const auto resolve = [&](const std::string& text) { return (folder / text).lexically_normal(); };
    std::vector<Job> jobs;
    // Maps each output's Key to the manifest line that first named it, so a duplicate can name the
    // earlier line in its message.
    std::map<fs::path, int> outputLines;
    std::string text;
    // Counts every line read, blank and comment lines included, so messages and Job::line match
    // what an editor shows.
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // Only one trailing carriage return is removed, the one that CRLF line ends leave after
        // getline.
        if (!text.empty() && text.back() == '\r') text.pop_back(); // written on Windows
        if (Blank(text) || Comment(text)) continue;
        // Captures `number` by reference, so each refusal names the line being read. The throw
        // ends the whole read; no job is returned.
        const auto refuse = [&](const std::string& why) {
            throw cli::UsageError(name + " line " + std::to_string(number) + ": " + why);
        };
        // This check comes before splitting, so a line holding only an output gets this message
        // rather than "no pictures".
        if (text.find('\t') == std::string::npos)
            refuse("no tab: a job is the output PDF, then its pictures, separated by tabs");
        std::vector<std::string> fields;
        // Each tab ends a field, so n tabs give n + 1 fields. For example,
        // "out.pdf<TAB>a.jpg<TAB>" gives three fields, and the last one is empty.
        for (std::size_t from = 0;;) {
            const std::size_t tab = text.find('\t', from);
            fields.push_back(text.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        // fields always has at least two entries here, because the line holds a tab.
        if (fields[0].empty()) refuse("the output PDF is empty");
        bool anyInput = false;
        for (std::size_t i = 1; i < fields.size(); ++i) anyInput = anyInput || !fields[i].empty();
        // Checked before the empty-field rule, so "out.pdf<TAB>" and "out.pdf<TAB><TAB>" both
        // report that no picture follows.
        if (!anyInput) refuse("no pictures after the output PDF");
        for (std::size_t i = 1; i < fields.size(); ++i)
            if (fields[i].empty()) refuse("an empty field (two tabs together, or a tab at the end)");
        Job job;
        // Numbers only accepted jobs, from 1. Shard::Holds works on this index, not on the line
        // number.
        job.index = static_cast<int>(jobs.size()) + 1;
        job.line = number;
        job.output = resolve(fields[0]);
        // The test is on the resolved path's file name and is case-sensitive: "scan.PDF" is
        // refused. The size guard keeps compare inside the string, and a name of exactly ".pdf"
        // passes it.
        const std::string file = job.output.filename().string();
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".pdf") != 0)
            refuse("the output '" + fields[0] + "' does not end in .pdf");
        if (const std::string problem = NameProblem(file); !problem.empty())
            refuse("the output '" + fields[0] + "': " + problem);
        // Computed once per line and compared with every input, so a link to the output among the
        // pictures is caught too.
        const fs::path outputKey = Key(job.output);
        for (std::size_t i = 1; i < fields.size(); ++i) {
            job.inputs.push_back(resolve(fields[i]));
            if (Key(job.inputs.back()) == outputKey)
                refuse("the output '" + fields[0] + "' is one of its pictures, which it would replace");
        }
        // emplace leaves the map unchanged for a key already present; `fresh` is then false and
        // `it` points to the earlier line.
        if (const auto [it, fresh] = outputLines.emplace(outputKey, number); !fresh)
            refuse("the output '" + fields[0] + "' is the output of line " + std::to_string(it->second) +
                   " too: one PDF would replace the other");
        jobs.push_back(std::move(job));
    }
    // Only a read error sets bad(). The end of the stream ends the loop normally.
    if (in.bad()) throw cli::UsageError(name + ": cannot be read");
    // A manifest that is empty, or holds only comments and blank lines, is refused as well.
    if (jobs.empty()) throw cli::UsageError(name + ": no job (a line per PDF: the output, then its pictures, "
                                                   "separated by tabs)");
    return jobs;
}

// N is parsed first so that it can bound I. For example, "2/3" gives count 3 and index 2, while
// "4/3" is refused. Everything after the first slash is handed to ParseInteger as N.
Shard ParseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        throw cli::UsageError("--shard takes I/N (shard I of N, counted from 1), not '" + text + "'");
    Shard shard;
    shard.count = cli::ParseInteger(text.substr(slash + 1), 1, 1000000, "--shard N");
    shard.index = cli::ParseInteger(text.substr(0, slash), 1, shard.count, "--shard I");
    return shard;
}

namespace {

// The length of the UTF-8 sequence at `s[i]`, 0 when it is not one (overlong forms and surrogates included).
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    // Past the end of the string it yields 0, which fails the continuation test, so a sequence cut
    // off by the end of the text has length 0.
    const auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = at(i);
    const auto continuation = [&](std::size_t k) { return (at(k) & 0xC0u) == 0x80u; };
    if (c < 0x80) return 1;
    // The lead bytes 0xC0 and 0xC1 fall outside this range because they could only start overlong
    // two-byte forms.
    if (c >= 0xC2 && c <= 0xDF) return continuation(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned d = at(i + 1);
        // E0 followed by less than A0 is an overlong three-byte form. ED followed by more than 9F
        // would encode a surrogate.
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F)) return 0;
        return continuation(i + 1) && continuation(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned d = at(i + 1);
        // F0 followed by less than 90 is overlong; F4 followed by more than 8F lies beyond
        // U+10FFFF. Lead bytes F5 and up, and bare continuation bytes, fall through to 0.
        if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)) return 0;
        return continuation(i + 1) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    return 0;
}

} // namespace

// An invalid byte becomes the UTF-8 bytes of U+FFFD, and the scan moves on by one byte, so the
// byte after it is judged afresh. For example, "a\xFFb" comes out as "a", U+FFFD, "b".
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // Only lengths of 1 reach these escapes, because every multi-byte lead byte is 0xC2 or
        // higher.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            // Copies the whole validated sequence unchanged.
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

// Keys come in a fixed order. "job" and "line" are left out when unset, and each carries its own
// trailing comma; "output" always follows them, so the object stays well formed either way.
std::string JsonLine(const Record& r) {
    std::string line = "{";
    if (r.job) line += "\"job\":" + std::to_string(*r.job) + ",";
    if (r.line) line += "\"line\":" + std::to_string(*r.line) + ",";
    line += "\"output\":" + JsonString(r.output.string()) + ",\"inputs\":[";
    // A comma goes before every input except the first; an empty list gives "[]".
    for (std::size_t i = 0; i < r.inputs.size(); ++i) line += (i ? "," : "") + JsonString(r.inputs[i].string());
    line += "],\"status\":" + JsonString(r.status) + ",\"exit_class\":" + JsonString(r.exitClass) +
            ",\"reason\":" + JsonString(r.reason);
    // "moved_to" appears only for a watched picture that was moved.
    if (!r.movedTo.empty()) line += ",\"moved_to\":" + JsonString(r.movedTo.string());
    char seconds[32];
    // Fixed to three decimals, so 1.23456 seconds is written as 1.235.
    std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    line += ",\"pages\":" + std::to_string(r.pages) + ",\"bytes_read\":" + std::to_string(r.bytesRead) +
            ",\"bytes_written\":" + std::to_string(r.bytesWritten) + ",\"seconds\":" + seconds +
            ",\"sha256\":" + (r.sha256.empty() ? std::string("null") : JsonString(r.sha256)) + "}";
    return line;
}

std::string FileSha256(const fs::path& path) {
    // An empty string means the file could not be opened. Callers write that as null in the
    // report.
    const auto file = TMappedFile::Open(path);
    if (!file) return {};
    const std::string digest = crypto::Sha256(file->View());
    // The digest is discarded when the mapped file reports a change during hashing, so no hash of
    // a half-changed file is returned.
    if (file->Changed()) return {};
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    // Each digest byte becomes two lowercase hex digits, high nibble first; 32 bytes give 64
    // characters.
    for (unsigned char c : digest) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

bool CompletePdf(const fs::path& path, const std::string& password, int* pages) {
    // A path that FileProblem objects to is not whole, whatever it holds.
    if (!FileProblem(path).empty()) return false;
    TLectern pdf;
    // The password is widened from UTF-8 for the loader. Any load result other than 1 counts as
    // not complete.
    if (pdf.LoadFromFile(path, Utf8ToWide(password)) != 1) return false;
    TPDFDocument& doc = *pdf.SelectedDocument();
    // Every indirect object is read before its damaged flag is checked, so damage that only shows
    // on reading also makes the file incomplete.
    for (const TPDFIndObj& ind : doc.IndirectObjects()) {
        doc.IndirectValue(ind.objectNumber);
        if (ind.damaged) return false;
    }
    const int count = pdf.PageCount();
    // The page count is stored before the final checks, so `pages` may be filled even when the
    // function returns false.
    if (pages) *pages = count;
    // A PDF with zero pages, or whose load left notes, damage or a changed source, is not
    // complete.
    return count > 0 && doc.loadNotes.empty() && doc.loadDamage.empty() && doc.ChangedSource().empty();
}

} // namespace pictavo::batch
