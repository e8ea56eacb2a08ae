// The packaged icon files show the same picture as the window icon compiled into the shell.
#include <cstdio>

#include <gtest/gtest.h>

#include "window_icon.hpp"

namespace kv {
namespace {

const std::filesystem::path ICONS = std::filesystem::path(KV_SOURCE_DIR) / "icons";

// The RGBA pixels of an image file, decoded by ImageMagick.
std::vector<std::uint8_t> pixels_of(const std::filesystem::path& file) {
    std::string command = "convert '" + file.string() + "' rgba:-";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::uint8_t> bytes;
    if (!pipe) return bytes;
    std::uint8_t buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        bytes.insert(bytes.end(), buffer, buffer + n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return bytes;
}

TEST(Icons, TheSmallIconIsTheCompiledInWindowIcon) {
    EXPECT_EQ(pixels_of(ICONS / "32x32.png"), context::default_window_icon().rgba);
}

TEST(Icons, EveryPackagingIconIsPresent) {
    for (auto name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns", "icon.ico"})
        EXPECT_GT(std::filesystem::file_size(ICONS / name), 0u) << name;
    EXPECT_EQ(pixels_of(ICONS / "128x128.png").size(), 128u * 128u * 4u);
    EXPECT_EQ(pixels_of(ICONS / "128x128@2x.png").size(), 256u * 256u * 4u);
}

}  // namespace
}  // namespace kv
