// tulve's console read back for the page: tulve_console, the very reader
// anytomag links, on the bytes a run printed. The page hands them over after
// each run and gets one JSON text: the lines as a terminal shows them, the
// failure (message, English meaning, whether the browser may try the file
// instead) and the icons that /A lists.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tulve_console.h"

namespace web {

std::string read_back;  // the last reading, kept for the page to copy out

// A JSON string of UTF-8 text.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string reading_json(const std::vector<std::string>& lines) {
    std::string json = "{\"lines\":[";
    for (std::size_t i = 0; i < lines.size(); ++i) json += (i ? "," : "") + quoted(lines[i]);
    const tulve_console::failure f = tulve_console::failure_of(lines);
    json += "],\"failure\":{\"message\":" + quoted(f.message) + ",\"meaning\":" + quoted(f.meaning) +
            ",\"refusal\":" + (f.refusal ? "true" : "false") + "},\"icons\":[";
    const std::vector<tulve_console::icon> icons = tulve_console::icons(lines);
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const tulve_console::icon& c = icons[i];
        json += std::string(i ? "," : "") + "{\"number\":" + std::to_string(c.number) +
                ",\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) +
                ",\"colors\":" + std::to_string(c.colors) + ",\"line\":" + quoted(c.line) + "}";
    }
    return json + "]}";
}

}  // namespace web

extern "C" {

// Reads `size` console bytes (code page 932); returns the JSON text, valid
// until the next call.
EMSCRIPTEN_KEEPALIVE const char* console_read(const char* bytes, int size) {
    web::read_back = web::reading_json(tulve_console::screen(std::string(bytes, static_cast<std::size_t>(size))));
    return web::read_back.c_str();
}

}  // extern "C"
