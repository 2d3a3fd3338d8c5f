// The geometry rule for the page: screen_fit, the very rule anytomag links,
// so a picture the browser decodes is placed where anytomag places it. The
// page asks through embind with its size choice and gets the placement.
#include <emscripten/bind.h>

#include <string>

#include "screen_fit.h"

namespace web {

// `choice`: the page's size option, "keep", "shrink" (the default), "fit"
// or "fill"; the box is the PC-98's screen. Anything else keeps the size.
screen_fit::placement place(const std::string& choice, int width, int height) {
    screen_fit::mode m = screen_fit::mode::keep;
    if (choice == "shrink") m = screen_fit::mode::shrink;
    if (choice == "fit") m = screen_fit::mode::fit;
    if (choice == "fill") m = screen_fit::mode::fill;
    return screen_fit::place(m, screen_fit::screen_width, screen_fit::screen_height, width, height);
}

// The same for the monitor's 5:6 pixels (--monitor).
screen_fit::placement place_on_monitor(const std::string& choice, int width, int height) {
    screen_fit::mode m = screen_fit::mode::keep;
    if (choice == "shrink") m = screen_fit::mode::shrink;
    if (choice == "fit") m = screen_fit::mode::fit;
    if (choice == "fill") m = screen_fit::mode::fill;
    return screen_fit::place_on_monitor(m, screen_fit::screen_width, screen_fit::screen_height, width, height);
}

}  // namespace web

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
}
