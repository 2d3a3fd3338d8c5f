// libimagequant: a palette on the 4096 grid for one picture or several, and
// its dithering of a picture onto a given palette.
#include <algorithm>
#include <memory>
#include <numeric>

#include <libimagequant.h>

#include "internal.h"
#include "messages.h"

namespace autopalette::detail {

namespace {

// Wraps libimagequant's C calls so that callers see plain vectors, with a failure reported as an
// empty result and its reason in `error`. Each entry point expands the pixels to RGBA, sets up
// fresh attributes, quantizes and reads the palette back; two of them also dither the picture. The
// library's objects sit in unique_ptrs with the deleters below, so every early return frees them,
// and no state is kept between calls.
struct attr_deleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct image_deleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct result_deleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};
struct histogram_deleter {
    void operator()(liq_histogram* h) const { liq_histogram_destroy(h); }
};
using attr_ptr = std::unique_ptr<liq_attr, attr_deleter>;
using image_ptr = std::unique_ptr<liq_image, image_deleter>;
using result_ptr = std::unique_ptr<liq_result, result_deleter>;
using histogram_ptr = std::unique_ptr<liq_histogram, histogram_deleter>;

// libimagequant reads RGBA; every pixel here is opaque.
std::vector<uint8_t> rgba(const picture& pic) {
    // Both sides are widened before multiplying, so the pixel count isn't computed in int.
    const std::size_t n = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);
    std::vector<uint8_t> out(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        std::copy_n(pic.rgb + 3 * i, 3, out.data() + 4 * i);
        out[4 * i + 3] = 255;
    }
    return out;
}

// Alpha is 255 to match the opaque pixels that rgba writes.
liq_color liq(const colour& c) { return liq_color{c[0], c[1], c[2], 255}; }

// Codes without a text of their own share the general one, including LIQ_OK, which gets here when
// a call reports success but leaves no result.
const char* reason(liq_error e) {
    switch (e) {
    case LIQ_OUT_OF_MEMORY: return text::out_of_memory;
    case LIQ_QUALITY_TOO_LOW: return text::quality_too_low;
    case LIQ_VALUE_OUT_OF_RANGE: return text::out_of_range;
    default: return text::liq_failed;
    }
}

// Null when the library can't create the object; each caller tests for it. remap_fs passes `grid`
// as false, since its fixed colours already settle the palette.
attr_ptr attributes(int colors, bool grid) {
    attr_ptr attr(liq_attr_create());
    if (!attr) return attr;
    liq_set_max_colors(attr.get(), colors);
    // Four bits a component: the palette lands on the PC-98's 4096 colours.
    if (grid) liq_set_min_posterization(attr.get(), 4);
    return attr;
}

// libimagequant's palette in the order of its colours, and `index` (into
// that palette) to match. libimagequant sorts its entries by weight with the
// C library's qsort, which is not stable: entries of equal weight (a picture
// of few colours) would come in an order that depends on the platform.
palette read_palette(liq_result* res, std::vector<uint8_t>* index = nullptr) {
    const liq_palette* lp = liq_get_palette(res);
    palette got;
    for (unsigned i = 0; i < lp->count; ++i) got.push_back({lp->entries[i].r, lp->entries[i].g, lp->entries[i].b});
    std::vector<uint8_t> order(got.size());
    std::iota(order.begin(), order.end(), uint8_t{0});
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return got[a] < got[b]; });
    palette p(got.size());
    std::vector<uint8_t> to(got.size());
    for (std::size_t i = 0; i < order.size(); ++i) p[i] = got[order[i]], to[order[i]] = static_cast<uint8_t>(i);
    if (index)
        for (uint8_t& i : *index) i = to[i];
    return p;
}

}  // namespace

// May give fewer than `colors` entries, or equal ones after rounding; the callers pad the result
// to full length.
palette quantize(const std::vector<picture>& pictures, int colors, const palette& fixed,
                 std::string& error) {
    attr_ptr attr = attributes(colors, true);
    if (!attr) return error = reason(LIQ_OUT_OF_MEMORY), palette{};
    // The images point into these buffers instead of copying them. Declared first, the buffers are
    // destroyed last, and growth of the outer vector moves the inner ones without relocating their
    // pixels.
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<image_ptr> images;
    for (const picture& pic : pictures) {
        pixels.push_back(rgba(pic));
        images.emplace_back(liq_image_create_rgba(attr.get(), pixels.back().data(), pic.width, pic.height, 0));
        if (!images.back()) return error = reason(LIQ_OUT_OF_MEMORY), palette{};
    }
    liq_result* raw = nullptr;
    liq_error e = LIQ_OK;
    if (images.size() == 1) {
        for (const colour& c : fixed) liq_image_add_fixed_color(images[0].get(), liq(c));
        e = liq_image_quantize(images[0].get(), attr.get(), &raw);
    } else {
        histogram_ptr hist(liq_histogram_create(attr.get()));
        if (!hist) return error = reason(LIQ_OUT_OF_MEMORY), palette{};
        for (const colour& c : fixed) liq_histogram_add_fixed_color(hist.get(), liq(c), 0);
        // After the first error the remaining pictures and the quantization are skipped, so `e`
        // still holds that error below.
        for (const image_ptr& im : images)
            if (e == LIQ_OK) e = liq_histogram_add_image(hist.get(), attr.get(), im.get());
        if (e == LIQ_OK) e = liq_histogram_quantize(hist.get(), attr.get(), &raw);
    }
    result_ptr res(raw);
    if (e != LIQ_OK || !res) return error = reason(e), palette{};
    // Rounds whatever is off the grid: 135 becomes (135 + 8) / 17 * 17 = 136.
    palette p = on_grid(read_palette(res.get()));
    if (p.empty()) error = reason(LIQ_INVALID_POINTER);
    return p;
}

