// The dither that models the eye: direct binary search. The picture as
// shown and its source, both blurred as the eye mixes neighbouring pixels,
// should differ as little as possible, measured close to CIEDE2000. Each
// pixel in turn tries every colour of the palette and a swap with each
// neighbour; a change is kept when it lowers that difference. Later passes
// change a pixel and its neighbour together, which single changes cannot
// find (one lighter, the other darker, nearly hidden by the blur). The
// blurs are those of a near, a middle and a far viewing distance together,
// so that no distance's noise is merely pushed past another's passband.
//
// CIEDE2000 alone lets grain into the lightness wherever a colour comes
// closer by it, and the structure of the lightness is what the eye reads
// first (and what SSIM measures). A second term counts that grain: the
// lightness error the near eye sees less its local mean, weighted most
// where the source is flat. The lightness of a whole area stays CIEDE2000's
// business, so colour and structure do not fight over it.
//
// The difference is kept as the source-to-halftone error filtered by the
// autocorrelation of the blur (`c`, and `l` for the lightness structure):
// trying a change then costs a few operations, keeping it one update of a
// small window.
//
// Threads work on tiles far enough apart that their windows never meet, in
// four rounds (the tiles of even and odd column and row); every tile's
// result depends on the state at the start of its round alone, so any
// number of threads gives the same bytes. Only + - * / in a fixed order, no
// fused multiply-add (the library's compile options): the same bytes on
// every platform too.
#include <algorithm>
#include <array>
#include <cmath>

#include <atomic>
#include <thread>
#include <utility>

#include "internal.h"

namespace autopalette::detail {

namespace {

// The blurs of the near, middle and far eye: Gaussians of sigma 0.7, 1 and
// 1.5 pixels as libvips' gaussblur makes them (cut below a fifth of the
// peak, taps rounded to integers: 7 20 7, 12 20 12, 8 16 20 16 8), with
// their weights in the difference.
struct blur {
    std::array<float, 5> taps;  // centred, zeros outside
    float weight;
};

// The near eye weighs most: it sees the finest grain and textures, which
// the farther ones would let pass.
constexpr blur blurs[] = {
    {{0, 7 / 34.0f, 20 / 34.0f, 7 / 34.0f, 0}, 6.0f},
    {{0, 12 / 44.0f, 20 / 44.0f, 12 / 44.0f, 0}, 1.0f},
    {{8 / 68.0f, 16 / 68.0f, 20 / 68.0f, 16 / 68.0f, 8 / 68.0f}, 1.0f},
};

// The autocorrelation of the blurs, weighted and summed: 9 x 9 taps.
constexpr int reach = 4;
constexpr int side = 2 * reach + 1;

struct kernel {
    std::array<float, side * side> a{};
    float at(int dx, int dy) const { return a[static_cast<std::size_t>((dy + reach) * side + dx + reach)]; }
};

// The lightness structure the near eye sees: its blur less that blur's
// local mean, so that what SSIM compares within a window counts and a
// window's mean lightness is left to the colour difference, plus some
// of the pixel itself, so that a checkerboard, which every blur all but
// hides, is not free. 5 x 5 taps, not separable.
constexpr float structure_weight = 5.0f;
constexpr float own_pixel = 0.3f;

kernel structure_autocorrelation() {
    // The near blur, and the middle one as the local mean.
    const std::array<float, 5>& near = blurs[0].taps;
    const float* mean = &blurs[1].taps[1];
    float smooth[5] = {0, 0, 0, 0, 0};
    for (int i = 1; i < 4; ++i)
        for (int j = 0; j < 3; ++j) smooth[i + j - 1] += near[static_cast<std::size_t>(i)] * mean[j];
    float f[5][5];
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            f[y][x] = near[static_cast<std::size_t>(y)] * near[static_cast<std::size_t>(x)] - smooth[y] * smooth[x];
    f[2][2] += own_pixel;
    kernel k;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            float v = 0;
            for (int y = std::max(0, -dy); y < std::min(5, 5 - dy); ++y)
                for (int x = std::max(0, -dx); x < std::min(5, 5 - dx); ++x) v += f[y][x] * f[y + dy][x + dx];
            k.a[static_cast<std::size_t>((dy + reach) * side + dx + reach)] = v;
        }
    return k;
}

kernel autocorrelation() {
    kernel k;
    for (const blur& b : blurs) {
        // The 1-D autocorrelation of the taps, then its outer product.
        std::array<float, side> r{};
        for (int d = -reach; d <= reach; ++d)
            for (int i = 0; i < 5; ++i) {
                const int j = i + d;
                if (j >= 0 && j < 5) r[static_cast<std::size_t>(d + reach)] += b.taps[static_cast<std::size_t>(i)] * b.taps[static_cast<std::size_t>(j)];
            }
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                k.a[static_cast<std::size_t>(y * side + x)] += b.weight * r[static_cast<std::size_t>(y)] * r[static_cast<std::size_t>(x)];
    }
    return k;
}

// Pixel (x, y) of a picture `w` pixels wide.
std::size_t at(int w, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
}

// A symmetric 3 x 3 metric: xx, yy, zz, xy, xz, yz.
using metric = std::array<float, 6>;

float quad(const metric& m, const float* u, const float* v) {
    return m[0] * u[0] * v[0] + m[1] * u[1] * v[1] + m[2] * u[2] * v[2] + m[3] * (u[0] * v[1] + u[1] * v[0]) +
           m[4] * (u[0] * v[2] + u[2] * v[0]) + m[5] * (u[1] * v[2] + u[2] * v[1]);
}

// The square of CIEDE2000 near a colour, as a quadratic form in sRGB: the
// Jacobian of Lab (by differences a few steps away), its rows turned to
// lightness, chroma and hue and divided by CIEDE2000's weights of each.
// The metric is taken for colours on a grid of 32 levels a component (the
// blurred source's colour rounded), each computed once.
constexpr int levels = 32;
constexpr float level_step = 255.0f / (levels - 1);

// `lightness` gets the metric's lightness row: d(L / S_L) / d(r, g, b).
metric local_metric(int r, int g, int b, std::array<float, 3>& lightness) {
    constexpr float eps = 3.0f;
    const float base[3] = {static_cast<float>(r) * level_step, static_cast<float>(g) * level_step,
                           static_cast<float>(b) * level_step};
    float sign[3];
    std::vector<float> px(3 * 4);
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t c = 0; c < 3; ++c) px[3 * i + c] = base[c];
    for (std::size_t c = 0; c < 3; ++c) {
        // Away from 255, so the step stays inside the cube.
        sign[c] = base[c] > 127.5f ? -1.0f : 1.0f;
        px[3 * (c + 1) + c] += sign[c] * eps;
    }
    lab_in_place(px);
    float j[3][3];  // d(L, a, b) / d(r, g, b)
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t c = 0; c < 3; ++c) j[k][c] = sign[c] * (px[3 * (c + 1) + k] - px[k]) / eps;
    const float l = px[0], a = px[1], bb = px[2];
    const float chroma = std::sqrt(a * a + bb * bb);
    const float ua = chroma > 1e-3f ? a / chroma : 1.0f, ub = chroma > 1e-3f ? bb / chroma : 0.0f;
    const float l50 = (l - 50) * (l - 50);
    const float sl = 1 + 0.015f * l50 / std::sqrt(20 + l50), sc = 1 + 0.045f * chroma, sh = 1 + 0.015f * chroma;
    float rows[3][3];
    for (std::size_t c = 0; c < 3; ++c) {
        rows[0][c] = j[0][c] / sl;
        lightness[c] = rows[0][c];
        rows[1][c] = (ua * j[1][c] + ub * j[2][c]) / sc;
        rows[2][c] = (ua * j[2][c] - ub * j[1][c]) / sh;
    }
    metric m{};
    const std::size_t pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t k = 0; k < 3; ++k) m[i] += rows[k][pairs[i][0]] * rows[k][pairs[i][1]];
    return m;
}

