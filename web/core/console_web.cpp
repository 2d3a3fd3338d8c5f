// tulve's console read back for the page: tulve_console, the very reader
// anytomag links, on the bytes a run printed. The page hands them over after
// each run and gets the reading itself, through embind: the lines as a
// terminal shows them, the failure (message, English meaning, whether the
// browser may try the file instead, the line below a two-line message) and
// the icons that /A lists.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

#include "tulve_console.h"

namespace web {

struct reading {
    emscripten::val lines = emscripten::val::array();  // UTF-8 strings
    tulve_console::failure failure;
    emscripten::val icons = emscripten::val::array();  // tulve_console::icon objects
};

template <class T>
emscripten::val array_of(const std::vector<T>& items) {
    return emscripten::val::array(items.begin(), items.end());
}

// `cp932`: the console's bytes (the page passes a Uint8Array).
reading console_read(const std::string& cp932) {
    const std::vector<std::string> lines = tulve_console::screen(cp932);
    return {array_of(lines), tulve_console::failure_of(lines), array_of(tulve_console::icons(lines))};
}

}  // namespace web

EMSCRIPTEN_BINDINGS(console_read) {
    using emscripten::value_object;
    using tulve_console::failure;
    using tulve_console::icon;
    value_object<failure>("ConsoleFailure")
        .field("message", &failure::message)
        .field("meaning", &failure::meaning)
        .field("refusal", &failure::refusal)
        .field("detail", &failure::detail);
    value_object<icon>("ConsoleIcon")
        .field("number", &icon::number)
        .field("width", &icon::width)
        .field("height", &icon::height)
        .field("colors", &icon::colors)
        .field("line", &icon::line);
    value_object<web::reading>("ConsoleReading")
        .field("lines", &web::reading::lines)
        .field("failure", &web::reading::failure)
        .field("icons", &web::reading::icons);
    emscripten::function("consoleRead", &web::console_read);
}
