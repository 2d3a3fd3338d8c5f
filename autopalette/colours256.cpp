// The 256-colour mode: libimagequant's palette as it gives it (that mode
// shows 8 bits a component, so nothing is put on a grid), then a dither made
// for the eye, which sees the picture blurred: Floyd and Steinberg's error
// diffusion, refined pixel by pixel so that the blurred picture comes as
// close to the blurred source as the palette lets it. Both work in CIE Lab
// (whose distances are what the eye, and the measure, goes by), held in
// integers, so that every platform gives the same indices.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal.h"
#include "messages.h"

namespace autopalette {

namespace {

using detail::palette;
using point = std::array<int, 3>;  // Lab in 16ths

constexpr float lab_scale = 16.0f;

std::vector<point> lab_points(const uint8_t* rgb, std::size_t count) {
    std::vector<float> f(rgb, rgb + 3 * count);
    detail::lab_in_place(f);
    std::vector<point> out(count);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = f[3 * i + c] * lab_scale;
            out[i][c] = static_cast<int>(v >= 0 ? v + 0.5f : v - 0.5f);
        }
    return out;
}

std::vector<point> lab_palette(const palette& p) {
    std::vector<uint8_t> rgb;
    for (const colour& c : p) rgb.insert(rgb.end(), c.begin(), c.end());
    return lab_points(rgb.data(), p.size());
}

int64_t distance(const point& a, const point& b) {
    int64_t d = 0;
    for (std::size_t c = 0; c < 3; ++c) d += int64_t{a[c] - b[c]} * (a[c] - b[c]);
    return d;
}

// Floyd and Steinberg's error diffusion, along alternate directions on
// alternate lines, the error in whole sixteenths; the nearest entry, the
// lowest index on ties.
std::vector<uint8_t> diffuse(const std::vector<point>& src, int64_t w, int64_t h, const std::vector<point>& p) {
    std::vector<uint8_t> index(static_cast<std::size_t>(w * h));
    // Errors in sixteenths for this line and the next, a pixel of margin
    // on each side.
    std::vector<int64_t> here(3 * static_cast<std::size_t>(w + 2), 0), below(here.size(), 0);
    for (int64_t y = 0; y < h; ++y) {
        const bool ltr = y % 2 == 0;
        const int64_t step = ltr ? 1 : -1;
        for (int64_t i = 0; i < w; ++i) {
            const int64_t x = ltr ? i : w - 1 - i;
            point v;
            for (std::size_t c = 0; c < 3; ++c) {
                const int64_t e = here[static_cast<std::size_t>(3 * (x + 1)) + c];
                v[c] = src[static_cast<std::size_t>(y * w + x)][c] + static_cast<int>(e >= 0 ? (e + 8) / 16 : -((8 - e) / 16));
            }
            std::size_t best = 0;
            for (std::size_t j = 1; j < p.size(); ++j)
                if (distance(v, p[j]) < distance(v, p[best])) best = j;
            index[static_cast<std::size_t>(y * w + x)] = static_cast<uint8_t>(best);
            for (std::size_t c = 0; c < 3; ++c) {
                const int64_t err = std::clamp(v[c] - p[best][c], -4096, 4096);
                const auto at = [&](int64_t dx) { return static_cast<std::size_t>(3 * (x + 1 + dx)) + c; };
                here[at(step)] += 7 * err;
                below[at(-step)] += 3 * err;
                below[at(0)] += 5 * err;
                below[at(step)] += err;
            }
        }
        std::swap(here, below);
        std::fill(below.begin(), below.end(), 0);
    }
    return index;
}

// The measure's blur, three taps each way (e ** -0.5 : 1 : e ** -0.5), in
// 128ths.
constexpr int64_t taps[3] = {35, 58, 35};

// The picture as the eye sees it against the source: the blurred error
// (picture minus source, in Lab 16ths times 16384) with a margin of a pixel.
// The sums are integers, and the palette's steps doubles added in a fixed
// order, so every platform takes the same steps.
// Each pixel in turn takes, among the entries nearest to its own, the one
// that brings the blurred picture closest to the blurred source (the sum of
// squares over the 3 x 3 pixels the blur spreads it to), when that helps;
// each palette entry moves by the least-squares step for the pixels that
// use it.
class eye_dither {
public:
    eye_dither(const picture& pic, palette rgb, std::vector<uint8_t> index)
        : w_(pic.width), h_(pic.height), src_(lab_points(pic.rgb, index.size())), rgb_(std::move(rgb)),
          lab_(lab_palette(rgb_)), index_(std::move(index)) {}

