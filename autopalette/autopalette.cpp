// The choice: candidate palettes, each reduced the way tulve will be made to
// reduce it and scored against the source; the best one wins, ties to the
// earlier candidate.
#include <algorithm>

#include "internal.h"

namespace autopalette {

namespace detail {

namespace {

// tulve's built-in palettes: bit 0 of the index is blue, bit 1 green, bit 2
// red; 16 colours at 128 and 255 with the greys 128 and 192, 8 colours at 0
// and 255.
constexpr uint8_t fixed16[16][3] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},
    {128, 0, 0},     {128, 0, 128},   {128, 128, 0},   {128, 128, 128},
    {192, 192, 192}, {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

}  // namespace

palette fixed_palette(int colors) {
    palette p;
    for (int i = 0; i < colors; ++i) {
        if (colors == 16) {
            const auto* c = fixed16[i];
            p.push_back({c[0], c[1], c[2]});
        } else {
            const auto on = [i](int bit) { return static_cast<uint8_t>(i & bit ? 255 : 0); };
            p.push_back({on(4), on(2), on(1)});
        }
    }
    return p;
}

palette shown_palette(const palette& p) {
    palette s = p;
    for (colour& c : s)
        for (uint8_t& v : c) v = shown(v);
    return s;
}

palette on_grid(palette p) {
    for (colour& c : p)
        for (uint8_t& v : c) v = static_cast<uint8_t>((v + 8) / 17 * 17);
    return p;
}

}  // namespace detail

namespace {

using detail::palette;

struct reduced {
    double score = 0;
    dither used = dither::tulve;
    std::vector<uint8_t> indices;  // fs only
};

std::string check(const picture& p, const options& o) {
    if (o.colors != 16 && o.colors != 8) return "the colour count is neither 16 nor 8";
    if (!p.rgb || p.width < 1 || p.height < 1) return "the picture is empty";
    return {};
}

// `p` padded to `colors` entries with its first colour, which changes no
// reduction: the lowest index wins among equal colours.
palette padded(palette p, int colors) {
    if (p.empty()) p.push_back({0, 0, 0});
    while (p.size() < static_cast<std::size_t>(colors)) p.push_back(p.front());
    p.resize(static_cast<std::size_t>(colors));
    return p;
}

// `reduce`: the palette tulve reduces against; `display`: the same as shown.
reduced reduce(const picture& pic, const palette& reduce_to, const palette& display, dither d,
               const detail::scorer& score, std::string& error) {
    reduced r;
    r.used = d;
    std::vector<uint8_t> idx;
    if (d == dither::tulve) {
        idx = detail::diffuse(pic, reduce_to, static_cast<int>(reduce_to.size()));
    } else {
        idx = detail::remap_fs(pic, display, error);
        if (!error.empty()) return r;
    }
    r.score = score(idx, display);
    if (d == dither::fs) r.indices = std::move(idx);
    return r;
}

std::vector<dither> dithers(dither d) {
    if (d == dither::best) return {dither::tulve, dither::fs};
    return {d};
}

// The inputs of tulve for palette `p` (tulve's values) reduced as `r` says.
tulve_input finish(const picture& pic, palette p, reduced r, bool palette_file) {
    tulve_input in;
    in.used = r.used;
    if (palette_file) in.palette_file = palette_file_text(p);
    if (r.used == dither::fs) in.bitmap = indexed_bitmap(pic.width, pic.height, r.indices, p);
    in.palette = std::move(p);
    return in;
}

tulve_input failed(std::string error) {
    tulve_input in;
    in.error = std::move(error);
    return in;
}

// The best of the palettes under the dithers of `o`; the palettes are on the
// grid, tulve reduces against them as they are.
tulve_input best_of(const picture& pic, const options& o, const std::vector<palette>& candidates) {
    const detail::scorer score(pic);
    std::string error;
    bool have = false;
    reduced best;
    std::size_t best_i = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        for (dither d : dithers(o.method)) {
            reduced r = reduce(pic, candidates[i], candidates[i], d, score, error);
            if (!error.empty()) return failed(error);
            if (!have || r.score < best.score) best = std::move(r), best_i = i, have = true;
        }
    return finish(pic, candidates[best_i], std::move(best), true);
}

}  // namespace

tulve_input prepare(const picture& pic, const options& o) {
    if (const std::string bad = check(pic, o); !bad.empty()) return failed(bad);
    const palette fixed = detail::fixed_palette(o.colors);
    if (!o.adaptive) {
        if (o.method == dither::tulve) return finish(pic, fixed, reduced{}, false);
        // tulve reduces against its own values; the dither aims at the
        // colours as shown.
        const detail::scorer score(pic);
        std::string error;
        bool have = false;
        reduced best;
        for (dither d : dithers(o.method)) {
            reduced r = reduce(pic, fixed, detail::shown_palette(fixed), d, score, error);
            if (!error.empty()) return failed(error);
            if (!have || r.score < best.score) best = std::move(r), have = true;
        }
        return finish(pic, fixed, std::move(best), false);
    }
    std::string error;
    std::vector<palette> candidates;
    candidates.push_back(padded(detail::quantize({pic}, o.colors, {}, error), o.colors));
    if (!error.empty()) return failed(error);
    candidates.push_back(detail::shown_palette(fixed));
    return best_of(pic, o, candidates);
}

tulve_input prepare_with(const picture& pic, const options& o, const std::vector<colour>& p) {
    if (const std::string bad = check(pic, o); !bad.empty()) return failed(bad);
    if (p.size() != static_cast<std::size_t>(o.colors)) return failed("the palette has the wrong number of colours");
    return best_of(pic, o, {detail::on_grid(p)});
}

std::vector<colour> choose_shared(const std::vector<picture>& pictures, const options& o,
                                  std::string& error) {
    for (const picture& p : pictures)
        if (const std::string bad = check(p, o); !bad.empty()) return error = bad, std::vector<colour>{};
    if (pictures.empty()) return error = "no picture", std::vector<colour>{};
    palette p = detail::quantize(pictures, o.colors, {}, error);
    if (!error.empty()) return {};
    return padded(std::move(p), o.colors);
}

}  // namespace autopalette
