/*
 * Decodes a PNG held in memory with libspng into plain fields that tests can compare. Header,
 * palette, pixels and texts are taken in that order. A failure in the header or pixels ends the
 * read with the step and libspng's message in error, so callers check that first; a PNG without
 * palette or texts just leaves those lists empty.
 */
#include "png_read.h"

#include <memory>

#include <spng.h>

namespace mtest {

// The first match wins. The pointer leads into texts, so it is good only while the picture lives
// and that list is unchanged.
const png_text* png_picture::text(const std::string& keyword) const {
    for (const png_text& t : texts)
        if (t.keyword == keyword) return &t;
    return nullptr;
}

png_picture read_png(const std::string& f) {
    png_picture p;
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_ctx* c = ctx.get();
    auto fail = [&p](const char* step, int err) {
        p.error = std::string(step) + ": " + spng_strerror(err);
        return p;
    };
    int err = spng_set_png_buffer(c, f.data(), f.size());
    spng_ihdr ihdr{};
    if (!err) err = spng_get_ihdr(c, &ihdr);
    if (err) return fail("header", err);
    p.width = ihdr.width;
    p.height = ihdr.height;
    p.bit_depth = ihdr.bit_depth;
    p.color_type = ihdr.color_type;

    spng_plte plte{};
    if (spng_get_plte(c, &plte) == 0)
        for (uint32_t j = 0; j < plte.n_entries; ++j)
            p.palette.push_back({plte.entries[j].red, plte.entries[j].green, plte.entries[j].blue});

    // Paletted: the packed rows as stored, unpacked here to one index a
    // pixel. Otherwise 8-bit RGB.
    const bool paletted = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    const int fmt = paletted ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
    std::size_t size = 0;
    err = spng_decoded_image_size(c, fmt, &size);
    if (err) return fail("image size", err);
    std::vector<uint8_t> rows(size);
    err = spng_decode_image(c, rows.data(), size, fmt, 0);
    if (err) return fail("image", err);
    if (!paletted) {
        p.rgb = rows;
    } else {
        // Rows are padded to whole bytes: 33 pixels at 4 bits take 17.
        const std::size_t stride = size / p.height;
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                // At 4 bits, x = 5 gives byte 20 / 8 = 2, and being odd takes its low half.
                const uint8_t b = rows[y * stride + x * static_cast<uint32_t>(p.bit_depth) / 8];
                p.indices.push_back(p.bit_depth == 8 ? b : static_cast<uint8_t>(x % 2 ? b & 15 : b >> 4));
            }
    }

    uint32_t n = 0;
    // The first call only asks for the count, the second fills the list.
    if (spng_get_text(c, nullptr, &n) == 0 && n > 0) {
        std::vector<spng_text> texts(n);
        spng_get_text(c, texts.data(), &n);
        // The strings are copied because libspng's own go when the context is freed on return.
        for (const spng_text& t : texts)
            p.texts.push_back({t.keyword, std::string(t.text, t.length), t.type == SPNG_ITXT});
    }
    return p;
}

}  // namespace mtest