constexpr int tile = 32;

// fn(0) .. fn(count - 1) on up to `threads` threads, each index once, in any
// order: the callers' results do not depend on it. One thread where the
// build has none (the page's WebAssembly).
template <class Fn>
void parallel_for(int count, int threads, Fn fn) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    threads = 1;
#endif
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (int i = 0; i < count; ++i) fn(i);
        return;
    }
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++) fn(i);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

struct state {
    int w, h;
    const picture* pic;
    std::vector<float> colours;  // the palette as shown, 3 floats an entry
    int entries;
    std::vector<uint8_t> index;
    std::vector<float> c;        // the filtered error, 3 floats a pixel
    std::vector<uint16_t> cell;  // the metric of each pixel, into `metrics`
    std::vector<metric> metrics;
    std::vector<std::array<float, 3>> centres;  // the colour each metric was taken at
    // (colour - centre) M (colour - centre) of each metric and entry, which
    // makes trying a colour a few operations.
    std::vector<float> near_centre;
    // The palette by component, for trying every colour in one sweep.
    std::array<std::array<float, 16>, 3> by_component{};
    kernel k;
    float a0;
    // The lightness structure: each pixel's lightness row, weighted by how
    // flat the source is around it; the lightness error filtered by the
    // structure's autocorrelation, 1 float a pixel.
    std::vector<std::array<float, 3>> lightness;
    std::vector<float> l;
    kernel ks;
    float s0;
    int threads = 1;

    const float* colour(int i) const { return &colours[static_cast<std::size_t>(3 * i)]; }
    const metric& m(long p) const { return metrics[cell[static_cast<std::size_t>(p)]]; }
    const float* light(long p) const { return lightness[static_cast<std::size_t>(p)].data(); }

    // c += A(. - p) d and l += S(. - p) (lightness . d) around pixel p.
    void spread(int x, int y, const float* d) {
        const int y0 = std::max(0, y - reach), y1 = std::min(h - 1, y + reach);
        const int x0 = std::max(0, x - reach), x1 = std::min(w - 1, x + reach);
        const float* r = light(static_cast<long>(y) * w + x);
        const float dl = r[0] * d[0] + r[1] * d[1] + r[2] * d[2];
        for (int yy = y0; yy <= y1; ++yy) {
            float* row = &c[3 * (static_cast<std::size_t>(yy) * static_cast<std::size_t>(w))];
            float* lrow = &l[static_cast<std::size_t>(yy) * static_cast<std::size_t>(w)];
            for (int xx = x0; xx <= x1; ++xx) {
                const float a = k.at(xx - x, yy - y);
                float* q = row + 3 * xx;
                q[0] += a * d[0], q[1] += a * d[1], q[2] += a * d[2];
                lrow[xx] += ks.at(xx - x, yy - y) * dl;
            }
        }
    }
};

// `v` (`bands` floats a pixel) blurred by `taps` (2 r + 1 of them, centred),
// across and down, the edge repeated.
std::vector<float> blurred(const std::vector<float>& v, int w, int h, int bands, const float* taps, int r) {
    const auto b = static_cast<std::size_t>(bands);
    std::vector<float> across(v.size()), out(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (std::size_t ch = 0; ch < b; ++ch) {
                float sum = 0;
                for (int d = -r; d <= r; ++d)
                    sum += taps[d + r] * v[b * at(w, std::clamp(x + d, 0, w - 1), y) + ch];
                across[b * at(w, x, y) + ch] = sum;
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (std::size_t ch = 0; ch < b; ++ch) {
                float sum = 0;
                for (int d = -r; d <= r; ++d)
                    sum += taps[d + r] * across[b * at(w, x, std::clamp(y + d, 0, h - 1)) + ch];
                out[b * at(w, x, y) + ch] = sum;
            }
    return out;
}

// The metric of every pixel: its colour blurred by the middle blur.
void metrics_of(state& s, const std::vector<float>& source) {
    const int w = s.w, h = s.h;
    std::vector<int> used(levels * levels * levels, -1);
    s.cell.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int q[3];
            for (std::size_t ch = 0; ch < 3; ++ch)
                q[ch] = std::clamp(static_cast<int>(source[3 * at(w, x, y) + ch] / level_step + 0.5f), 0, levels - 1);
            const int key = (q[0] * levels + q[1]) * levels + q[2];
            if (used[static_cast<std::size_t>(key)] < 0) {
                used[static_cast<std::size_t>(key)] = static_cast<int>(s.metrics.size());
                std::array<float, 3> lightness{};
                s.metrics.push_back(local_metric(q[0], q[1], q[2], lightness));
                s.lightness.push_back(lightness);
                s.centres.push_back({static_cast<float>(q[0]) * level_step, static_cast<float>(q[1]) * level_step,
                                     static_cast<float>(q[2]) * level_step});
            }
            s.cell[at(w, x, y)] = static_cast<uint16_t>(used[static_cast<std::size_t>(key)]);
        }
}

// Each pixel's lightness row for the structure term: its metric's, times
// the square root of the weight, which is greatest where the source is
// flat. SSIM divides a window's grain by the source's own variance there
// (2 var + c2, c2 = 9 for L* of 0..100): grain in a texture hides, on a flat
// sky it is all there is. The variance is of the source's lightness blurred
// by the middle blur, in SSIM's window (sigma 1.5).
void lightness_of(state& s, const std::vector<float>& source) {
    const int w = s.w, h = s.h;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<float> lab = source;
    lab_in_place(lab);
    std::vector<float> moments(2 * n);
    for (std::size_t i = 0; i < n; ++i) moments[2 * i] = lab[3 * i], moments[2 * i + 1] = lab[3 * i] * lab[3 * i];
    static const float window[5] = {8 / 68.0f, 16 / 68.0f, 20 / 68.0f, 16 / 68.0f, 8 / 68.0f};
    moments = blurred(moments, w, h, 2, window, 2);
    constexpr float c2 = 9.0f;
    const std::vector<std::array<float, 3>> by_cell = std::move(s.lightness);
    s.lightness.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float mean = moments[2 * i], variance = std::max(0.0f, moments[2 * i + 1] - mean * mean);
        const float weight = std::sqrt(structure_weight * c2 / (2 * variance + c2));
        const std::array<float, 3>& r = by_cell[s.cell[i]];
        s.lightness[i] = {weight * r[0], weight * r[1], weight * r[2]};
    }
}

