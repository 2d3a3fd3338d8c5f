// The 256-colour mode: libimagequant's palette as it gives it (that mode
// shows 8 bits a component, so nothing is put on a grid), then a dither made
// for the eye, which sees the picture blurred: Floyd and Steinberg's error
// diffusion in CIE Lab, refined pixel by pixel (and the palette's entries
// moved) so that the blurred picture comes as close to the blurred source,
// by CIEDE2000, as the palette lets it. Integer sums, and floating-point
// steps in a fixed order without fused multiply-add, so every platform
// gives the same indices.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <utility>

#include "internal.h"
#include "messages.h"

namespace autopalette {

namespace {

using detail::palette;
using point = diffusion_256::point;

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

}  // namespace

// Errors in sixteenths for this line and the next, a pixel of margin on
// each side.
diffusion_256::diffusion_256(const std::vector<colour>& p, int width)
    : width_(width), lab_(lab_palette(p)), here_(3 * static_cast<std::size_t>(width + 2), 0), below_(here_.size(), 0) {
    for (std::size_t j = 0; j < lab_.size(); ++j) by_lightness_.push_back({lab_[j][0], static_cast<uint8_t>(j)});
    std::sort(by_lightness_.begin(), by_lightness_.end());
}

// The nearest entry, the lowest index on ties: searched outwards in
// lightness from the colour's own, each way until the lightness alone is
// farther than the best found, starting from the entry last chosen (a
// neighbour's is mostly near).
std::size_t diffusion_256::nearest(const point& v) {
    const auto n = static_cast<std::ptrdiff_t>(by_lightness_.size());
    const std::ptrdiff_t start =
        std::lower_bound(by_lightness_.begin(), by_lightness_.end(), std::pair<int, uint8_t>{v[0], 0}) - by_lightness_.begin();
    std::size_t best = last_;
    int64_t least = distance(v, lab_[best]);
    auto far = [&](std::ptrdiff_t i) {
        const int64_t dl = by_lightness_[static_cast<std::size_t>(i)].first - v[0];
        return dl * dl > least;
    };
    auto take = [&](std::ptrdiff_t i) {
        const std::size_t j = by_lightness_[static_cast<std::size_t>(i)].second;
        const int64_t d = distance(v, lab_[j]);
        if (d < least || (d == least && j < best)) best = j, least = d;
    };
    for (std::ptrdiff_t i = start; i < n && !far(i); ++i) take(i);
    for (std::ptrdiff_t i = start - 1; i >= 0 && !far(i); --i) take(i);
    return last_ = best;
}

void diffusion_256::line(const uint8_t* rgb, uint8_t* index) {
    const std::vector<point> src = lab_points(rgb, static_cast<std::size_t>(width_));
    const int64_t w = width_;
    const bool ltr = line_ % 2 == 0;
    const int64_t step = ltr ? 1 : -1;
    for (int64_t i = 0; i < w; ++i) {
        const int64_t x = ltr ? i : w - 1 - i;
        point v;
        for (std::size_t c = 0; c < 3; ++c) {
            const int64_t e = here_[static_cast<std::size_t>(3 * (x + 1)) + c];
            v[c] = src[static_cast<std::size_t>(x)][c] + static_cast<int>(e >= 0 ? (e + 8) / 16 : -((8 - e) / 16));
        }
        const std::size_t best = nearest(v);
        index[x] = static_cast<uint8_t>(best);
        for (std::size_t c = 0; c < 3; ++c) {
            const int64_t err = std::clamp(v[c] - lab_[best][c], -4096, 4096);
            const auto at = [&](int64_t dx) { return static_cast<std::size_t>(3 * (x + 1 + dx)) + c; };
            here_[at(step)] += 7 * err;
            below_[at(-step)] += 3 * err;
            below_[at(0)] += 5 * err;
            below_[at(step)] += err;
        }
    }
    std::swap(here_, below_);
    std::fill(below_.begin(), below_.end(), 0);
    ++line_;
}

namespace {

// Floyd and Steinberg's error diffusion of the whole picture.
std::vector<uint8_t> diffuse(const picture& pic, const palette& p) {
    const std::size_t w = static_cast<std::size_t>(pic.width);
    std::vector<uint8_t> index(w * static_cast<std::size_t>(pic.height));
    diffusion_256 d(p, pic.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(pic.height); ++y) d.line(pic.rgb + 3 * w * y, index.data() + w * y);
    return index;
}

// The measure's blur as libvips makes it for sigma 1: three taps each way,
// e ** -0.5 : 1 : e ** -0.5 rounded to twentieths, so 12 : 20 : 12.
constexpr int64_t taps[3] = {12, 20, 12};
constexpr int64_t taps_sum = 44 * 44;

// The palette is refined in sixteenths of a level, rounded at the end:
// single steps of a level would stop the small moves the entries converge
// by.
constexpr int32_t fine = 16;

// The square of CIEDE2000 near the Lab colour `lab`, as a quadratic form in
// sRGB (xx xy xz yy yz zz), j the Jacobian of Lab (j[lab][rgb]): the rows
// of j turned to CIEDE2000's lightness, chroma and hue (a* stretched by its
// 1 + G), each divided by its weight, and the hue and chroma coupled by its
// rotation term. Near grey, a* errors weigh half as much again as b*'s; in
// saturated colours, chroma errors weigh far less than lightness.
void ciede2000_form(const float* lab, const float j[3][3], float* m) {
    const double l = lab[0], a = lab[1], b = lab[2];
    const double c7 = detail::pow7(std::sqrt(a * a + b * b));
    const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + 6103515625.0)));
    const double ap = (1 + g) * a, cp = std::sqrt(ap * ap + b * b);
    const double ua = cp > 1e-6 ? ap / cp : 1, ub = cp > 1e-6 ? b / cp : 0;
    const double h = detail::atan2_deg(b, ap);
    const double t = 1 - 0.17 * detail::cos_deg(h - 30) + 0.24 * detail::cos_deg(2 * h) +
                     0.32 * detail::cos_deg(3 * h + 6) - 0.20 * detail::cos_deg(4 * h - 63);
    const double u = (h - 275) / 25;
    const double cp7 = detail::pow7(cp);
    const double rt = -detail::sin_deg(2 * 30 * detail::exp_neg(u * u)) * 2 * std::sqrt(cp7 / (cp7 + 6103515625.0));
    const double l50 = (l - 50) * (l - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50), sc = 1 + 0.045 * cp, sh = 1 + 0.015 * cp * t;
    double rows[3][3];
    for (std::size_t k = 0; k < 3; ++k) {
        const double da = (1 + g) * j[1][k], db = j[2][k];
        rows[0][k] = j[0][k] / sl;
        rows[1][k] = (ua * da + ub * db) / sc;
        rows[2][k] = (ua * db - ub * da) / sh;
    }
    constexpr std::size_t pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (std::size_t p = 0; p < 6; ++p) {
        const std::size_t x = pairs[p][0], y = pairs[p][1];
        double v = 0;
        for (std::size_t k = 0; k < 3; ++k) v += rows[k][x] * rows[k][y];
        v += rt / 2 * (rows[1][x] * rows[2][y] + rows[2][x] * rows[1][y]);
        m[p] = static_cast<float>(v);
    }
}

