// Command-line parsing shared by the project's commands: options with or without a value, positional
// arguments, and secrets that come only from the environment or a file, never from the command line.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pictavo::cli {

// A usage error; the message names the option or argument.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Options {
public:
    // `flags` take no value, `valued` take the next argument (or "--name=value").
    Options(std::set<std::string> flags, std::set<std::string> valued);

    // "--name" takes a value only when given as "--name=value" or when the next argument passes
    // `isValue`; otherwise it stands alone, as a flag. A next argument starting with '-' is never the value:
    // it is an option of its own.
    void OptionalValue(const std::string& name, std::function<bool(const std::string&)> isValue) {
        optionalValued_[name] = std::move(isValue);
    }

    // "-c" stands for "--name" from now on.
    void Alias(char shortName, const std::string& name) { aliases_[shortName] = name; }

    // Parses argv from `first`; throws UsageError on an unknown option or a missing value.
    void Parse(int argc, char** argv, int first);

    bool Has(const std::string& name) const { return flags_.count(name) || values_.count(name); }
    std::optional<std::string> Value(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

private:
    std::set<std::string> knownFlags_, knownValued_;
    std::map<std::string, std::function<bool(const std::string&)>> optionalValued_;
    std::map<char, std::string> aliases_;
    std::set<std::string> flags_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
};

// A secret from an environment variable, if set (it may be empty).
std::optional<std::string> SecretFromEnvironment(const char* variable);
// The same, and the variable is wiped and removed, so that no program started later inherits it. Call it
// before any thread starts: the environment is not safe to change beside other threads.
std::optional<std::string> TakeSecretFromEnvironment(const char* variable);
// A secret from the first line of a file; throws UsageError naming the file and the reason when it is
// missing, a folder, unreadable, or its first line is empty.
std::string SecretFromFile(const std::string& path);

// Parses a strictly decimal integer in [low, high]; throws UsageError naming `what` otherwise.
int ParseInteger(const std::string& text, int low, int high, const std::string& what);

} // namespace pictavo::cli
