// The web page's way into the converter and the MAG decoder, compiled to
// WebAssembly. The page writes the source, memo and palette files into the
// in-memory file system, calls tulve_run with a command line exactly as a
// user would type it, reads the MAG file back and collects the console from
// standard output. The converter itself runs unchanged: one call is one run
// of the program, as from a shell.
#include <emscripten/emscripten.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/sources.h"
#include "magview.h"
#include "platform/platform.h"

namespace web {

// The last picture decoded, kept for the page to copy out.
struct decoded {
    magview::picture picture;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, top line first
    std::string message;        // why it failed; empty on success
};
decoded last;

// The arguments of one run, "tulve" first, from a block of zero-terminated
// words.
std::vector<char*> split_words(char* block, std::size_t size) {
    static char program[] = "tulve";
    std::vector<char*> argv{program};
    for (std::size_t i = 0; i < size; ++i) {
        argv.push_back(block + i);
        while (i < size && block[i] != '\0') ++i;
    }
    argv.push_back(nullptr);
    return argv;
}

// Removes every variable, the runtime's own defaults (USER, HOME, ...) too.
void clear_environment() {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const std::string& name : names) unsetenv(name.c_str());
}

// The picture as a PC-98 shows it, as RGBA.
void palette_to_rgba(const magview::picture& pic, std::vector<uint8_t>& rgba) {
    const magview::palette shown = magview::pc98_colours(pic);
    rgba.resize(pic.pixels.size() * 4);
    uint8_t* out = rgba.data();
    for (const uint8_t index : pic.pixels) {
        const auto& rgb = shown[index];
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out[3] = 255;
        out += 4;
    }
}

}  // namespace web

extern "C" {

// One run of tulve. `words` holds the arguments after the program name, each
// ending in a zero byte, `size` bytes in all. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int tulve_run(char* words, int size) {
    std::vector<char*> argv = web::split_words(words, static_cast<std::size_t>(size));
    return platform::main_entry(static_cast<int>(argv.size() - 1), argv.data(), driver::run);
}

// The environment of the runs to come: MACHINE and USER when given (bytes,
// code page 932), nothing else, so that TMP is unset and the scratch files go
// to the current folder.
EMSCRIPTEN_KEEPALIVE void tulve_environment(const char* machine, const char* user) {
    web::clear_environment();
    if (machine && *machine) setenv("MACHINE", machine, 1);
    if (user && *user) setenv("USER", user, 1);
}

// How tulve reads a file named `name` (zero-terminated): 1 as a bitmap, 2 as
// an icon, 0 not at all.
EMSCRIPTEN_KEEPALIVE int tulve_reader(const char* name) {
    switch (driver::reader_for(name)) {
        case driver::reader::bitmap: return 1;
        case driver::reader::icon: return 2;
        case driver::reader::none: break;
    }
    return 0;
}

// Decodes a MAG file; returns 1 on success. The picture's size and its
// pixels as RGBA, in the colours a PC-98 shows, are then read with the
// accessors below; on failure mag_message tells why.
EMSCRIPTEN_KEEPALIVE int mag_decode(const uint8_t* data, int size) {
    web::last = web::decoded{};
    web::last.message = magview::decode(data, static_cast<std::size_t>(size), web::last.picture);
    if (!web::last.message.empty()) return 0;
    web::palette_to_rgba(web::last.picture, web::last.rgba);
    return 1;
}

EMSCRIPTEN_KEEPALIVE int mag_width() { return static_cast<int>(web::last.picture.width); }
EMSCRIPTEN_KEEPALIVE int mag_height() { return static_cast<int>(web::last.picture.height); }
EMSCRIPTEN_KEEPALIVE const uint8_t* mag_rgba() { return web::last.rgba.data(); }
EMSCRIPTEN_KEEPALIVE const char* mag_message() { return web::last.message.c_str(); }

// Frees what the last decode held, once the page has copied it.
EMSCRIPTEN_KEEPALIVE void mag_release() { web::last = web::decoded{}; }

}  // extern "C"
