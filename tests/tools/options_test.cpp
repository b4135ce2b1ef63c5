#include "tools/options.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace pictavo::cli {
namespace {

std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return argv;
}

TEST(Options, FlagsValuesAndPositionals) {
    std::vector<std::string> words = {"tool", "cmd", "--bookmarks", "a.pdf", "--title", "T x", "--author=A=B", "--",
                                      "--not-an-option"};
    auto argv = Argv(words);
    Options o({"bookmarks"}, {"title", "author"});
    o.Parse(static_cast<int>(argv.size()), argv.data(), 2);
    EXPECT_TRUE(o.Has("bookmarks"));
    EXPECT_EQ(o.Value("title"), "T x");
    EXPECT_EQ(o.Value("author"), "A=B");
    EXPECT_EQ(o.Positional(), (std::vector<std::string>{"a.pdf", "--not-an-option"}));
    EXPECT_FALSE(o.Value("missing").has_value());
}

TEST(Options, ShortAliases) {
    std::vector<std::string> words = {"tool", "-o", "out", "-", "a.jpg", "--", "-o"};
    auto argv = Argv(words);
    Options o({}, {"output-dir"});
    o.Alias('o', "output-dir");
    o.Parse(static_cast<int>(argv.size()), argv.data(), 1);
    EXPECT_EQ(o.Value("output-dir"), "out");
    EXPECT_EQ(o.Positional(), (std::vector<std::string>{"-", "a.jpg", "-o"}));

    std::vector<std::string> unknown = {"tool", "-x"};
    auto argv2 = Argv(unknown);
    EXPECT_THROW(o.Parse(static_cast<int>(argv2.size()), argv2.data(), 1), UsageError);
}

TEST(Options, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"tool", "cmd", "--unknown"}, {"tool", "cmd", "--title"}, {"tool", "cmd", "--bookmarks=yes"}};
    for (auto words : cases) {
        auto argv = Argv(words);
        Options o({"bookmarks"}, {"title"});
        EXPECT_THROW(o.Parse(static_cast<int>(argv.size()), argv.data(), 2), UsageError) << words.back();
    }
    EXPECT_EQ(ParseInteger("3", 0, 4, "x"), 3);
    for (const char* bad : {"", "5", "-1", "2a", " 1"}) EXPECT_THROW(ParseInteger(bad, 0, 4, "x"), UsageError) << bad;
}

TEST(Options, Secrets) {
    test::TempDir dir;
    test::WriteFile(dir / "pw", "s3cret\r\nsecond line");
    EXPECT_EQ(SecretFromFile((dir / "pw").string()), "s3cret");
    EXPECT_THROW(SecretFromFile((dir / "missing").string()), UsageError);
    setenv("PICTAVO_TEST_SECRET", "", 1);
    EXPECT_EQ(SecretFromEnvironment("PICTAVO_TEST_SECRET"), "");
    unsetenv("PICTAVO_TEST_SECRET");
    EXPECT_FALSE(SecretFromEnvironment("PICTAVO_TEST_SECRET").has_value());
}

} // namespace
} // namespace pictavo::cli
