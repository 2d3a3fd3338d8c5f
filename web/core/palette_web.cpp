// The adaptive palette for the page: autopalette, the very code anytomag
// links, run on the picture the page is about to hand to tulve. The page
// copies the pixels in, calls palette_prepare with its options and reads
// back what tulve is to get: the palette file for /P and, with
// libimagequant's dithering, the 4-bit bitmap that tulve converts in place
// of the picture.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "autopalette.h"

namespace web {

autopalette::tulve_input prepared;  // the last result, kept for the page to copy out

}  // namespace web

extern "C" {

// `rgb`: width * height pixels, 3 bytes each (R, G, B), top line first, as
// the page flattened them. `colors`: 16 or 8; `adaptive`: 1 for the
// picture's own palette, 0 for tulve's fixed one; `dither`: 0 tulve's, 1
// libimagequant's, 2 the one that scores better on the picture (anytomag's
// default with --auto-palette). Returns 1 on success; on failure
// palette_error tells why.
EMSCRIPTEN_KEEPALIVE int palette_prepare(const uint8_t* rgb, int width, int height, int colors,
                                         int adaptive, int dither) {
    constexpr autopalette::dither methods[] = {autopalette::dither::tulve, autopalette::dither::fs,
                                               autopalette::dither::best};
    if (dither < 0 || dither > 2) dither = 0;
    autopalette::options o;
    o.colors = colors;
    o.adaptive = adaptive != 0;
    o.method = methods[dither];
    web::prepared = autopalette::prepare(autopalette::picture{rgb, width, height}, o);
    return web::prepared.error.empty() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* palette_error() { return web::prepared.error.c_str(); }

// 1 when the picture got libimagequant's dithering, 0 for tulve's.
EMSCRIPTEN_KEEPALIVE int palette_used_fs() { return web::prepared.used == autopalette::dither::fs ? 1 : 0; }

// The palette file's text; empty for tulve's own palette (no /P).
EMSCRIPTEN_KEEPALIVE const char* palette_file() { return web::prepared.palette_file.data(); }
EMSCRIPTEN_KEEPALIVE int palette_file_size() { return static_cast<int>(web::prepared.palette_file.size()); }

// The 4-bit bitmap for tulve; empty with tulve's dithering.
EMSCRIPTEN_KEEPALIVE const uint8_t* palette_bitmap() { return web::prepared.bitmap.data(); }
EMSCRIPTEN_KEEPALIVE int palette_bitmap_size() { return static_cast<int>(web::prepared.bitmap.size()); }

// Frees the last result, once the page has copied it.
EMSCRIPTEN_KEEPALIVE void palette_release() { web::prepared = autopalette::tulve_input{}; }

}  // extern "C"