// c = A * (halftone - source), from scratch.
void filtered_error(state& s) {
    const int w = s.w, h = s.h;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<float> e(3 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t ch = 0; ch < 3; ++ch)
            e[3 * i + ch] = s.colour(s.index[i])[ch] - static_cast<float>(s.pic->rgb[3 * i + ch]);
    s.c.assign(3 * n, 0.0f);
    parallel_for(h, s.threads, [&](int y) {
        for (int x = 0; x < w; ++x) {
            float v[3] = {0, 0, 0};
            for (int dy = -reach; dy <= reach; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= h) continue;
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= w) continue;
                    const float a = s.k.at(dx, dy);
                    const float* q = &e[3 * at(w, xx, yy)];
                    v[0] += a * q[0], v[1] += a * q[1], v[2] += a * q[2];
                }
            }
            float* o = &s.c[3 * at(w, x, y)];
            o[0] = v[0], o[1] = v[1], o[2] = v[2];
        }
    });
    std::vector<float> le(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float* r = s.light(static_cast<long>(i));
        le[i] = r[0] * e[3 * i] + r[1] * e[3 * i + 1] + r[2] * e[3 * i + 2];
    }
    s.l.assign(n, 0.0f);
    parallel_for(h, s.threads, [&](int y) {
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int dy = std::max(-reach, -y); dy <= std::min(reach, h - 1 - y); ++dy)
                for (int dx = std::max(-reach, -x); dx <= std::min(reach, w - 1 - x); ++dx)
                    v += s.ks.at(dx, dy) * le[at(w, x + dx, y + dy)];
            s.l[at(w, x, y)] = v;
        }
    });
}

// Each entry's quadratic about each metric's centre, for the palette as it is.
void centred(state& s) {
    const std::size_t cells = s.metrics.size(), entries = static_cast<std::size_t>(s.entries);
    for (std::size_t b = 0; b < entries; ++b)
        for (std::size_t ch = 0; ch < 3; ++ch) s.by_component[ch][b] = s.colour(static_cast<int>(b))[ch];
    s.near_centre.resize(cells * 16);
    for (std::size_t i = 0; i < cells; ++i)
        for (std::size_t b = 0; b < entries; ++b) {
            const float* cb = s.colour(static_cast<int>(b));
            const float* z = s.centres[i].data();
            const float v[3] = {cb[0] - z[0], cb[1] - z[1], cb[2] - z[2]};
            s.near_centre[16 * i + b] = quad(s.metrics[i], v, v);
        }
}

// What moving pixel p to another colour costs, in a few operations each:
// with u = M c and v = M (ca - centre), a move d to colour b changes the
// difference by 2 d.u + a0 d M d, and d M d is near_centre[b] -
// near_centre[a] - 2 d.v.
struct moves {
    float v[3];
    float w[3];  // 2 u - 2 a0 v
    float own;   // near_centre[a]
    float r[3];  // the lightness row
    float l2;    // 2 l

    moves(const state& s, long p, const float* ca) {
        const std::size_t cell = s.cell[static_cast<std::size_t>(p)];
        const metric& m = s.metrics[cell];
        const float* z = s.centres[cell].data();
        const float* c = &s.c[3 * static_cast<std::size_t>(p)];
        const float ac[3] = {ca[0] - z[0], ca[1] - z[1], ca[2] - z[2]};
        const float u[3] = {m[0] * c[0] + m[3] * c[1] + m[4] * c[2], m[3] * c[0] + m[1] * c[1] + m[5] * c[2],
                            m[4] * c[0] + m[5] * c[1] + m[2] * c[2]};
        v[0] = m[0] * ac[0] + m[3] * ac[1] + m[4] * ac[2];
        v[1] = m[3] * ac[0] + m[1] * ac[1] + m[5] * ac[2];
        v[2] = m[4] * ac[0] + m[5] * ac[1] + m[2] * ac[2];
        for (std::size_t ch = 0; ch < 3; ++ch) w[ch] = 2 * u[ch] - 2 * s.a0 * v[ch];
        own = s.near_centre[16 * cell + s.index[static_cast<std::size_t>(p)]];
        const float* lr = s.light(p);
        r[0] = lr[0], r[1] = lr[1], r[2] = lr[2];
        l2 = 2 * s.l[static_cast<std::size_t>(p)];
    }
    // The change for a move d to a colour whose near_centre is `to`.
    float gain(const state& s, const float* d, float to) const {
        const float dl = lightness(d);
        return d[0] * w[0] + d[1] * w[1] + d[2] * w[2] + s.a0 * (to - own) + dl * (l2 + s.s0 * dl);
    }
    // The change for a move to each colour, from `ca`, into gains[0 .. entries).
    void gains(const state& s, const float* ca, const float* to, float* out) const {
        const float* red = s.by_component[0].data();
        const float* green = s.by_component[1].data();
        const float* blue = s.by_component[2].data();
        for (int b = 0; b < s.entries; ++b) {
            const float d[3] = {red[b] - ca[0], green[b] - ca[1], blue[b] - ca[2]};
            out[b] = gain(s, d, to[b]);
        }
    }
    float lightness(const float* d) const { return r[0] * d[0] + r[1] * d[1] + r[2] * d[2]; }
    // d M d for that move.
    float square(const float* d, float to) const { return to - own - 2 * (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]); }
};

