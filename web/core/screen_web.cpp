// The geometry rule for the page: screen_fit, the very rule anytomag links,
// so a picture the browser decodes is placed where anytomag places it. The
// page asks through embind with its size choice and gets the placement, and
// whether an enlargement is to keep the pixels sharp.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen_fit.h"

namespace web {

// `choice`: the page's size option, "keep", "shrink" (the default), "fit"
// or "fill". Anything else keeps the size.
screen_fit::mode mode_of(const std::string& choice) {
    if (choice == "shrink") return screen_fit::mode::shrink;
    if (choice == "fit") return screen_fit::mode::fit;
    if (choice == "fill") return screen_fit::mode::fill;
    return screen_fit::mode::keep;
}

// The box is the PC-98's screen.
screen_fit::placement place(const std::string& choice, int width, int height) {
    return screen_fit::place(mode_of(choice), screen_fit::screen_width, screen_fit::screen_height, width, height);
}

// The same for the monitor's 5:6 pixels (--monitor).
screen_fit::placement place_on_monitor(const std::string& choice, int width, int height) {
    return screen_fit::place_on_monitor(mode_of(choice), screen_fit::screen_width, screen_fit::screen_height,
                                        width, height);
}

// Whether an enlargement keeps the picture's pixels sharp, as anytomag
// decides it without --kernel. `rgba`: the picture at its own size,
// flattened onto the background, width * height pixels of 4 bytes.
bool pixel_art(int width, int height, const std::string& rgba) {
    if (width < 1 || height < 1) return false;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixels > screen_fit::pixel_art_measured || rgba.size() != 4 * pixels) return false;
    std::vector<uint8_t> rgb(3 * pixels);
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = static_cast<uint8_t>(rgba[4 * i + c]);
    return screen_fit::pixel_art(rgb.data(), width, height);
}

}  // namespace web

// The lines of the view as the monitor shows it.
extern "C" EMSCRIPTEN_KEEPALIVE int monitor_height(int height, int lines200) {
    return screen_fit::monitor_height(height, lines200 != 0);
}

EMSCRIPTEN_BINDINGS(screen) {
    emscripten::value_object<screen_fit::placement>("Placement")
        .field("width", &screen_fit::placement::width)
        .field("height", &screen_fit::placement::height)
        .field("x", &screen_fit::placement::x)
        .field("y", &screen_fit::placement::y)
        .field("scaledWidth", &screen_fit::placement::scaled_width)
        .field("scaledHeight", &screen_fit::placement::scaled_height)
        .field("scaled", &screen_fit::placement::scaled)
        .field("enlarged", &screen_fit::placement::enlarged);
    emscripten::function("place", &web::place);
    emscripten::function("placeOnMonitor", &web::place_on_monitor);
    emscripten::function("pixelArt", &web::pixel_art);
}
