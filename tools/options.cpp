/*
 * Turns an argv tail into bare flags, option values and positional arguments, driven by the names
 * given to the constructor plus the optional-valued names and one-letter aliases registered before
 * Parse. Has, Value and Positional then read those results. Helpers beside it read a secret from
 * the environment or a file's first line and parse a bounded decimal integer, reporting bad input
 * as UsageError.
 */
#include "tools/options.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace pictavo::cli {

Options::Options(std::set<std::string> flags, std::set<std::string> valued)
    : knownFlags_(std::move(flags)), knownValued_(std::move(valued)) {}

// Each argument is rewritten from its short alias first, so "-b" is then handled exactly like its
// long name. A name is tried as a flag, then as optional-valued, then as valued, so the first
// match wins. A repeated option overwrites its earlier value.
void Options::Parse(int argc, char** argv, int first) {
    bool onlyPositional = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (!onlyPositional && arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
            const auto alias = aliases_.find(arg[1]);
            if (alias == aliases_.end()) throw UsageError("unknown option " + arg);
            arg = "--" + alias->second;
        }
        // Anything under three characters, such as "-" or "--", or not starting with "--", is
        // positional. After "--", every argument is positional.
        if (onlyPositional || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (arg == "--") {
                onlyPositional = true;
                continue;
            }
            positional_.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Split at the first '=', so "--title=a=b" gives name "title" and value "a=b".
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (knownFlags_.count(name)) {
            if (inlineValue) throw UsageError("option --" + name + " takes no value");
            flags_.insert(name);
        } else if (const auto optional = optionalValued_.find(name); optional != optionalValued_.end()) {
            if (inlineValue) values_[name] = *inlineValue;
            else if (i + 1 < argc && argv[i + 1][0] != '-' && optional->second(argv[i + 1]))
                values_[name] = argv[++i];
            else flags_.insert(name);
        } else if (knownValued_.count(name)) {
            if (inlineValue) {
                values_[name] = *inlineValue;
            } else {
                // The next argument is taken whatever it starts with: "--title --bookmarks" sets
                // the title to "--bookmarks".
                if (i + 1 >= argc) throw UsageError("option --" + name + " needs a value");
                values_[name] = argv[++i];
            }
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
}

// An optional-valued name given without a value sits only in flags_, so it gives nullopt here
// while Has reports true.
std::optional<std::string> Options::Value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SecretFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> TakeSecretFromEnvironment(const char* variable) {
    char* value = std::getenv(variable);
    if (!value) return std::nullopt;
    // Copied first, because value points into the environment storage that the next line
    // overwrites.
    std::string secret(value);
    // The first environment block stays readable in /proc/PID/environ after unsetenv: its bytes go too.
    std::memset(value, 0, secret.size());
    unsetenv(variable);
    return secret;
}

std::string SecretFromFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) throw UsageError(path + ": no such file");
    // A folder opens as a stream on Linux and reads as nothing: an empty password.
    if (std::filesystem::is_directory(status)) throw UsageError(path + ": is a folder, not a password file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(path + ": cannot be read: " + std::strerror(errno));
    std::string line;
    std::getline(in, line);
    // An empty file sets eof and fail but not bad, so it reaches the empty-line message below, not
    // a read error.
    if (in.bad()) throw UsageError(path + ": cannot be read: " + std::strerror(errno));
    // In binary mode a CRLF line keeps its '\r', so "abc\r\n" is first read as "abc\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw UsageError(path + ": the first line is empty; it should hold the password");
    return line;
}

int ParseInteger(const std::string& text, int low, int high, const std::string& what) {
    int value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no leading '+' or space. The end check rejects trailing text such as "3x".
    // A number beyond int sets ec. With the range 0 to 4, "5" fails on the range.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value < low || value > high)
        throw UsageError(what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + text + "'");
    return value;
}

} // namespace pictavo::cli