    void pixels(int passes, std::size_t neighbours) {
        const std::vector<std::vector<uint8_t>> near = nearest(neighbours);
        blur();
        int64_t square = 0;
        for (int64_t dy = 0; dy < 3; ++dy)
            for (int64_t dx = 0; dx < 3; ++dx) square += taps[dx] * taps[dy] * taps[dx] * taps[dy];
        for (int pass = 0; pass < passes; ++pass)
            for (int64_t y = 0; y < h_; ++y)
                for (int64_t x = 0; x < w_; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y * w_ + x);
                    int64_t pull[3] = {0, 0, 0};
                    for (int64_t dy = -1; dy <= 1; ++dy)
                        for (int64_t dx = -1; dx <= 1; ++dx) {
                            if (!inside(x + dx, y + dy)) continue;
                            const int64_t wt = taps[dx + 1] * taps[dy + 1];
                            for (std::size_t c = 0; c < 3; ++c) pull[c] += wt * blurred_[at(x + dx, y + dy, c)];
                        }
                    const point& now = lab_[index_[i]];
                    int64_t best = 0;
                    std::size_t chosen = index_[i];
                    for (uint8_t k : near[index_[i]]) {
                        int64_t change = 0, length = 0;
                        for (std::size_t c = 0; c < 3; ++c) {
                            const int64_t d = lab_[k][c] - now[c];
                            change += 2 * d * pull[c];
                            length += d * d;
                        }
                        change += length * square;
                        if (change < best) best = change, chosen = k;
                    }
                    if (chosen == index_[i]) continue;
                    int64_t delta[3];
                    for (std::size_t c = 0; c < 3; ++c) delta[c] = lab_[chosen][c] - now[c];
                    spread(x, y, delta);
                    index_[i] = static_cast<uint8_t>(chosen);
                }
    }

    // Each entry's least-squares step, taken together; the entry becomes
    // the sRGB colour nearest to where the step leads.
    void palette_step(int damp) {
        blur();
        const std::size_t n = rgb_.size();
        std::vector<double> num(3 * n, 0), den(n, 0);
        for (int64_t y = 0; y < h_; ++y)
            for (int64_t x = 0; x < w_; ++x) {
                // The weight of each entry in this blurred pixel.
                std::array<std::pair<uint8_t, int64_t>, 9> k{};
                std::size_t m = 0;
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx) {
                        const int64_t sx = std::clamp(x + dx, int64_t{0}, w_ - 1), sy = std::clamp(y + dy, int64_t{0}, h_ - 1);
                        const uint8_t e = index_[static_cast<std::size_t>(sy * w_ + sx)];
                        const int64_t wt = taps[dx + 1] * taps[dy + 1];
                        std::size_t j = 0;
                        while (j < m && k[j].first != e) ++j;
                        if (j == m) k[m++] = {e, 0};
                        k[j].second += wt;
                    }
                for (std::size_t j = 0; j < m; ++j) {
                    const auto [e, wt] = k[j];
                    for (std::size_t c = 0; c < 3; ++c)
                        num[3 * e + c] += static_cast<double>(wt) * blurred_[at(x, y, c)];
                    den[e] += static_cast<double>(wt) * static_cast<double>(wt);
                }
            }
        for (std::size_t e = 0; e < n; ++e) {
            if (den[e] == 0) continue;
            point target;
            for (std::size_t c = 0; c < 3; ++c) {
                const double step = -num[3 * e + c] / den[e] / damp;
                target[c] = lab_[e][c] + static_cast<int>(step >= 0 ? step + 0.5 : step - 0.5);
            }
            rgb_[e] = nearest_rgb(rgb_[e], target);
            lab_[e] = lab_palette({rgb_[e]})[0];
        }
    }

    const palette& colours() const { return rgb_; }
    std::vector<uint8_t>& index() { return index_; }