// A pixel as a move from it is tried: its entry and colour, its metric's
// quadratics, and the change of the difference for a move to each colour.
struct pixel_moves {
    int a;
    const float* ca;
    const float* q;
    moves mv;
    float gains[16];

    pixel_moves(const state& s, long p)
        : a(s.index[static_cast<std::size_t>(p)]), ca(s.colour(a)),
          q(&s.near_centre[16 * s.cell[static_cast<std::size_t>(p)]]), mv(s, p, ca) {
        // Into a local first: the sweep vectorises only where its output
        // cannot alias the state.
        float local[16];
        mv.gains(s, ca, q, local);
        std::copy_n(local, s.entries, gains);
    }
};

// One pass over one tile; the number of pixels changed.
long search_tile(state& s, int tx, int ty) {
    const int x0 = tx * tile, y0 = ty * tile;
    const int x1 = std::min(s.w, x0 + tile), y1 = std::min(s.h, y0 + tile);
    long changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const long p = static_cast<long>(y) * s.w + x;
            const pixel_moves t(s, p);
            const int a = t.a;
            const float *ca = t.ca, *q = t.q, *gains = t.gains;
            const moves& mv = t.mv;
            float best = -1e-3f;
            int to = -1, with = -1;  // the new colour; the neighbour swapped with
            float dbest[3] = {0, 0, 0};
            for (int b = 0; b < s.entries; ++b)
                if (b != a && gains[b] < best) best = gains[b], to = b;
            if (to >= 0) {
                const float* cb = s.colour(to);
                dbest[0] = cb[0] - ca[0], dbest[1] = cb[1] - ca[1], dbest[2] = cb[2] - ca[2];
            }
            long qbest = -1;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int qx = x + dx, qy = y + dy;
                    if ((dx == 0 && dy == 0) || qx < 0 || qy < 0 || qx >= s.w || qy >= s.h) continue;
                    const long r = static_cast<long>(qy) * s.w + qx;
                    const int b = s.index[static_cast<std::size_t>(r)];
                    if (b == a) continue;
                    const float* cb = s.colour(b);
                    const float d[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
                    // The neighbour's move, -d: (M d).(a0 d - 2 c) at its pixel.
                    const metric& mr = s.m(r);
                    const float* cr = &s.c[3 * static_cast<std::size_t>(r)];
                    const float md[3] = {mr[0] * d[0] + mr[3] * d[1] + mr[4] * d[2], mr[3] * d[0] + mr[1] * d[1] + mr[5] * d[2],
                                         mr[4] * d[0] + mr[5] * d[1] + mr[2] * d[2]};
                    const float theirs = md[0] * (s.a0 * d[0] - 2 * cr[0]) + md[1] * (s.a0 * d[1] - 2 * cr[1]) +
                                         md[2] * (s.a0 * d[2] - 2 * cr[2]);
                    // Its lightness structure, and the two moves' overlap in it.
                    const float* rr = s.light(r);
                    const float dr = rr[0] * d[0] + rr[1] * d[1] + rr[2] * d[2];
                    const float structure = dr * (s.s0 * dr - 2 * s.l[static_cast<std::size_t>(r)]) -
                                            2 * s.ks.at(dx, dy) * mv.lightness(d) * dr;
                    const float g = gains[b] + theirs + structure - 2 * s.k.at(dx, dy) * mv.square(d, q[b]);
                    if (g < best) best = g, to = b, with = dy * 3 + dx, qbest = r, dbest[0] = d[0], dbest[1] = d[1], dbest[2] = d[2];
                }
            if (to < 0) continue;
            s.index[static_cast<std::size_t>(p)] = static_cast<uint8_t>(to);
            s.spread(x, y, dbest);
            ++changed;
            if (qbest >= 0) {
                s.index[static_cast<std::size_t>(qbest)] = static_cast<uint8_t>(a);
                const float nd[3] = {-dbest[0], -dbest[1], -dbest[2]};
                s.spread(x + (with + 4) % 3 - 1, y + (with + 4) / 3 - 1, nd);
                ++changed;
            }
        }
    return changed;
}

// A pixel's colours for a pair: its own (no change), then its two best
// alone; each one's single change of the difference, its move and that
// move's lightness.
struct choices {
    int count = 0;
    int entry[3];
    float gain[3];
    float d[3][3];
    float light[3];
};

choices choices_at(const state& s, long p) {
    const pixel_moves t(s, p);
    const int a = t.a;
    const float *ca = t.ca, *gains = t.gains;
    // The two best, the earlier entry first on a tie.
    int b1 = -1, b2 = -1;
    float g1 = 0, g2 = 0;
    for (int b = 0; b < s.entries; ++b) {
        if (b == a) continue;
        const float g = gains[b];
        if (b2 >= 0 && !(g < g2)) continue;
        if (b1 < 0 || g < g1)
            b2 = b1, g2 = g1, b1 = b, g1 = g;
        else
            b2 = b, g2 = g;
    }
    choices o;
    o.entry[0] = a, o.gain[0] = 0, o.light[0] = 0;
    o.d[0][0] = o.d[0][1] = o.d[0][2] = 0;
    o.count = 1;
    for (const int b : {b1, b2}) {
        if (b < 0) break;
        const float* cb = s.colour(b);
        float* d = o.d[o.count];
        d[0] = cb[0] - ca[0], d[1] = cb[1] - ca[1], d[2] = cb[2] - ca[2];
        o.entry[o.count] = b, o.gain[o.count] = gains[b], o.light[o.count] = t.mv.lightness(d);
        ++o.count;
    }
    return o;
}

