/*
 * Tests the command-line option parser and the secret readers of tools/options.h. Argv builds a
 * char* array for Options::Parse, whose third argument is the index of the first word parsed, so 2
 * skips "tool cmd". The cases cover flags, values given as "--name=value" or as the next word,
 * "--" ending the options, short aliases, optional values, usage errors, and passwords read from
 * files or the environment.
 */
#include "tools/options.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace pictavo::cli {
namespace {

// The pointers point into `words`, so they stay valid only while `words` lives and is not resized.
// No null pointer is appended, so argc is argv.size().
std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return argv;
}

TEST(Options, FlagsValuesAndPositionals) {
    // "--author=A=B" splits at the first '=' only, and "--not-an-option" after "--" is a
    // positional.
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
    // A lone "-" is a positional; after "--", "-o" is one too.
    std::vector<std::string> words = {"tool", "-o", "out", "-", "a.jpg", "--", "-o"};
    auto argv = Argv(words);
    Options o({}, {"output-dir"});
    o.Alias('o', "output-dir");
    o.Parse(static_cast<int>(argv.size()), argv.data(), 1);
    EXPECT_EQ(o.Value("output-dir"), "out");
    EXPECT_EQ(o.Positional(), (std::vector<std::string>{"-", "a.jpg", "-o"}));

    std::vector<std::string> unknown = {"tool", "-x"};
    auto argv2 = Argv(unknown);
    // The same Options object is reused here, to show that an unknown short option throws.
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
    // The range is inclusive, 0 to 4. Empty text, values out of range, trailing characters and a
    // leading space are refused.
    for (const char* bad : {"", "5", "-1", "2a", " 1"}) EXPECT_THROW(ParseInteger(bad, 0, 4, "x"), UsageError) << bad;
}

// An argument starting with '-' is the next option, never the optional value, whatever the value looks like.
TEST(Options, OptionalValuesNeverTakeTheNextOption) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> value;
        std::vector<std::string> positional;
    };
    const Case cases[] = {
        {{"tool", "--ocr", "--deskew"}, std::nullopt, {}},
        {{"tool", "--ocr", "-o", "out"}, std::nullopt, {}},
        {{"tool", "--ocr", "-", "a.tif"}, std::nullopt, {"-", "a.tif"}},
        {{"tool", "--ocr", "eng+deu", "a.tif"}, "eng+deu", {"a.tif"}},
        {{"tool", "--ocr=-x", "a.tif"}, "-x", {"a.tif"}},
    };
    for (Case c : cases) {
        auto argv = Argv(c.words);
        Options o({"deskew"}, {"output-dir"});
        // The check accepts any value, so only the leading '-' keeps the next word from being
        // taken as the value.
        o.OptionalValue("ocr", [](const std::string&) { return true; });
        o.Alias('o', "output-dir");
        o.Parse(static_cast<int>(argv.size()), argv.data(), 1);
        EXPECT_TRUE(o.Has("ocr")) << c.words[2];
        EXPECT_EQ(o.Value("ocr"), c.value) << c.words[2];
        EXPECT_EQ(o.Positional(), c.positional) << c.words[2];
    }
}

TEST(Options, Secrets) {
    test::TempDir dir;
    // Only the first line is read, with its trailing \r removed.
    test::WriteFile(dir / "pw", "s3cret\r\nsecond line");
    EXPECT_EQ(SecretFromFile((dir / "pw").string()), "s3cret");
    EXPECT_THROW(SecretFromFile((dir / "missing").string()), UsageError);
    // A variable set to the empty string gives "", while an unset one gives nullopt.
    setenv("PICTAVO_TEST_SECRET", "", 1);
    EXPECT_EQ(SecretFromEnvironment("PICTAVO_TEST_SECRET"), "");
    unsetenv("PICTAVO_TEST_SECRET");
    EXPECT_FALSE(SecretFromEnvironment("PICTAVO_TEST_SECRET").has_value());
}

// A file that gives no password is refused with its name and the reason, never read as an empty password.
TEST(Options, SecretFilesThatHoldNoPassword) {
    test::TempDir dir;
    test::WriteFile(dir / "empty", "");
    test::WriteFile(dir / "newline", "\n");
    test::WriteFile(dir / "crlf", "\r\nlater line");
    std::filesystem::create_directories(dir / "folder");
    const std::pair<std::string, std::string> cases[] = {
        {"missing", "missing: no such file"},
        {"folder", "folder: is a folder"},
        {"empty", "empty: the first line is empty"},
        {"newline", "newline: the first line is empty"},
        {"crlf", "crlf: the first line is empty"}};
    for (const auto& [name, message] : cases) {
        try {
            SecretFromFile((dir / name).string());
            ADD_FAILURE() << name << " was read";
        } catch (const UsageError& e) {
            // The message is matched as a substring, so the folder path printed before the name
            // does not matter.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace pictavo::cli