// The first picture is kept (its RGBA copy) until a second one comes: one
// picture alone is quantized as an image, as quantize does.
struct histogram::state {
    attr_ptr attr;
    std::vector<uint8_t> first_pixels;
    image_ptr first;
    histogram_ptr hist;
    liq_error e = LIQ_OK;
    bool grid = true;
};

histogram::histogram(int colors, bool grid) : state_(new state) {
    state_->attr = attributes(colors, grid);
    state_->grid = grid;
}

histogram::~histogram() = default;

void histogram::add(const picture& pic, std::string& error) {
    state& st = *state_;
    if (!st.attr) return void(error = reason(LIQ_OUT_OF_MEMORY));
    std::vector<uint8_t> pixels = rgba(pic);
    image_ptr im(liq_image_create_rgba(st.attr.get(), pixels.data(), pic.width, pic.height, 0));
    if (!im) return void(error = reason(LIQ_OUT_OF_MEMORY));
    if (!st.first && !st.hist) {
        st.first_pixels = std::move(pixels);
        st.first = std::move(im);
        return;
    }
    if (!st.hist) {
        st.hist.reset(liq_histogram_create(st.attr.get()));
        if (!st.hist) return void(error = reason(LIQ_OUT_OF_MEMORY));
        if (st.e == LIQ_OK) st.e = liq_histogram_add_image(st.hist.get(), st.attr.get(), st.first.get());
        st.first.reset();
        st.first_pixels = {};
    }
    if (st.e == LIQ_OK) st.e = liq_histogram_add_image(st.hist.get(), st.attr.get(), im.get());
}

palette histogram::quantize(std::string& error) {
    state& st = *state_;
    liq_result* raw = nullptr;
    liq_error e = st.e;
    if (e == LIQ_OK) {
        if (st.hist) e = liq_histogram_quantize(st.hist.get(), st.attr.get(), &raw);
        else if (st.first) e = liq_image_quantize(st.first.get(), st.attr.get(), &raw);
        else return error = text::no_picture, palette{};
    }
    result_ptr res(raw);
    if (e != LIQ_OK || !res) return error = reason(e), palette{};
    palette p = read_palette(res.get());
    if (st.grid) p = on_grid(std::move(p));
    if (p.empty()) error = reason(LIQ_INVALID_POINTER);
    return p;
}

palette quantize_fs(const picture& pic, int colors, std::vector<uint8_t>& index, std::string& error,
                    bool grid) {
    attr_ptr attr = attributes(colors, grid);
    if (!attr) return error = reason(LIQ_OUT_OF_MEMORY), palette{};
    std::vector<uint8_t> pixels = rgba(pic);
    image_ptr image(liq_image_create_rgba(attr.get(), pixels.data(), pic.width, pic.height, 0));
    if (!image) return error = reason(LIQ_OUT_OF_MEMORY), palette{};
    liq_result* raw = nullptr;
    const liq_error e = liq_image_quantize(image.get(), attr.get(), &raw);
    result_ptr res(raw);
    if (e != LIQ_OK || !res) return error = reason(e), palette{};
    liq_set_dithering_level(res.get(), 1.0f);
    index.assign(pixels.size() / 4, 0);
    if (const liq_error r = liq_write_remapped_image(res.get(), image.get(), index.data(), index.size()); r != LIQ_OK)
        return error = reason(r), palette{};
    // Remapping refines the palette: it is read afterwards (reading it
    // before would leave it as it was).
    palette p = read_palette(res.get(), &index);
    return grid ? on_grid(std::move(p)) : p;
}

std::vector<uint8_t> remap_fs(const picture& pic, const palette& p, std::string& error) {
    // Every entry a fixed colour: libimagequant dithers onto exactly these.
    palette distinct;
    for (const colour& c : p)
        if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
    attr_ptr attr = attributes(static_cast<int>(distinct.size()), false);
    if (!attr) return error = reason(LIQ_OUT_OF_MEMORY), std::vector<uint8_t>{};
    std::vector<uint8_t> pixels = rgba(pic);
    image_ptr image(liq_image_create_rgba(attr.get(), pixels.data(), pic.width, pic.height, 0));
    if (!image) return error = reason(LIQ_OUT_OF_MEMORY), std::vector<uint8_t>{};
    for (const colour& c : distinct) liq_image_add_fixed_color(image.get(), liq(c));
    liq_result* raw = nullptr;
    const liq_error e = liq_image_quantize(image.get(), attr.get(), &raw);
    result_ptr res(raw);
    if (e != LIQ_OK || !res) return error = reason(e), std::vector<uint8_t>{};
    liq_set_dithering_level(res.get(), 1.0f);
    std::vector<uint8_t> index(pixels.size() / 4);
    if (const liq_error r = liq_write_remapped_image(res.get(), image.get(), index.data(), index.size()); r != LIQ_OK)
        return error = reason(r), std::vector<uint8_t>{};
    // libimagequant's order of the entries to the order of `p`: the entry
    // nearest to each (its gamma round trip may move a component by one),
    // the first of equal ones.
    const palette got = read_palette(res.get(), &index);
    std::vector<uint8_t> to_p(got.size(), 0);
    for (std::size_t i = 0; i < got.size(); ++i) {
        int best = 1 << 30;
        for (std::size_t j = 0; j < p.size(); ++j) {
            int d = 0;
            for (std::size_t c = 0; c < 3; ++c) d += (got[i][c] - p[j][c]) * (got[i][c] - p[j][c]);
            if (d < best) best = d, to_p[i] = static_cast<uint8_t>(j);
        }
    }
    for (uint8_t& i : index) i = to_p[i];
    return index;
}

}  // namespace autopalette::detail