// Pairs of neighbours, each pixel with the one to its right and the one
// below, changed together. One made lighter and the other darker (or any
// two opposite changes) leaves the blurred picture nearly as it was, which
// no single change can find: each alone costs more than it gains. The
// change of the pair is both single changes and their overlap, 2 A(q - p)
// dp M dq in the colour and 2 S(q - p) (lightness dp) (lightness dq) in the
// structure. Each pixel tries its own colour and its two best alone (four
// come hardly closer). The number of pixels changed.
long pair_tile(state& s, int tx, int ty) {
    const int x0 = tx * tile, y0 = ty * tile;
    const int x1 = std::min(s.w, x0 + tile), y1 = std::min(s.h, y0 + tile);
    // Each pixel's choices, made once and again only after a change within
    // reach: the tile and the column and row beyond it.
    constexpr int span = tile + 1;
    std::vector<choices> cache(span * span);
    std::vector<uint8_t> made(span * span, 0);
    auto mine = [&](int x, int y) -> const choices& {
        const std::size_t i = static_cast<std::size_t>((y - y0) * span + x - x0);
        if (!made[i]) cache[i] = choices_at(s, static_cast<long>(y) * s.w + x), made[i] = 1;
        return cache[i];
    };
    auto change = [&](int x, int y, int entry, const float* d) {
        s.index[at(s.w, x, y)] = static_cast<uint8_t>(entry);
        s.spread(x, y, d);
        for (int yy = std::max(y0, y - reach); yy <= std::min(y0 + tile, y + reach); ++yy)
            for (int xx = std::max(x0, x - reach); xx <= std::min(x0 + tile, x + reach); ++xx)
                made[static_cast<std::size_t>((yy - y0) * span + xx - x0)] = 0;
    };
    long changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int dy = 0; dy < 2; ++dy) {
                const int dx = 1 - dy, qx = x + dx, qy = y + dy;
                if (qx >= s.w || qy >= s.h) continue;
                const choices& a = mine(x, y);
                const choices& b = mine(qx, qy);
                const metric& m = s.m(static_cast<long>(y) * s.w + x);
                const float kc = 2 * s.k.at(dx, dy), kl = 2 * s.ks.at(dx, dy);
                float best = -1e-3f;
                int bi = 0, bj = 0;
                for (int j = 0; j < b.count; ++j) {
                    const float* e = b.d[j];
                    const float me[3] = {m[0] * e[0] + m[3] * e[1] + m[4] * e[2], m[3] * e[0] + m[1] * e[1] + m[5] * e[2],
                                         m[4] * e[0] + m[5] * e[1] + m[2] * e[2]};
                    const float le = kl * b.light[j];
                    for (int i = 0; i < a.count; ++i) {
                        const float* d = a.d[i];
                        const float g = a.gain[i] + b.gain[j] + kc * (d[0] * me[0] + d[1] * me[1] + d[2] * me[2]) +
                                        le * a.light[i];
                        if (g < best) best = g, bi = i, bj = j;
                    }
                }
                if (bi == 0 && bj == 0) continue;
                // Copied: the cache entries are made again by the change.
                const choices ca = a, cb = b;
                if (bi > 0) change(x, y, ca.entry[bi], ca.d[bi]), ++changed;
                if (bj > 0) change(qx, qy, cb.entry[bj], cb.d[bj]), ++changed;
            }
    return changed;
}

// `on_tile` over the picture's tiles in four rounds; the pixels changed.
template <class Fn>
long in_rounds(state& s, Fn on_tile) {
    const int tw = (s.w + tile - 1) / tile, th = (s.h + tile - 1) / tile;
    centred(s);
    long changed = 0;
    for (int round = 0; round < 4; ++round) {
        const int ox = round & 1, oy = round >> 1;
        const int nx = (tw - ox + 1) / 2, ny = (th - oy + 1) / 2;
        const int count = nx * ny;
        std::atomic<long> round_changed{0};
        parallel_for(count, s.threads,
                     [&](int i) { round_changed += on_tile(s, ox + 2 * (i % nx), oy + 2 * (i / nx)); });
        changed += round_changed;
    }
    return changed;
}

// One pass over the picture.
long search(state& s) { return in_rounds(s, search_tile); }
long pair_search(state& s) { return in_rounds(s, pair_tile); }

// The difference itself: each blur of the error, weighted by the metric.
double energy(const state& s) {
    const int w = s.w, h = s.h;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<float> e(3 * n), across(3 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t ch = 0; ch < 3; ++ch)
            e[3 * i + ch] = s.colour(s.index[i])[ch] - static_cast<float>(s.pic->rgb[3 * i + ch]);
    double total = 0;
    for (const blur& b : blurs) {
        // The taps that are not zero.
        const int r = b.taps[0] == 0 ? 1 : 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d0 = std::max(-r, -x), d1 = std::min(r, w - 1 - x);
                float v[3] = {0, 0, 0};
                for (int d = d0; d <= d1; ++d) {
                    const float t = b.taps[static_cast<std::size_t>(d + 2)];
                    const float* q = &e[3 * at(w, x + d, y)];
                    v[0] += t * q[0], v[1] += t * q[1], v[2] += t * q[2];
                }
                float* o = &across[3 * at(w, x, y)];
                o[0] = v[0], o[1] = v[1], o[2] = v[2];
            }
        double sum = 0;
        for (int y = 0; y < h; ++y) {
            const int d0 = std::max(-r, -y), d1 = std::min(r, h - 1 - y);
            for (int x = 0; x < w; ++x) {
                float v[3] = {0, 0, 0};
                for (int d = d0; d <= d1; ++d) {
                    const float t = b.taps[static_cast<std::size_t>(d + 2)];
                    const float* q = &across[3 * at(w, x, y + d)];
                    v[0] += t * q[0], v[1] += t * q[1], v[2] += t * q[2];
                }
                sum += quad(s.m(static_cast<long>(y) * w + x), v, v);
            }
        }
        total += b.weight * sum;
    }
    return total;
}

// For each pixel, the kernel summed over the pixels of its window that
// hold its entry. The kernel is even in dx and dy: the neighbours of the
// same entry are counted at each distance, a row at a time, then weighed.
std::vector<float> same_entry_weights(const state& s) {
    const int w = s.w, h = s.h, padded = w + 2 * reach;
    // The indices with a border of no entry.
    std::vector<uint8_t> index(static_cast<std::size_t>(padded) * static_cast<std::size_t>(h), 255);
    for (int y = 0; y < h; ++y)
        std::copy_n(&s.index[at(w, 0, y)], w, &index[at(padded, reach, y)]);
    constexpr int classes = (reach + 1) * (reach + 1);
    std::vector<uint8_t> count(static_cast<std::size_t>(classes) * static_cast<std::size_t>(w));
    std::vector<float> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        std::fill(count.begin(), count.end(), 0);
        const uint8_t* own = &index[at(padded, reach, y)];
        for (int yy = std::max(0, y - reach); yy <= std::min(h - 1, y + reach); ++yy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const uint8_t* row = &index[at(padded, reach + dx, yy)];
                uint8_t* n = &count[static_cast<std::size_t>((std::abs(yy - y) * (reach + 1) + std::abs(dx)) * w)];
                for (int x = 0; x < w; ++x) n[x] = static_cast<uint8_t>(n[x] + (row[x] == own[x]));
            }
        float* o = &out[at(w, 0, y)];
        for (int x = 0; x < w; ++x) {
            float same = 0;
            for (int dy = 0; dy <= reach; ++dy)
                for (int dx = 0; dx <= reach; ++dx)
                    same += s.k.at(dx, dy) * static_cast<float>(count[static_cast<std::size_t>((dy * (reach + 1) + dx) * w + x)]);
            o[x] = same;
        }
    }
    return out;
}

