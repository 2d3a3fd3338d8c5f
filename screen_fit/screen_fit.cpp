#include "screen_fit.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace screen_fit {

namespace {

// Pixel art has a small palette: a GIF's 256 at most, drawn by hand...
constexpr std::size_t art_colours = 256;
// ...and flat areas: of the pairs of neighbours across and down, at least
// this share alike. A photograph, even reduced to 256 colours, has few.
constexpr double art_alike = 0.4;
// A picture of no more colours than a MAG file holds is kept sharp whatever
// its pattern: smoothing would only add colours for tulve to dither away.
constexpr std::size_t mag_colours = 16;

int scaled(int length, double factor) {
    return std::max(1, static_cast<int>(std::lround(length * factor)));
}

}  // namespace

placement place(mode m, int box_width, int box_height, int width, int height) {
    placement p{width, height, 0, 0, width, height, false, false};
    const double across = double(box_width) / width, down = double(box_height) / height;
    switch (m) {
    case mode::keep:
        return p;
    case mode::shrink:
        if (width <= box_width && height <= box_height) return p;
        [[fallthrough]];
    case mode::fit: {
        const double f = std::min(across, down);
        p.scaled_width = std::min(box_width, scaled(width, f));
        p.scaled_height = std::min(box_height, scaled(height, f));
        break;
    }
    case mode::fill: {
        const double f = std::max(across, down);
        p.scaled_width = std::max(box_width, scaled(width, f));
        p.scaled_height = std::max(box_height, scaled(height, f));
        break;
    }
    case mode::size:
        p.scaled_width = box_width, p.scaled_height = box_height;
        break;
    }
    if (m == mode::shrink) {
        p.width = p.scaled_width, p.height = p.scaled_height;
    } else {
        p.width = box_width, p.height = box_height;
        // Centred; an odd excess puts the extra column or line on the
        // right or at the bottom.
        p.x = (box_width - p.scaled_width) / 2;
        p.y = (box_height - p.scaled_height) / 2;
    }
    p.scaled = p.scaled_width != width || p.scaled_height != height;
    p.enlarged = p.scaled_width > width || p.scaled_height > height;
    return p;
}

int monitor_width(int width) { return scaled(width, double(monitor_tall) / monitor_wide); }

placement place_on_monitor(mode m, int box_width, int box_height, int width, int height) {
    placement p = place(m, box_width, box_height, monitor_width(width), height);
    p.scaled = p.scaled_width != width || p.scaled_height != height;
    p.enlarged = p.enlarged || p.scaled_height > height;
    return p;
}

int monitor_height(int height, bool lines200) {
    return scaled(height * (lines200 ? 2 : 1), double(monitor_tall) / monitor_wide);
}

bool pixel_art(const uint8_t* rgb, int width, int height) {
    if (width < 1 || height < 1) return false;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    auto at = [&](std::size_t x, std::size_t y) {
        const uint8_t* p = rgb + 3 * (y * w + x);
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    std::unordered_set<uint32_t> colours;
    std::size_t pairs = 0, alike = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const uint32_t c = at(x, y);
            colours.insert(c);
            if (colours.size() > art_colours) return false;
            if (x + 1 < w) ++pairs, alike += at(x + 1, y) == c;
            if (y + 1 < h) ++pairs, alike += at(x, y + 1) == c;
        }
    return colours.size() <= mag_colours || double(alike) >= art_alike * double(pairs);
}

}  // namespace screen_fit
