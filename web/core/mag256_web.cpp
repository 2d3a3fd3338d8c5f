// The 256-colour mode for the page: autopalette's 256 colours and dither and
// mag256's file, the very code of anytomag's --colors 256, with the
// identification fields tulve gives its files.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "autopalette.h"
#include "identification.h"
#include "mag256.h"

namespace web {

std::string written, written_error;  // the last result, kept for the page to copy out

}  // namespace web

extern "C" {

// `rgb`: width * height pixels, 3 bytes each, top line first. `machine` and
// `user`: zero-terminated code page 932 bytes as the page sets MACHINE and
// USER (empty: unset). `memo_kind`: 0 tulve's default comment, 1 none, 2 the
// memo file's bytes `memo` (memo_size of them). `colours`: `count` colours of
// 3 bytes, the palette chosen for all the pictures (palette_shared_choose
// with 256 colours), or none (0) for the picture's own. Returns 1 on
// success; on failure mag256_error tells why.
EMSCRIPTEN_KEEPALIVE int mag256_write(const uint8_t* rgb, int width, int height, const char* machine,
                                      const char* user, int memo_kind, const uint8_t* memo, int memo_size,
                                      const uint8_t* colours, int count) {
    web::written.clear();
    web::written_error.clear();
    mag256::fields f = mag256::tulve_fields(machine, user);
    if (memo_kind == 1) {
        f.comment = mag256::tulve_comment(mag256::comment::none);
    } else if (memo_kind == 2) {
        const std::optional<std::string> text =
            mag256::memo_text(std::string(reinterpret_cast<const char*>(memo), static_cast<std::size_t>(memo_size)));
        if (!text) return web::written_error = "the comment has no line", 0;
        f.comment = mag256::tulve_comment(mag256::comment::memo, *text);
    } else {
        f.comment = mag256::tulve_comment(mag256::comment::standard);
    }
    const autopalette::picture pic{rgb, width, height};
    std::vector<autopalette::colour> shared;
    for (const uint8_t* c = colours; c < colours + 3 * count; c += 3) shared.push_back({c[0], c[1], c[2]});
    const autopalette::indexed_picture in =
        count > 0 ? autopalette::prepare_256_with(pic, shared) : autopalette::prepare_256(pic);
    if (!in.error.empty()) return web::written_error = in.error, 0;
    mag256::picture p;
    p.width = static_cast<uint32_t>(width);
    p.height = static_cast<uint32_t>(height);
    p.pixels = in.indices;
    for (std::size_t j = 0; j < p.palette.size(); ++j) p.palette[j] = in.palette[j];
    web::written_error = mag256::encode(p, f, web::written);
    return web::written_error.empty() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* mag256_error() { return web::written_error.c_str(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* mag256_bytes() { return reinterpret_cast<const uint8_t*>(web::written.data()); }
EMSCRIPTEN_KEEPALIVE int mag256_size() { return static_cast<int>(web::written.size()); }
EMSCRIPTEN_KEEPALIVE void mag256_release() { std::string().swap(web::written); }

}  // extern "C"