// Each colour of the palette moved, on the 4096 grid, to where it brings
// the picture closest, its pixels kept: from the change of the difference
// as a quadratic in the move (the other colours held), the best of the
// grid points around the optimum. Kept only when the difference falls.
// True when the palette changed.
// For each entry, the change of the difference for a move d of its colour,
// its pixels kept: 2 d.g + d.H.d (H held as a metric).
struct sums {
    double g[3] = {0, 0, 0};
    double m[6] = {0, 0, 0, 0, 0, 0};
    long count = 0;
};

std::vector<sums> moves_of_entries(const state& s) {
    const int w = s.w, h = s.h;
    std::vector<sums> by(static_cast<std::size_t>(s.entries));
    const std::vector<float> same_weight = same_entry_weights(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const long p = static_cast<long>(y) * w + x;
            const int j = s.index[static_cast<std::size_t>(p)];
            const float same = same_weight[static_cast<std::size_t>(p)];
            const metric& m = s.m(p);
            const float* c = &s.c[3 * static_cast<std::size_t>(p)];
            sums& t = by[static_cast<std::size_t>(j)];
            t.g[0] += m[0] * c[0] + m[3] * c[1] + m[4] * c[2];
            t.g[1] += m[3] * c[0] + m[1] * c[1] + m[5] * c[2];
            t.g[2] += m[4] * c[0] + m[5] * c[1] + m[2] * c[2];
            for (std::size_t i = 0; i < 6; ++i) t.m[i] += m[i] * same;
            ++t.count;
        }
    return by;
}

bool refit(state& s) {
    const std::vector<sums> by = moves_of_entries(s);
    const std::vector<float> before = s.colours;
    bool moved = false;
    for (int j = 0; j < s.entries; ++j) {
        const sums& t = by[static_cast<std::size_t>(j)];
        if (t.count == 0) continue;
        // The change for a move d: 2 d.g + d.H.d; its optimum solves H d = -g.
        const double* m = t.m;
        const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
        const double det = a * (b * c - f * f) - d * (d * c - f * e) + e * (d * f - b * e);
        if (!(det > 1e-12)) continue;
        const double inv[6] = {(b * c - f * f) / det, (a * c - e * e) / det, (a * b - d * d) / det,
                               (e * f - d * c) / det, (d * f - b * e) / det, (d * e - a * f) / det};
        const double opt[3] = {-(inv[0] * t.g[0] + inv[3] * t.g[1] + inv[4] * t.g[2]),
                               -(inv[3] * t.g[0] + inv[1] * t.g[1] + inv[5] * t.g[2]),
                               -(inv[4] * t.g[0] + inv[5] * t.g[1] + inv[2] * t.g[2])};
        float* col = &s.colours[static_cast<std::size_t>(3 * j)];
        int low[3];
        for (std::size_t ch = 0; ch < 3; ++ch)
            low[ch] = std::clamp(static_cast<int>(std::floor((col[ch] + opt[ch]) / 17)), 0, 14);
        double best = 0;
        float to[3] = {col[0], col[1], col[2]};
        for (int corner = 0; corner < 8; ++corner) {
            double mv[3];
            for (std::size_t ch = 0; ch < 3; ++ch) mv[ch] = 17 * (low[ch] + (corner >> ch & 1)) - static_cast<double>(col[ch]);
            const double q = m[0] * mv[0] * mv[0] + m[1] * mv[1] * mv[1] + m[2] * mv[2] * mv[2] +
                             2 * (m[3] * mv[0] * mv[1] + m[4] * mv[0] * mv[2] + m[5] * mv[1] * mv[2]);
            const double change = 2 * (mv[0] * t.g[0] + mv[1] * t.g[1] + mv[2] * t.g[2]) + q;
            if (change < best) {
                best = change;
                for (std::size_t ch = 0; ch < 3; ++ch) to[ch] = static_cast<float>(17 * (low[ch] + (corner >> ch & 1)));
            }
        }
        if (best < 0) {
            col[0] = to[0], col[1] = to[1], col[2] = to[2];
            moved = true;
        }
    }
    if (!moved) return false;
    std::vector<float> after = s.colours;
    s.colours = before;
    const double old_energy = energy(s);
    s.colours = std::move(after);
    if (energy(s) >= old_energy) {
        s.colours = before;
        return false;
    }
    filtered_error(s);
    return true;
}

// The grid colour numbered `key` (4 bits a component, red highest).
void grid_colour(int key, float* out) {
    out[0] = 17.0f * static_cast<float>(key >> 8);
    out[1] = 17.0f * static_cast<float>(key >> 4 & 15);
    out[2] = 17.0f * static_cast<float>(key & 15);
}

// The number of grid colour `c` (whole multiples of 17), as grid_colour has it.
int grid_key(const float* c) {
    return (static_cast<int>(c[0]) / 17 * 16 + static_cast<int>(c[1]) / 17) * 16 + static_cast<int>(c[2]) / 17;
}

// Whether colour `c` is one of the palette's entries already.
bool in_palette(const state& s, const float* c) {
    for (int e = 0; e < s.entries; ++e)
        if (s.colour(e)[0] == c[0] && s.colour(e)[1] == c[1] && s.colour(e)[2] == c[2]) return true;
    return false;
}

// An entry and the grid colour it jumps to.
struct jump {
    int entry = -1, key = -1;
};

