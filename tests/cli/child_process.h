// pictavo-convert as a child process the tests can signal and wait for.
#pragma once

#include "support/child_process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pictavo::test {

// pictavo-convert with a TMPDIR and a configuration folder of its own (see ChildProcess).
class Child : public ChildProcess {
public:
    // `output`: where its standard output and error go (/dev/null when empty).
    // `environment`: "NAME=value" set for it besides.
    Child(const std::vector<std::string>& arguments, const std::filesystem::path& tmp,
          const std::filesystem::path& config, const std::filesystem::path& output = {},
          std::vector<std::string> environment = {})
        : ChildProcess(PICTAVO_CONVERT_TOOL, arguments, Environment(std::move(environment), tmp, config), output) {}

private:
    static std::vector<std::string> Environment(std::vector<std::string> environment, const std::filesystem::path& tmp,
                                                const std::filesystem::path& config) {
        environment.push_back("TMPDIR=" + tmp.string());
        environment.push_back("XDG_CONFIG_HOME=" + config.string());
        for (const std::string& e : CurrentEnvironment())
            if (e.rfind("TMPDIR=", 0) != 0 && e.rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(e);
        return environment;
    }
};

} // namespace pictavo::test