// The refinement. Each pixel in turn takes, among the 16 palette entries
// nearest its own, the one that brings the blurred picture closest to the
// blurred source, when that helps; each entry then moves by a part of its
// least-squares step for the pixels that use it. The blur is where the eye
// (and the measure) mixes the pixels, in sRGB, and the difference is
// weighed by CIEDE2000 at the blurred source: the blurred picture's
// difference at q is close to the square root of B(q)' M(q) B(q), B the
// blurred sRGB error, M ciede2000_form's. A change of pixel p by d (sRGB)
// changes the sum of the squares by 2 d'C(p) + d'S(p)d, C(p) the sum over the 3 x 3 pixels q of w(q - p) M(q)
// B(q), S(p) that of w(q - p)^2 M(q).
class seen_dither {
public:
    seen_dither(const picture& pic, palette rgb, std::vector<uint8_t> index)
        : w_(pic.width), h_(pic.height), pic_(pic), index_(std::move(index)) {
        for (const colour& c : rgb) fine_.push_back({c[0] * fine, c[1] * fine, c[2] * fine});
        metric();
    }

    // One pass over the pixels, each way in turn from the last, so that no
    // direction is favoured.
    void pixels(std::size_t neighbours) {
        const std::vector<std::vector<uint8_t>> near = nearest(neighbours);
        blur();
        const bool back = sweeps_++ % 2 != 0;
        for (int64_t yy = 0; yy < h_; ++yy)
            for (int64_t xx = 0; xx < w_; ++xx) {
                const int64_t y = back ? h_ - 1 - yy : yy, x = back ? w_ - 1 - xx : xx;
                const std::size_t i = static_cast<std::size_t>(y * w_ + x);
                double pull[3], d[3];
                pull_at(x, y, pull);
                double best = 0;
                uint8_t chosen = index_[i];
                for (uint8_t k : near[index_[i]]) {
                    const double change = single_change(i, k, pull, d);
                    if (change < best) best = change, chosen = k;
                }
                take(x, y, chosen);
            }
    }