// Of the grid colours whose pixels the halftone misses most, the one the
// picture's other pixels would gain most from, each moving to it alone (a
// colour that widens what the mixtures reach, where a cell's own colour may
// lie inside it), for the entry whose loss (`loss`, its pixels given to
// their best other colours) that gain outweighs most. No key when every
// grid colour is taken or tried.
jump new_colour(state& s, const std::vector<double>& miss, const std::vector<int>& tried,
                const std::vector<double>& loss) {
    constexpr std::size_t candidates = 32;
    std::vector<int> keys;
    for (int key = 0; key < 4096; ++key) {
        float g[3];
        grid_colour(key, g);
        if (!in_palette(s, g) && std::find(tried.begin(), tried.end(), key) == tried.end()) keys.push_back(key);
    }
    if (keys.empty()) return {};
    std::stable_sort(keys.begin(), keys.end(),
                     [&](int a, int b) { return miss[static_cast<std::size_t>(a)] > miss[static_cast<std::size_t>(b)]; });
    keys.resize(std::min(keys.size(), candidates));
    const std::size_t n = static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h);
    centred(s);
    // Moving pixel i to colour t changes the difference by t.w + base + a0
    // t M t about its metric's centre (the lightness structure aside: this
    // only ranks candidates).
    std::vector<float> w[3], base(n);
    for (std::vector<float>& v : w) v.resize(n);
    // The pixels in the order of their entries, each entry's from first[e]
    // to first[e + 1].
    std::array<std::size_t, 17> first{};
    for (std::size_t i = 0; i < n; ++i) ++first[s.index[i] + 1u];
    for (std::size_t e = 0; e < 16; ++e) first[e + 1] += first[e];
    std::array<std::size_t, 16> next{};
    std::copy_n(first.begin(), 16, next.begin());
    std::vector<uint16_t> cells(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float* ca = s.colour(s.index[i]);
        const moves mv(s, static_cast<long>(i), ca);
        const std::size_t o = next[s.index[i]]++;
        for (std::size_t ch = 0; ch < 3; ++ch) w[ch][o] = mv.w[ch];
        base[o] = -(ca[0] * mv.w[0] + ca[1] * mv.w[1] + ca[2] * mv.w[2]) - s.a0 * mv.own;
        cells[o] = s.cell[i];
    }
    std::vector<float> to(s.metrics.size());
    jump best;
    best.key = keys[0];
    best.entry = static_cast<int>(std::min_element(loss.begin(), loss.end()) - loss.begin());
    double best_net = 1e300;
    for (const int key : keys) {
        float t[3];
        grid_colour(key, t);
        for (std::size_t i = 0; i < to.size(); ++i) {
            const float* z = s.centres[i].data();
            const float v[3] = {t[0] - z[0], t[1] - z[1], t[2] - z[2]};
            to[i] = s.a0 * quad(s.metrics[i], v, v);
        }
        // By the pixels' entries: runs of eight lanes of floats, the runs
        // in a double.
        std::array<double, 16> by{};
        for (std::size_t e = 0; e < 16; ++e) {
            constexpr std::size_t lanes = 8, run = 128 * lanes;
            for (std::size_t r = first[e]; r < first[e + 1]; r += run) {
                const std::size_t end = std::min(first[e + 1], r + run);
                std::array<float, lanes> part{};
                std::size_t i = r;
                for (; i + lanes <= end; i += lanes)
                    for (std::size_t k = 0; k < lanes; ++k) {
                        const std::size_t q = i + k;
                        part[k] += std::min(t[0] * w[0][q] + t[1] * w[1][q] + t[2] * w[2][q] + base[q] + to[cells[q]], 0.0f);
                    }
                for (; i < end; ++i) part[0] += std::min(t[0] * w[0][i] + t[1] * w[1][i] + t[2] * w[2][i] + base[i] + to[cells[i]], 0.0f);
                for (const float v : part) by[e] += v;
            }
        }
        double all = 0;
        for (const double g : by) all += g;
        for (int e = 0; e < s.entries; ++e) {
            const double net = all - by[static_cast<std::size_t>(e)] + loss[static_cast<std::size_t>(e)];
            if (net < best_net) best_net = net, best.key = key, best.entry = e;
        }
    }
    return best;
}

// A jump the refit cannot make: an entry, its pixels each moved to their
// best other colour, becomes a new grid colour (none in `tried`). False
// when every grid colour is taken or tried, or there is no other entry.
bool reseed(state& s, std::vector<int>& tried) {
    if (s.entries < 2) return false;
    const std::size_t n = static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h);
    // The remaining difference gathered by the source colour's grid cell.
    std::vector<double> miss(4096, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* v = &s.pic->rgb[3 * i];
        const int key = ((v[0] + 8) / 17 * 16 + (v[1] + 8) / 17) * 16 + (v[2] + 8) / 17;
        miss[static_cast<std::size_t>(key)] += quad(s.m(static_cast<long>(i)), &s.c[3 * i], &s.c[3 * i]);
    }
    // The best change of a pixel to another colour than its own and `not_to`.
    centred(s);
    auto best_other = [&](long p, int not_to, float* d_out) {
        const int a = s.index[static_cast<std::size_t>(p)];
        const float* ca = s.colour(a);
        const moves mv(s, p, ca);
        const float* q = &s.near_centre[16 * s.cell[static_cast<std::size_t>(p)]];
        float best = 1e30f;
        int to = -1;
        for (int b = 0; b < s.entries; ++b) {
            if (b == a || b == not_to) continue;
            const float* cb = s.colour(b);
            const float d[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
            const float g = mv.gain(s, d, q[b]);
            if (g < best) best = g, to = b, d_out[0] = d[0], d_out[1] = d[1], d_out[2] = d[2];
        }
        return std::pair<int, float>(to, best);
    };
    // What each entry costs to lose, its pixels moved each on its own.
    std::vector<double> loss(static_cast<std::size_t>(s.entries), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        float d[3] = {0, 0, 0};
        loss[s.index[i]] += best_other(static_cast<long>(i), -1, d).second;
    }
    const jump to = new_colour(s, miss, tried, loss);
    if (to.key < 0) return false;
    const int j = to.entry, target = to.key;
    tried.push_back(target);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const long p = static_cast<long>(y) * s.w + x;
            if (s.index[static_cast<std::size_t>(p)] != j) continue;
            float d[3] = {0, 0, 0};
            s.index[static_cast<std::size_t>(p)] = static_cast<uint8_t>(best_other(p, j, d).first);
            s.spread(x, y, d);
        }
    // Entry j has no pixels now: moving it leaves the filtered error alone.
    grid_colour(target, &s.colours[static_cast<std::size_t>(3 * j)]);
    return true;
}

