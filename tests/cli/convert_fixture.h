// pictavo-convert as the tests run it: folders of their own for the pictures and the PDF files, and a
// settings store of its own, so the user's settings never leak in.
#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pictavo::test {

class ConvertFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(in_);
        std::filesystem::create_directories(out_);
        std::filesystem::create_directories(config_);
    }

    // The tool writing into `out` (the fixture's output folder when empty), with `environment` ("NAME=value
    // ...", quoted for the shell) set for it alone.
    CommandResult Convert(const std::string& arguments, const std::filesystem::path& out = {},
                          const std::string& environment = "") {
        return test::Run(environment + " XDG_CONFIG_HOME=" + Quote(config_) + " " + Quote(PICTAVO_CONVERT_TOOL) +
                         " -o " + Quote(out.empty() ? out_ : out) + " " + arguments);
    }

    // A picture made by ImageMagick's convert from `convertArguments` into the input folder.
    std::filesystem::path Picture(const std::string& name, const std::string& convertArguments) {
        const std::filesystem::path path = in_ / name;
        const auto r = test::Run(std::string(kConvert) + " " + convertArguments + " " + Quote(path));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return path;
    }

    TempDir dir_;
    std::filesystem::path in_ = dir_ / "in", out_ = dir_ / "out", config_ = dir_ / "config";
};

} // namespace pictavo::test