    // Pairs of neighbours, each pixel with the one to its right and the one
    // below, changed together: one made lighter and the other darker (or
    // any two opposite changes) leaves the blurred picture nearly as it
    // was, which no single change can do, so the refinement stops far from
    // where the pairs take it. Each tries its `candidates` nearest entries
    // and the other's; the change of the sum is both single changes' and
    // 2 d'X e, X the sum over the pixels both blur into of w(q - p) w(q - p')
    // M(q).
    void pairs(std::size_t candidates) {
        const std::vector<std::vector<uint8_t>> near = nearest(candidates);
        blur();
        for (int64_t y = 0; y < h_; ++y)
            for (int64_t x = 0; x < w_; ++x) {
                double pull[3];
                choices own;  // of (x, y), made again after it changes
                bool stale = true;
                constexpr int64_t across[2] = {1, 0}, down[2] = {0, 1};
                for (std::size_t dir = 0; dir < 2; ++dir) {
                    const int64_t x2 = x + across[dir], y2 = y + down[dir];
                    if (!inside(x2, y2)) continue;
                    const std::size_t i = static_cast<std::size_t>(y * w_ + x), j = static_cast<std::size_t>(y2 * w_ + x2);
                    if (stale) {
                        pull_at(x, y, pull);
                        own = tried(near, i, pull);
                        stale = false;
                    }
                    double other[3];
                    pull_at(x2, y2, other);
                    choices a = own, b = tried(near, j, other);
                    also(a, near, i, index_[j], pull);
                    also(b, near, j, index_[i], other);
                    double xm[6] = {0, 0, 0, 0, 0, 0};
                    for (int64_t qy = std::max(y2, int64_t{1}) - 1; qy <= std::min(y, h_ - 2) + 1; ++qy)
                        for (int64_t qx = std::max(x2, int64_t{1}) - 1; qx <= std::min(x, w_ - 2) + 1; ++qx) {
                            const double wt = static_cast<double>(weight(x, y, qx, qy) * weight(x2, y2, qx, qy));
                            const float* m = metric_.data() + 6 * static_cast<std::size_t>(qy * w_ + qx);
                            for (std::size_t c = 0; c < 6; ++c) xm[c] += wt * m[c];
                        }
                    double xe[max_tried][3];
                    for (std::size_t l = 0; l < b.count; ++l) {
                        const double* e = b.delta[l];
                        xe[l][0] = 2 * (xm[0] * e[0] + xm[1] * e[1] + xm[2] * e[2]);
                        xe[l][1] = 2 * (xm[1] * e[0] + xm[3] * e[1] + xm[4] * e[2]);
                        xe[l][2] = 2 * (xm[2] * e[0] + xm[4] * e[1] + xm[5] * e[2]);
                    }
                    double best = 0;
                    std::size_t ka = 0, kb = 0;
                    for (std::size_t k = 0; k < a.count; ++k) {
                        const double* d = a.delta[k];
                        for (std::size_t l = 0; l < b.count; ++l) {
                            const double change = a.change[k] + b.change[l] + (d[0] * xe[l][0] + d[1] * xe[l][1] + d[2] * xe[l][2]);
                            if (change < best) best = change, ka = k, kb = l;
                        }
                    }
                    if (!(best < 0)) continue;
                    take(x, y, a.entry[ka]);
                    take(x2, y2, b.entry[kb]);
                    stale = true;
                }
            }
    }