private:
    bool inside(int64_t x, int64_t y) const { return x >= 0 && x < w_ && y >= 0 && y < h_; }
    std::size_t at(int64_t x, int64_t y, std::size_t c) const {
        return static_cast<std::size_t>(3 * ((y + 1) * (w_ + 2) + x + 1)) + c;
    }

    void spread(int64_t x, int64_t y, const int64_t* delta) {
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                const int64_t wt = taps[dx + 1] * taps[dy + 1];
                for (std::size_t c = 0; c < 3; ++c) blurred_[at(x + dx, y + dy, c)] += static_cast<int32_t>(wt * delta[c]);
            }
    }

    void blur() {
        blurred_.assign(static_cast<std::size_t>(3 * (w_ + 2) * (h_ + 2)), 0);
        for (int64_t y = 0; y < h_; ++y)
            for (int64_t x = 0; x < w_; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * w_ + x);
                int64_t e[3];
                for (std::size_t c = 0; c < 3; ++c) e[c] = lab_[index_[i]][c] - src_[i][c];
                spread(x, y, e);
            }
    }

    // The entries nearest to each entry, itself first.
    std::vector<std::vector<uint8_t>> nearest(std::size_t neighbours) const {
        neighbours = std::min(neighbours, lab_.size());
        std::vector<std::vector<uint8_t>> near(lab_.size());
        for (std::size_t j = 0; j < lab_.size(); ++j) {
            std::vector<std::pair<int64_t, std::size_t>> by;
            for (std::size_t k = 0; k < lab_.size(); ++k) by.push_back({distance(lab_[j], lab_[k]), k});
            std::partial_sort(by.begin(), by.begin() + static_cast<std::ptrdiff_t>(neighbours), by.end());
            for (std::size_t m = 0; m < neighbours; ++m) near[j].push_back(static_cast<uint8_t>(by[m].second));
        }
        return near;
    }

    // From `from`, steps of one in sRGB while they bring its Lab closer to
    // `target`.
    static colour nearest_rgb(colour from, const point& target) {
        int64_t best = distance(lab_palette({from})[0], target);
        for (bool moved = true; moved;) {
            moved = false;
            palette around;
            for (int d = 0; d < 27; ++d) {
                colour c = from;
                bool ok = d != 13;
                for (std::size_t ch = 0, q = static_cast<std::size_t>(d); ch < 3; ++ch, q /= 3) {
                    const int v = c[ch] + static_cast<int>(q % 3) - 1;
                    ok = ok && v >= 0 && v <= 255;
                    c[ch] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                }
                if (ok) around.push_back(c);
            }
            const std::vector<point> lab = lab_palette(around);
            for (std::size_t i = 0; i < around.size(); ++i)
                if (const int64_t d = distance(lab[i], target); d < best) best = d, from = around[i], moved = true;
        }
        return from;
    }

    int64_t w_, h_;
    std::vector<point> src_;
    palette rgb_;
    std::vector<point> lab_;
    std::vector<uint8_t> index_;
    std::vector<int32_t> blurred_;  // within 16384 x the largest Lab difference
};

// The rounds of the refinement: pixels, then palette and pixels again.
constexpr int pixel_passes = 2, palette_rounds = 6;
constexpr std::size_t neighbours = 16;  // the entries each pixel tries
// A palette entry takes half its least-squares step: its neighbours in the
// picture move too, and the whole step would overshoot.
constexpr int palette_damping = 2;

// The dither for the eye, from Floyd and Steinberg's; with `adapt`, the
// palette entries move too (a shared palette stays as chosen).
std::vector<uint8_t> dither_for_eye(const picture& pic, palette& p, bool adapt) {
    const std::size_t n = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);
    eye_dither d(pic, p, diffuse(lab_points(pic.rgb, n), pic.width, pic.height, lab_palette(p)));
    d.pixels(pixel_passes, neighbours);
    for (int r = 0; adapt && r < palette_rounds; ++r) {
        d.palette_step(palette_damping);
        d.pixels(pixel_passes, neighbours);
    }
    p = d.colours();
    return std::move(d.index());
}


// `p` filled up to 256 entries with its first colour: the lowest index
// wins among equal colours, so the extra entries are never used.
palette filled(palette p) {
    if (p.empty()) p.push_back({0, 0, 0});
    p.resize(colors_256, p.front());
    return p;
}

indexed_picture failed(const std::string& why) {
    indexed_picture out;
    out.error = why;
    return out;
}

}  // namespace

indexed_picture prepare_256(const picture& pic) {
    if (const std::string bad = detail::check_256(pic); !bad.empty()) return failed(bad);
    detail::one_thread_for_libimagequant();
    indexed_picture out;
    std::vector<uint8_t> liq;  // libimagequant's own dithering, not used
    palette p = detail::quantize_fs(pic, colors_256, liq, out.error, false);
    if (!out.error.empty()) return failed(out.error);
    out.indices = dither_for_eye(pic, p, true);
    out.palette = filled(p);
    return out;
}

indexed_picture prepare_256_with(const picture& pic, const std::vector<colour>& p) {
    if (const std::string bad = detail::check_256(pic); !bad.empty()) return failed(bad);
    if (p.size() != colors_256) return failed(text::palette_size);
    indexed_picture out;
    palette fixed = p;
    out.indices = dither_for_eye(pic, fixed, false);
    out.palette = p;
    return out;
}

namespace detail {

std::string check_256(const picture& p) {
    if (!p.rgb || p.width < 1 || p.height < 1) return text::empty_picture;
    return {};
}

}  // namespace detail

}  // namespace autopalette
