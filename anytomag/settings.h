// What one anytomag run was asked to do, as the command line gives it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/limits.h"
#include "screen_fit.h"

namespace anytomag {

// The largest 24-bit bitmap tulve converts, from tulve's own header.
inline constexpr int max_width = readers::max_width_24;
inline constexpr int max_height = readers::max_height;

using fit_mode = screen_fit::mode;
enum class kernel { nearest, linear, cubic, lanczos3 };

// By default a picture larger than the screen is fitted inside it.
struct geometry {
    fit_mode mode = fit_mode::shrink;
    int width = screen_fit::screen_width, height = screen_fit::screen_height;  // the box
    // For the monitor's 5:6 pixels (screen_fit::place_on_monitor), and the
    // preview as the monitor shows it.
    bool monitor = false;
};

using colour = std::array<uint8_t, 3>;  // R G B

struct settings {
    std::vector<std::string> inputs;
    geometry geo;
    kernel resample = kernel::lanczos3;
    bool kernel_given = false;  // otherwise an enlargement picks its own
    colour background{0, 0, 0};

    // tulve's own switches
    int colors = 16;
    bool natural = false;
    std::string memo;       // absolute path, or empty
    std::string memo_name;  // as given, for messages
    bool no_memo = false;
    std::string palette;    // absolute path, or empty
    std::string palette_name;
    int icon = 1;

    // Pictures of more pixels are refused before they are decoded: a
    // 100-megapixel camera's pass, a decompression bomb does not.
    uint64_t max_pixels = uint64_t{1} << 27;
    bool accept_damaged = false;  // a damaged picture converted as far as libvips reads it
    // The palette: each picture its own (the default), all one
    // (--shared-palette), or tulve's fixed one (--fixed-palette, --palette,
    // --natural); the dither: the best for each picture, tulve's own,
    // libimagequant's or the eye's (--dither).
    bool auto_palette = false, shared_palette = false;
    enum class dither { unset, tulve, fs, eye } dither_mode = dither::unset;

    std::string out_dir;    // empty: beside each input
    bool dos_names = false;  // MAG files named 8.3, unique in their folder
    bool preview = false;
    unsigned jobs = 1;
    // -j not given: at most one conversion a processor, and a conversion
    // more only while the memory available allows it.
    bool jobs_by_memory = false;
    // Threads for one picture's dither: the processors that -j leaves.
    unsigned picture_threads = 1;
    bool quiet = false, verbose = false;
};

}  // namespace anytomag