    // Each entry's least-squares step in sRGB, taken together and damped.
    void palette_step(int damp) {
        blur();
        const std::size_t n = fine_.size();
        std::vector<double> num(3 * n, 0), den(6 * n, 0);
        for (int64_t y = 0; y < h_; ++y)
            for (int64_t x = 0; x < w_; ++x) {
                std::array<std::pair<uint8_t, int64_t>, 9> k{};
                std::size_t m = 0;
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx) {
                        if (!inside(x + dx, y + dy)) continue;
                        const uint8_t e = index_[static_cast<std::size_t>((y + dy) * w_ + x + dx)];
                        const int64_t wt = weight(x + dx, y + dy, x, y);
                        std::size_t j = 0;
                        while (j < m && k[j].first != e) ++j;
                        if (j == m) k[m++] = {e, 0};
                        k[j].second += wt;
                    }
                const std::size_t q = static_cast<std::size_t>(y * w_ + x);
                const float* mq = metric_.data() + 6 * q;
                for (std::size_t j = 0; j < m; ++j) {
                    const auto e = k[j].first;
                    const double wt = static_cast<double>(k[j].second);
                    for (std::size_t c = 0; c < 3; ++c) num[3 * e + c] += wt * weighed_[3 * q + c];
                    for (std::size_t c = 0; c < 6; ++c) den[6 * e + c] += wt * wt * mq[c];
                }
            }
        for (std::size_t e = 0; e < n; ++e) {
            const double* a = den.data() + 6 * e;  // xx xy xz yy yz zz
            const double* b = num.data() + 3 * e;
            // The 3 x 3 system by Cramer's rule; left alone when singular.
            const double c00 = a[3] * a[5] - a[4] * a[4], c01 = a[2] * a[4] - a[1] * a[5], c02 = a[1] * a[4] - a[2] * a[3];
            const double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
            if (!(det > 1e-9 * (a[0] * a[3] * a[5]))) continue;
            const double c11 = a[0] * a[5] - a[2] * a[2], c12 = a[1] * a[2] - a[0] * a[4], c22 = a[0] * a[3] - a[1] * a[1];
            const double step[3] = {-(c00 * b[0] + c01 * b[1] + c02 * b[2]) / det,
                                    -(c01 * b[0] + c11 * b[1] + c12 * b[2]) / det,
                                    -(c02 * b[0] + c12 * b[1] + c22 * b[2]) / det};
            for (std::size_t c = 0; c < 3; ++c) {
                const double v = fine_[e][c] + step[c] / damp;
                fine_[e][c] = static_cast<int32_t>(std::clamp(v + 0.5, 0.0, 255.0 * fine));
            }
            current_ = false;
        }
    }

    // The entries, each component at its nearest level.
    palette colours() const {
        palette p;
        for (const auto& f : fine_) {
            colour c;
            for (std::size_t k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((f[k] + fine / 2) / fine);
            p.push_back(c);
        }
        return p;
    }
    // The entries as they will be stored, for the last passes.
    void round_palette() {
        const palette p = colours();
        for (std::size_t e = 0; e < p.size(); ++e)
            for (std::size_t k = 0; k < 3; ++k) fine_[e][k] = p[e][k] * fine;
        current_ = false;
    }
    std::vector<uint8_t>& index() { return index_; }

private:
    bool inside(int64_t x, int64_t y) const { return x >= 0 && x < w_ && y >= 0 && y < h_; }

    // What the blurred error pulls pixel (x, y) by: the sum over the pixels
    // q it blurs into of w(q - p) M(q) B(q).
    void pull_at(int64_t x, int64_t y, double* pull) const {
        pull[0] = pull[1] = pull[2] = 0;
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                if (!inside(x + dx, y + dy)) continue;
                const double wt = static_cast<double>(weight(x, y, x + dx, y + dy));
                const std::size_t q = 3 * static_cast<std::size_t>((y + dy) * w_ + x + dx);
                for (std::size_t c = 0; c < 3; ++c) pull[c] += wt * weighed_[q + c];
            }
    }

    // The entries a pixel of a pair tries, each with its change of colour
    // and the single change of the sum it makes.
    static constexpr std::size_t max_tried = 9;  // 8 nearest and the partner's
    struct choices {
        std::size_t count = 0;
        uint8_t entry[max_tried];
        double delta[max_tried][3];
        double change[max_tried];
    };
    void add(choices& to, std::size_t i, uint8_t k, const double* pull) const {
        const std::size_t n = to.count++;
        to.entry[n] = k;
        to.change[n] = single_change(i, k, pull, to.delta[n]);
    }
    choices tried(const std::vector<std::vector<uint8_t>>& near, std::size_t i, const double* pull) const {
        choices out;
        const std::vector<uint8_t>& list = near[index_[i]];
        for (std::size_t k = 0; k < list.size() && k + 1 < max_tried; ++k) add(out, i, list[k], pull);
        return out;
    }
    // The partner's entry too, when it is not among them.
    void also(choices& to, const std::vector<std::vector<uint8_t>>& near, std::size_t i, uint8_t partner,
              const double* pull) const {
        const std::vector<uint8_t>& list = near[index_[i]];
        if (std::find(list.begin(), list.end(), partner) == list.end()) add(to, i, partner, pull);
    }

    // The change of the sum when pixel i takes entry k, 2 d'C + d'S d with
    // d (set) its change of colour.
    double single_change(std::size_t i, uint8_t k, const double* pull, double* d) const {
        const auto& now = fine_[index_[i]];
        for (std::size_t c = 0; c < 3; ++c) d[c] = fine_[k][c] - now[c];
        const float* sq = square_.data() + 6 * i;
        return 2 * (d[0] * pull[0] + d[1] * pull[1] + d[2] * pull[2]) + d[0] * (sq[0] * d[0] + 2 * (sq[1] * d[1] + sq[2] * d[2])) +
               d[1] * (sq[3] * d[1] + 2 * sq[4] * d[2]) + d[2] * sq[5] * d[2];
    }

    // Pixel (x, y) to entry k.
    void take(int64_t x, int64_t y, uint8_t k) {
        const std::size_t i = static_cast<std::size_t>(y * w_ + x);
        if (k == index_[i]) return;
        int64_t delta[3];
        for (std::size_t c = 0; c < 3; ++c) delta[c] = int64_t{fine_[k][c]} - fine_[index_[i]][c];
        spread(x, y, delta);
        index_[i] = k;
    }

    // How much pixel p weighs in the blurred picture at q, a neighbour or
    // itself: the measure repeats the edge, so an edge pixel also stands for
    // the one beyond it.
    static int64_t along(int64_t p, int64_t q, int64_t n) {
        return taps[p - q + 1] + (p == 0 && q == 0 ? taps[0] : 0) + (p == n - 1 && q == n - 1 ? taps[2] : 0);
    }
    int64_t weight(int64_t px, int64_t py, int64_t qx, int64_t qy) const {
        return along(px, qx, w_) * along(py, qy, h_);
    }

    // M at every pixel (xx xy xz yy yz zz), from the Lab of the blurred
    // source a step of 2 each way in each component; S from it.
    void metric() {
        const std::size_t n = static_cast<std::size_t>(w_ * h_);
        std::vector<float> blurred(3 * n);
        const auto source = [&](std::size_t s, std::size_t c) { return int64_t{pic_.rgb[3 * s + c]}; };
        for (int64_t y = 0; y < h_; ++y)
            for (int64_t x = 0; x < w_; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    blurred[3 * static_cast<std::size_t>(y * w_ + x) + c] =
                        static_cast<float>(blurred_at(x, y, c, source)) / static_cast<float>(taps_sum);
        // Row by row, so that the probes take one line's memory.
        constexpr float h = 2.0f;
        metric_.assign(6 * n, 0);
        const auto w = static_cast<std::size_t>(w_);
        std::vector<float> probe(18 * w);
        for (std::size_t y = 0; y < static_cast<std::size_t>(h_); ++y) {
            const float* row = blurred.data() + 3 * w * y;
            for (std::size_t i = 0; i < w; ++i)
                for (std::size_t k = 0; k < 6; ++k)
                    for (std::size_t c = 0; c < 3; ++c) {
                        const float v = row[3 * i + c] + (c == k / 2 ? (k % 2 ? h : -h) : 0.0f);
                        probe[18 * i + 3 * k + c] = std::clamp(v, 0.0f, 255.0f);
                    }
            detail::lab_in_place(probe);
            for (std::size_t i = 0; i < w; ++i) {
                float j[3][3];  // j[lab][rgb]
                for (std::size_t k = 0; k < 3; ++k) {
                    const float* lo = probe.data() + 18 * i + 6 * k;
                    const float span = std::min(row[3 * i + k] + h, 255.0f) - std::max(row[3 * i + k] - h, 0.0f);
                    for (std::size_t l = 0; l < 3; ++l) j[l][k] = span > 0 ? (lo[3 + l] - lo[l]) / span : 0.0f;
                }
                float lab[3];
                for (std::size_t l = 0; l < 3; ++l) lab[l] = (probe[18 * i + l] + probe[18 * i + 3 + l]) / 2;
                ciede2000_form(lab, j, metric_.data() + 6 * (w * y + i));
            }
        }
        square_.assign(6 * n, 0);
        for (int64_t y = 0; y < h_; ++y)
            for (int64_t x = 0; x < w_; ++x) {
                float* s = square_.data() + 6 * static_cast<std::size_t>(y * w_ + x);
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx) {
                        if (!inside(x + dx, y + dy)) continue;
                        const float wt = static_cast<float>(weight(x, y, x + dx, y + dy));
                        const float* m = metric_.data() + 6 * static_cast<std::size_t>((y + dy) * w_ + x + dx);
                        for (std::size_t c = 0; c < 6; ++c) s[c] += wt * wt * m[c];
                    }
            }
    }

    // The blurred error and M times it, at every pixel. Changes of pixels
    // keep them (spread); they are made again only after the palette moves.
    void blur() {
        if (current_) return;
        current_ = true;
        const std::size_t n = static_cast<std::size_t>(w_ * h_);
        blurred_.assign(3 * n, 0);
        weighed_.assign(3 * n, 0);
        const auto error = [&](std::size_t s, std::size_t c) { return int64_t{fine_[index_[s]][c]} - fine * pic_.rgb[3 * s + c]; };
        for (int64_t y = 0; y < h_; ++y)
            for (int64_t x = 0; x < w_; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    blurred_[3 * static_cast<std::size_t>(y * w_ + x) + c] = static_cast<int32_t>(blurred_at(x, y, c, error));
        for (std::size_t q = 0; q < n; ++q) reweigh(q);
    }

    // The measure's blur of `value` (pixel, component) at (x, y), the edge
    // repeated, in taps_sum-ths.
    template <class Value>
    int64_t blurred_at(int64_t x, int64_t y, std::size_t c, Value value) const {
        int64_t sum = 0;
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                const int64_t sx = std::clamp(x + dx, int64_t{0}, w_ - 1), sy = std::clamp(y + dy, int64_t{0}, h_ - 1);
                sum += taps[dx + 1] * taps[dy + 1] * value(static_cast<std::size_t>(sy * w_ + sx), c);
            }
        return sum;
    }

    void reweigh(std::size_t q) {
        const float* m = metric_.data() + 6 * q;
        const double b0 = blurred_[3 * q], b1 = blurred_[3 * q + 1], b2 = blurred_[3 * q + 2];
        weighed_[3 * q] = m[0] * b0 + m[1] * b1 + m[2] * b2;
        weighed_[3 * q + 1] = m[1] * b0 + m[3] * b1 + m[4] * b2;
        weighed_[3 * q + 2] = m[2] * b0 + m[4] * b1 + m[5] * b2;
    }

    // A pixel's change spread over the pixels the blur takes it to.
    void spread(int64_t x, int64_t y, const int64_t* delta) {
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                if (!inside(x + dx, y + dy)) continue;
                const int64_t wt = weight(x, y, x + dx, y + dy);
                const std::size_t q = static_cast<std::size_t>((y + dy) * w_ + x + dx);
                for (std::size_t c = 0; c < 3; ++c) blurred_[3 * q + c] += static_cast<int32_t>(wt * delta[c]);
                reweigh(q);
            }
    }

    std::vector<std::vector<uint8_t>> nearest(std::size_t neighbours) const {
        const std::vector<point> lab = lab_palette(colours());
        neighbours = std::min(neighbours, lab.size());
        std::vector<std::vector<uint8_t>> near(lab.size());
        for (std::size_t j = 0; j < lab.size(); ++j) {
            std::vector<std::pair<int64_t, std::size_t>> by;
            for (std::size_t k = 0; k < lab.size(); ++k) by.push_back({distance(lab[j], lab[k]), k});
            std::partial_sort(by.begin(), by.begin() + static_cast<std::ptrdiff_t>(neighbours), by.end());
            for (std::size_t m = 0; m < neighbours; ++m) near[j].push_back(static_cast<uint8_t>(by[m].second));
        }
        return near;
    }

    int64_t w_, h_;
    const picture& pic_;
    int sweeps_ = 0;
    bool current_ = false;  // blurred_ and weighed_ are those of the palette and indices
    std::vector<std::array<int32_t, 3>> fine_;  // the palette in sixteenths
    std::vector<uint8_t> index_;
    std::vector<float> metric_, square_;
    std::vector<int32_t> blurred_;
    std::vector<double> weighed_;
};

