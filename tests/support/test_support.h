// Helpers shared by the test suites: temporary folders, files, and the external PDF clients.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pictavo::test {

// A private folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

// Runs a shell command line; the caller quotes its arguments (see Quote).
CommandResult Run(const std::string& commandLine);
std::string Quote(const std::filesystem::path& path);

// What MuPDF said about a file, without the notice about its own build (no colour management here).
std::string MuPdfComplaints(const std::string& output);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace pictavo::test
