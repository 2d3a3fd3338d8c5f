// The adaptive palette for the page: autopalette, the very code anytomag
// links, run on the picture the page is about to hand to tulve. The page
// copies the pixels in, calls palette_prepare with its options and reads
// back what tulve is to get: the palette file for /P and, with
// libimagequant's dithering, the 4-bit bitmap that tulve converts in place
// of the picture.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "autopalette.h"

namespace web {

autopalette::tulve_input prepared;  // the last result, kept for the page to copy out

// One palette for several pictures: the chooser while they are added, one
// at a time, then the palette it chose (or why it could not).
std::unique_ptr<autopalette::shared_chooser> chooser;
std::vector<autopalette::colour> shared;
std::string shared_error;

// The page's request: `dither` 0 for tulve's, 1 for libimagequant's, 3 for
// the eye's, any other value for none asked.
autopalette::request request_of(int colors, int adaptive, int dither) {
    autopalette::request r;
    r.colors = colors;
    r.adaptive = adaptive != 0;
    if (dither == 0) r.asked = autopalette::dither::tulve;
    if (dither == 1) r.asked = autopalette::dither::fs;
    if (dither == 3) r.asked = autopalette::dither::eye;
    return r;
}

}  // namespace web

extern "C" {

// 1 when the palette code chooses the colours for a picture of this request
// (see request_of), so that every file is decoded and goes through
// palette_prepare; 0 when tulve converts it with its fixed colours.
EMSCRIPTEN_KEEPALIVE int palette_chooses(int adaptive, int dither) {
    return autopalette::chooses_colours(web::request_of(16, adaptive, dither)) ? 1 : 0;
}

// `rgb`: width * height pixels, 3 bytes each (R, G, B), top line first, as
// the page flattened them. `colors`: 16 or 8; `adaptive`: 1 for the
// picture's own palette, 0 for tulve's fixed one; `dither` as in
// request_of. Returns 1 on success; on failure palette_error tells why.
EMSCRIPTEN_KEEPALIVE int palette_prepare(const uint8_t* rgb, int width, int height, int colors,
                                         int adaptive, int dither) {
    const autopalette::options o = autopalette::options_for(web::request_of(colors, adaptive, dither));
    web::prepared = autopalette::prepare(autopalette::picture{rgb, width, height}, o);
    return web::prepared.error.empty() ? 1 : 0;
}

// One palette for all the pictures, as anytomag's --shared-palette chooses
// it: palette_shared_begin, palette_shared_add for each picture in the
// inputs' order (its pixels may go once it is added), palette_shared_choose;
// then palette_prepare_shared for each picture. `colors` and `dither` as
// for palette_prepare.
EMSCRIPTEN_KEEPALIVE void palette_shared_begin(int colors, int dither) {
    web::shared.clear();
    web::shared_error.clear();
    web::chooser = std::make_unique<autopalette::shared_chooser>(
        autopalette::options_for(web::request_of(colors, 1, dither)));
}

EMSCRIPTEN_KEEPALIVE int palette_shared_add(const uint8_t* rgb, int width, int height) {
    return web::chooser && web::chooser->add(autopalette::picture{rgb, width, height}) ? 1 : 0;
}

// 1 on success: palette_shared_colours holds 3 bytes (R, G, B) a colour,
// palette_shared_count of them. On failure palette_shared_error tells why.
EMSCRIPTEN_KEEPALIVE int palette_shared_choose() {
    if (!web::chooser) return 0;
    web::shared = web::chooser->choose(web::shared_error);
    web::chooser.reset();
    return web::shared_error.empty() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* palette_shared_colours() {
    return web::shared.empty() ? nullptr : web::shared.front().data();
}
EMSCRIPTEN_KEEPALIVE int palette_shared_count() { return static_cast<int>(web::shared.size()); }
EMSCRIPTEN_KEEPALIVE const char* palette_shared_error() { return web::shared_error.c_str(); }

// palette_prepare with the palette chosen for all the pictures, `count`
// colours of 3 bytes at `colours` (perhaps chosen in another worker).
EMSCRIPTEN_KEEPALIVE int palette_prepare_shared(const uint8_t* rgb, int width, int height, int colors, int dither,
                                                const uint8_t* colours, int count) {
    std::vector<autopalette::colour> palette;
    for (const uint8_t* c = colours; c < colours + 3 * count; c += 3) palette.push_back({c[0], c[1], c[2]});
    const autopalette::options o = autopalette::options_for(web::request_of(colors, 1, dither));
    web::prepared = autopalette::prepare_with(autopalette::picture{rgb, width, height}, o, palette);
    return web::prepared.error.empty() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* palette_error() { return web::prepared.error.c_str(); }

// 1 when the picture got libimagequant's dithering, 0 otherwise.
EMSCRIPTEN_KEEPALIVE int palette_used_fs() { return web::prepared.used == autopalette::dither::fs ? 1 : 0; }

// 1 when the picture got the dither that models the eye, 0 otherwise.
EMSCRIPTEN_KEEPALIVE int palette_used_eye() { return web::prepared.used == autopalette::dither::eye ? 1 : 0; }

// The palette file's text; empty for tulve's own palette (no /P).
EMSCRIPTEN_KEEPALIVE const char* palette_file() { return web::prepared.palette_file.data(); }
EMSCRIPTEN_KEEPALIVE int palette_file_size() { return static_cast<int>(web::prepared.palette_file.size()); }

// The 4-bit bitmap for tulve; empty with tulve's dithering.
EMSCRIPTEN_KEEPALIVE const uint8_t* palette_bitmap() { return web::prepared.bitmap.data(); }
EMSCRIPTEN_KEEPALIVE int palette_bitmap_size() { return static_cast<int>(web::prepared.bitmap.size()); }

// Frees the last result, once the page has copied it.
EMSCRIPTEN_KEEPALIVE void palette_release() { web::prepared = autopalette::tulve_input{}; }

}  // extern "C"
