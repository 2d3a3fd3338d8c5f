#include "monitor_view.h"

#include <vector>

#include "screen_fit.h"

namespace monitor_view {

using vips::VImage;

vips::VImage shown(const magview::picture& pic) {
    const auto w = static_cast<int>(pic.width), h = static_cast<int>(pic.height);
    std::vector<uint8_t> rgb(3 * std::size_t{pic.width} * pic.height);
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
        const auto& c = pic.palette[pic.pixels[i]];
        rgb[3 * i] = c[0], rgb[3 * i + 1] = c[1], rgb[3 * i + 2] = c[2];
    }
    const int lines = screen_fit::monitor_height(h, pic.lines200);
    const VImage flat = VImage::new_from_memory(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR)
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Linear between lines, as the tube's spot spreads them, with no ringing
    // round a dither's sharp steps.
    VImage tall = flat.resize(1.0, VImage::option()
                                       ->set("vscale", double(lines) / h)
                                       ->set("kernel", VIPS_KERNEL_LINEAR));
    // libvips rounds the size itself: hold it to the rule's.
    if (tall.height() != lines)
        tall = tall.embed(0, 0, w, lines, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    // Made in memory now: the pipeline reads `rgb`, which goes here.
    return tall.cast(VIPS_FORMAT_UCHAR).copy_memory();
}

std::string png(const magview::picture& pic) {
    void* buffer = nullptr;
    std::size_t size = 0;
    shown(pic).write_to_buffer(".png", &buffer, &size, VImage::option()->set("strip", true));
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

}  // namespace monitor_view
