#include "window_icon.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv::context {
namespace {

// The product mark, drawn in a 7-row bitmap font: "K", a wide "O", "V" and "A".
struct Glyph {
    int width;
    std::array<std::string_view, 7> rows;
};
constexpr std::array<Glyph, 4> MARK = {{
    {5, {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {6, {".####.", "#....#", "#....#", "#....#", "#....#", "#....#", ".####."}},
    {5, {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {5, {"..#..", ".#.#.", "#...#", "#...#", "#####", "#...#", "#...#"}},
}};
constexpr int GLYPH_GAP = 1;

// Alpha of the top-left corner; the other corners mirror it. The corner pixel keeps a trace
// of colour (3) while its edge neighbours are clear, as the downscaled rounded square has it.
constexpr std::array<std::array<std::uint8_t, 4>, 4> CORNER = {{
    {3, 0, 96, 200},
    {0, 64, 224, 255},
    {96, 224, 255, 255},
    {200, 255, 255, 255},
}};

}  // namespace

platform::Image default_window_icon() {
    constexpr int size = 32;
    platform::Image icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
    auto pixel = [&](int x, int y) { return icon.rgba.begin() + (y * size + x) * 4; };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int cx = std::min(x, size - 1 - x);
            int cy = std::min(y, size - 1 - y);
            std::uint8_t alpha = cx < 4 && cy < 4 ? CORNER[cy][cx] : 255;
            auto p = pixel(x, y);
            p[0] = 37, p[1] = 99, p[2] = 235, p[3] = alpha;
        }
    }
    int width = -GLYPH_GAP;
    for (const Glyph& glyph : MARK) width += glyph.width + GLYPH_GAP;
    int x = (size - width) / 2;
    const int top = (size - 7) / 2;
    for (const Glyph& glyph : MARK) {
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < glyph.width; ++column)
                if (glyph.rows[row][column] == '#') {
                    auto p = pixel(x + column, top + row);
                    p[0] = p[1] = p[2] = p[3] = 255;
                }
        x += glyph.width + GLYPH_GAP;
    }
    return icon;
}

}  // namespace kv::context
