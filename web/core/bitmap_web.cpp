// The 24-bit bitmap the page hands tulve for a picture the browser decoded:
// bitmap_writer, the writer anytomag's bitmaps come from.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_writer.h"

namespace web {

// `rgba`: width * height pixels of 4 bytes (the alpha is dropped; the page
// has flattened the picture), top line first. The file as a Uint8Array of
// its own, or an empty one when the sizes do not agree.
emscripten::val bitmap24(int width, int height, const std::string& rgba) {
    const emscripten::val array = emscripten::val::global("Uint8Array");
    if (width < 1 || height < 1 || rgba.size() != std::size_t{4} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return array.new_(0);
    const std::vector<uint8_t> file =
        bitmap_writer::file24(width, height, reinterpret_cast<const uint8_t*>(rgba.data()), 4);
    return array.new_(emscripten::typed_memory_view(file.size(), file.data()));
}

}  // namespace web

EMSCRIPTEN_BINDINGS(bitmap) { emscripten::function("bitmap24", &web::bitmap24); }