// The rounds of the refinement: pixels, then palette, pixels and pairs
// again; each pixel tries its 16 nearest entries alone, its 8 nearest in a
// pair.
constexpr int palette_rounds = 6, paired_rounds = 4, last_pairs = 2;
constexpr std::size_t neighbours = 16, pair_neighbours = 8;
// A palette entry takes half its least-squares step: its neighbours in the
// picture move too, and the whole step would overshoot.
constexpr int palette_damping = 2;

// The dither for the eye, from Floyd and Steinberg's; with `adapt`, the
// palette entries move too (a shared palette stays as chosen) and are
// rounded to whole levels before the last passes.
std::vector<uint8_t> dither_for_eye(const picture& pic, palette& p, bool adapt) {
    std::vector<uint8_t> start = diffuse(pic, p);
    seen_dither d(pic, p, std::move(start));
    d.pixels(neighbours);
    for (int r = 0; adapt && r < palette_rounds; ++r) {
        d.palette_step(palette_damping);
        d.pixels(neighbours);
        if (r >= palette_rounds - paired_rounds) d.pairs(pair_neighbours);
    }
    if (adapt) {
        d.round_palette();
        d.pixels(neighbours);
    }
    for (int r = 0; r < last_pairs; ++r) d.pairs(pair_neighbours);
    d.pixels(neighbours);
    p = d.colours();
    return std::move(d.index());
}

// libimagequant's 256 colours for the picture, as it gives them.
palette quantized_256(const picture& pic, std::string& error) {
    detail::one_thread_for_libimagequant();
    std::vector<uint8_t> liq;  // libimagequant's own dithering, not used
    return detail::quantize_fs(pic, colors_256, liq, error, false);
}

indexed_picture failed(const std::string& why) {
    indexed_picture out;
    out.error = why;
    return out;
}

}  // namespace

indexed_picture prepare_256(const picture& pic) {
    if (const std::string bad = detail::check_256(pic); !bad.empty()) return failed(bad);
    indexed_picture out;
    palette p = quantized_256(pic, out.error);
    if (!out.error.empty()) return failed(out.error);
    out.indices = dither_for_eye(pic, p, true);
    out.palette = detail::padded(p, colors_256);
    return out;
}

std::vector<colour> choose_256(const picture& sample, std::string& error) {
    if (const std::string bad = detail::check_256(sample); !bad.empty()) return error = bad, palette{};
    palette p = quantized_256(sample, error);
    return error.empty() ? detail::padded(p, colors_256) : palette{};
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
