// The window's tests run offscreen, with a private configuration folder for the output settings store and
// its protection key, so the user's own settings are neither read nor touched.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
#ifdef PICTAVO_TEST_SCREEN
    // A screen of the size the tests expect.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" PICTAVO_TEST_SCREEN);
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    std::string config = (std::filesystem::temp_directory_path() / "pictavo-app-config-XXXXXX").string();
    if (!mkdtemp(config.data())) return 2;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    return result;
}