// A smaller jump: one entry one grid step along one component, its pixels
// kept, the step the change of the difference says costs least (the refit
// finds none that gains while the pixels stay; the passes after it may).
// Steps in `tried` (entry * 4096 + grid colour) are not made again. `by`:
// moves_of_entries of the state as it is. False when no step is left.
bool nudge(state& s, const std::vector<sums>& by, std::vector<int>& tried) {
    double best = 0;
    int entry = -1, step = 0;  // step: the component times 2, plus 1 upwards
    for (int j = 0; j < s.entries; ++j) {
        const sums& t = by[static_cast<std::size_t>(j)];
        if (t.count == 0) continue;
        for (int k = 0; k < 6; ++k) {
            float to[3] = {s.colour(j)[0], s.colour(j)[1], s.colour(j)[2]};
            const std::size_t ch = static_cast<std::size_t>(k / 2);
            const double d = k % 2 ? 17 : -17;
            to[ch] += static_cast<float>(d);
            if (to[ch] < 0 || to[ch] > 255) continue;
            const int key = j * 4096 + grid_key(to);
            if (in_palette(s, to) || std::find(tried.begin(), tried.end(), key) != tried.end()) continue;
            const double change = 2 * d * t.g[ch] + d * d * t.m[ch];
            if (entry < 0 || change < best) best = change, entry = j, step = k;
        }
    }
    if (entry < 0) return false;
    float d[3] = {0, 0, 0};
    d[step / 2] = step % 2 ? 17.0f : -17.0f;
    float* col = &s.colours[static_cast<std::size_t>(3 * entry)];
    for (std::size_t ch = 0; ch < 3; ++ch) col[ch] += d[ch];
    tried.push_back(entry * 4096 + grid_key(col));
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (s.index[at(s.w, x, y)] == entry) s.spread(x, y, d);
    return true;
}

// Passes of the search, each but the last followed by a refit when `fit`.
// The last of several is a pass of pairs: after the refits it finds more
// than a pass of single changes would.
void passes(state& s, int count, bool fit) {
    const long pixels = static_cast<long>(s.w) * s.h;
    for (int pass = 0; pass < count; ++pass) {
        const bool pairs = count > 1 && pass + 1 == count;
        const bool few = (pairs ? pair_search(s) : search(s)) * 500 < pixels;
        const bool moved = fit && pass + 1 < count && refit(s);
        if (few && !moved) break;
    }
}

// The grain of a halftone: how many neighbouring pixels, across and down,
// hold different entries. It is what a MAG file pays for, and what shows.
double grain(const state& s) {
    long count = 0;
    for (int y = 0; y < s.h; ++y) {
        const uint8_t* row = &s.index[at(s.w, 0, y)];
        for (int x = 0; x + 1 < s.w; ++x) count += row[x] != row[x + 1];
        if (y + 1 < s.h)
            for (int x = 0; x < s.w; ++x) count += row[x] != row[x + s.w];
    }
    return static_cast<double>(count);
}

// Reseeds tried on a fitted palette, each followed by a few passes and kept
// when the choice's own measure (`merit`) times the grain falls by more than
// a small margin: a colour that only buys its closeness with grain costs
// bytes and shows. The search's difference would keep some that the eye,
// at every distance, finds worse. Then nudges, each followed by a pass of
// pairs, kept by the same rule with a smaller margin: past ten, with the
// lightness structure counted, they gain next to nothing for their CPU,
// and ten pay for themselves with one first pass fewer. A pass of pairs
// after a nudge comes closer than a pass of single changes for a little
// more CPU; two more at the end take the picture most of the way the pairs
// go (four come 0.007 closer at sigma 1 for twice the CPU).
constexpr int fitted_passes = 3;  // before them: they make more passes
constexpr int reseed_tries = 6;
constexpr int reseed_passes = 3;
constexpr double reseed_margin = 0.01;
constexpr int nudge_tries = 10;
constexpr double nudge_margin = 0.003;
constexpr int final_pair_passes = 2;

// The palette as the search holds it, its entries alone.
palette colours_of(const state& s) {
    palette p;
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.entries); ++i)
        p.push_back({static_cast<uint8_t>(s.colours[3 * i]), static_cast<uint8_t>(s.colours[3 * i + 1]),
                     static_cast<uint8_t>(s.colours[3 * i + 2])});
    return p;
}

}  // namespace

std::vector<uint8_t> eye_dither(const picture& pic, palette& shown, std::vector<uint8_t> start, int threads,
                                bool fit) {
    state s;
    s.threads = std::max(1, threads);
    s.w = pic.width, s.h = pic.height, s.pic = &pic;
    s.entries = static_cast<int>(std::min<std::size_t>(shown.size(), 16));
    for (int i = 0; i < s.entries; ++i)
        for (std::size_t ch = 0; ch < 3; ++ch) s.colours.push_back(shown[static_cast<std::size_t>(i)][ch]);
    s.index = std::move(start);
    s.k = autocorrelation();
    s.a0 = s.k.at(0, 0);
    s.ks = structure_autocorrelation();
    s.s0 = s.ks.at(0, 0);
    {
        const std::size_t n = static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h);
        const std::vector<float> rgb(pic.rgb, pic.rgb + 3 * n);
        const std::vector<float> source = blurred(rgb, s.w, s.h, 3, &blurs[1].taps[1], 1);
        metrics_of(s, source);
        lightness_of(s, source);
    }
    filtered_error(s);
    passes(s, fit ? fitted_passes : max_eye_passes, fit);
    if (fit) {
        const scorer judge(pic);
        auto worth = [&] { return merit(judge(s.index, colours_of(s))) * std::max(1.0, grain(s)); };
        double kept = worth();
        bool changed = true;
        // A change, then `search`, kept when the worth falls by more than
        // `margin` (`changed`); false when there was no change to make.
        auto attempt = [&](auto change, auto search, double margin) {
            const std::vector<float> colours = s.colours, c = s.c, l = s.l;
            const std::vector<uint8_t> index = s.index;
            if (!change()) return false;
            search();
            const double now = worth();
            changed = now < kept * (1 - margin);
            if (changed)
                kept = now;
            else
                s.colours = colours, s.c = c, s.l = l, s.index = index;
            return true;
        };
        std::vector<int> tried;
        for (int t = 0; t < reseed_tries; ++t)
            if (!attempt([&] { return reseed(s, tried); }, [&] { passes(s, reseed_passes, true); }, reseed_margin)) break;
        // A nudge given back leaves the state, and so its moves, as they were.
        std::vector<int> stepped;
        std::vector<sums> by;
        changed = true;
        for (int t = 0; t < nudge_tries; ++t) {
            if (changed) by = moves_of_entries(s);
            if (!attempt([&] { return nudge(s, by, stepped); }, [&] { pair_search(s); }, nudge_margin)) break;
        }
    }
    for (int t = 0; t < final_pair_passes; ++t) pair_search(s);
    const palette chosen = colours_of(s);
    std::copy(chosen.begin(), chosen.end(), shown.begin());
    return std::move(s.index);
}

}  // namespace autopalette::detail
