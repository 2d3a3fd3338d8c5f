// The chooser's measure: how far a reduced picture, as a PC-98 shows it,
// lies from its source once the eye has mixed the dither. Both are blurred
// by a Gaussian of sigma 1 pixel in sRGB and taken to CIE Lab (D65); the
// figures are the mean CIEDE2000 difference and the SSIM of the lightness.
// To be quick they are taken on every second pixel of every second line
// (the blur has mixed each pixel's neighbours into it), the SSIM windows
// scaled to match; a first look takes every fourth.
//
// Only + - * / and square roots are used (the few functions CIEDE2000 needs
// are polynomials here, tables are built by Newton steps), all in a fixed
// order, so the figures, and the palette chosen by them, are the same on
// every platform, the web page's WebAssembly too.
#include <algorithm>
#include <cmath>

#include "internal.h"

namespace autopalette::detail {

namespace {

constexpr double pi = 3.14159265358979323846;

// x ** (1 / k) by Newton's method from 1, enough steps for any x in
// [1e-4, 4].
double root(double x, int k) {
    double y = 1;
    for (int i = 0; i < 60; ++i) {
        double p = 1;
        for (int j = 1; j < k; ++j) p *= y;
        y = ((k - 1) * y + x / p) / k;
    }
    return y;
}

// sRGB component (0..255, in steps of 1/16) to linear light.
constexpr int srgb_steps = 255 * 16 + 1;
// Lab's cube root over t = 0..1 in steps of 1/4096.
constexpr int cube_steps = 4096;

struct tables {
    std::vector<float> linear = std::vector<float>(srgb_steps);
    std::vector<float> f = std::vector<float>(cube_steps + 2);
    tables() {
        for (int i = 0; i < srgb_steps; ++i) {
            const double v = i / (16.0 * 255.0);
            // ((v + 0.055) / 1.055) ** 2.4 = a ** 2 * (a ** 2) ** (1 / 5)
            const double a = (v + 0.055) / 1.055;
            linear[static_cast<std::size_t>(i)] =
                static_cast<float>(v <= 0.04045 ? v / 12.92 : a * a * root(a * a, 5));
        }
        for (int i = 0; i <= cube_steps + 1; ++i) {
            const double t = static_cast<double>(i) / cube_steps;
            f[static_cast<std::size_t>(i)] = static_cast<float>(
                t > 216.0 / 24389.0 ? root(t, 3) : (24389.0 / 27.0 * t + 16.0) / 116.0);
        }
    }
};

const tables& lookup() {
    static const tables t;
    return t;
}

float lab_f(const tables& tb, float t) {
    const float at = std::clamp(t, 0.0f, 1.0f) * cube_steps;
    const auto i = static_cast<std::size_t>(at);
    const float frac = at - static_cast<float>(i);
    return tb.f[i] + (tb.f[i + 1] - tb.f[i]) * frac;
}

}  // namespace

// Blurred sRGB (3 floats a pixel, 0..255) to Lab in place.
void lab_in_place(std::vector<float>& px) {
    const tables& tb = lookup();
    for (std::size_t i = 0; i < px.size(); i += 3) {
        float lin[3];
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = std::clamp(px[i + c], 0.0f, 255.0f);
            lin[c] = tb.linear[static_cast<std::size_t>(v * 16.0f + 0.5f)];
        }
        const float x = (0.4124f * lin[0] + 0.3576f * lin[1] + 0.1805f * lin[2]) / 0.95047f;
        const float y = 0.2126f * lin[0] + 0.7152f * lin[1] + 0.0722f * lin[2];
        const float z = (0.0193f * lin[0] + 0.1192f * lin[1] + 0.9505f * lin[2]) / 1.08883f;
        const float fx = lab_f(tb, x), fy = lab_f(tb, y), fz = lab_f(tb, z);
        px[i] = 116.0f * fy - 16.0f;
        px[i + 1] = 500.0f * (fx - fy);
        px[i + 2] = 200.0f * (fy - fz);
    }
}

namespace {

// A Gaussian of sigma 1 cut where it falls below a fifth of its peak, as
// libvips' gaussblur makes it: three taps, e ** -0.5 : 1 : e ** -0.5.
constexpr float taps[3] = {0.27406862f, 0.45186276f, 0.27406862f};

// The picture blurred, on every second pixel of every second line (the
// edge repeated). `line(y, out)` gives line y of the full picture as 3
// floats a pixel. Across on the sampled columns of the three lines around a
// sampled line, then down; the lines across are kept for the next sampled
// line, so memory is a few lines.
template <class Line>
std::vector<float> blurred_samples(int width, int height, long step, Line line) {
    const auto w = static_cast<long>(width), h = static_cast<long>(height);
    const long sw = (w + step - 1) / step, sh = (h + step - 1) / step;
    std::vector<float> full(static_cast<std::size_t>(3 * w));
    struct kept {
        long y = -1;
        std::vector<float> v;
    };
    kept lines[3];
    for (kept& k : lines) k.v.resize(static_cast<std::size_t>(3 * sw));
    std::size_t oldest = 0;
    auto across = [&](long y) -> const float* {
        for (const kept& k : lines)
            if (k.y == y) return k.v.data();
        kept& k = lines[oldest];
        oldest = (oldest + 1) % 3;
        line(y, full.data());
        for (long sx = 0; sx < sw; ++sx) {
            const long x = step * sx, l = std::max(x - 1, 0L), r = std::min(x + 1, w - 1);
            for (long c = 0; c < 3; ++c)
                k.v[static_cast<std::size_t>(3 * sx + c)] = taps[0] * full[static_cast<std::size_t>(3 * l + c)] +
                                                            taps[1] * full[static_cast<std::size_t>(3 * x + c)] +
                                                            taps[2] * full[static_cast<std::size_t>(3 * r + c)];
        }
        k.y = y;
        return k.v.data();
    };
    std::vector<float> out(static_cast<std::size_t>(3 * sw * sh));
    for (long sy = 0; sy < sh; ++sy) {
        const long y = step * sy;
        const float* a = across(std::max(y - 1, 0L));
        const float* b = across(y);
        const float* e = across(std::min(y + 1, h - 1));
        float* o = &out[static_cast<std::size_t>(3 * sw * sy)];
        for (long i = 0; i < 3 * sw; ++i) o[i] = taps[0] * a[i] + taps[1] * b[i] + taps[2] * e[i];
    }
    return out;
}

// The SSIM windows: a Gaussian of sigma 1.5 pixels, 0.75 on the samples,
// cut the same way.
constexpr float window[3] = {0.22562f, 0.54876f, 0.22562f};

// One band of sw x sh samples blurred by the window, the edge repeated.
std::vector<float> windowed(const std::vector<float>& v, long sw, long sh) {
    std::vector<float> tmp(v.size()), out(v.size());
    for (long y = 0; y < sh; ++y)
        for (long x = 0; x < sw; ++x) {
            float s = 0;
            for (long k = -1; k <= 1; ++k) s += window[k + 1] * v[static_cast<std::size_t>(sw * y + std::clamp(x + k, 0L, sw - 1))];
            tmp[static_cast<std::size_t>(sw * y + x)] = s;
        }
    for (long y = 0; y < sh; ++y)
        for (long x = 0; x < sw; ++x) {
            float s = 0;
            for (long k = -1; k <= 1; ++k) s += window[k + 1] * tmp[static_cast<std::size_t>(sw * std::clamp(y + k, 0L, sh - 1) + x)];
            out[static_cast<std::size_t>(sw * y + x)] = s;
        }
    return out;
}

}  // namespace

double cos_deg(double d) {
    // To [-180, 180], then to [0, 90] with the sign.
    d -= 360.0 * std::floor((d + 180.0) / 360.0);
    double sign = 1;
    if (d < 0) d = -d;
    if (d > 90) d = 180 - d, sign = -1;
    const double x = d * (pi / 180), x2 = x * x;
    return sign * (1 + x2 * (-1.0 / 2 + x2 * (1.0 / 24 + x2 * (-1.0 / 720 + x2 * (1.0 / 40320 + x2 * (-1.0 / 3628800))))));
}
double sin_deg(double d) { return cos_deg(d - 90); }

// atan2 in degrees, 0 to 360.
double atan2_deg(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (ax == 0 && ay == 0) return 0;
    const double a = std::min(ax, ay) / std::max(ax, ay), s = a * a;
    double r = a * (0.99997726 + s * (-0.33262347 + s * (0.19354346 + s * (-0.11643287 + s * (0.05265332 + s * -0.01172120)))));
    if (ay > ax) r = pi / 2 - r;
    if (x < 0) r = pi - r;
    if (y < 0) r = 2 * pi - r;
    return r * (180 / pi);
}

// e ** -u for u >= 0.
double exp_neg(double u) {
    if (u > 40) return 0;
    const double v = u / 64;
    double e = 1 + v * (-1 + v * (1.0 / 2 + v * (-1.0 / 6 + v * (1.0 / 24 + v * (-1.0 / 120 + v * (1.0 / 720))))));
    for (int i = 0; i < 6; ++i) e *= e;
    return e;
}

double pow7(double x) {
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
}

double ciede2000(const float* p, const float* q) {
    const double l1 = p[0], a1 = p[1], b1 = p[2], l2 = q[0], a2 = q[1], b2 = q[2];
    const double c7 = pow7((std::sqrt(a1 * a1 + b1 * b1) + std::sqrt(a2 * a2 + b2 * b2)) / 2);
    const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + 6103515625.0)));
    const double a1p = (1 + g) * a1, a2p = (1 + g) * a2;
    const double c1 = std::sqrt(a1p * a1p + b1 * b1), c2 = std::sqrt(a2p * a2p + b2 * b2);
    const double h1 = atan2_deg(b1, a1p), h2 = atan2_deg(b2, a2p);
    double dh = 0, hbar = h1 + h2;
    if (c1 * c2 != 0) {
        // Hues exactly opposite count as 180 apart, not a rounding more.
        constexpr double opposite = 180 + 1e-9;
        dh = h2 - h1;
        if (dh > opposite) dh -= 360;
        if (dh < -opposite) dh += 360;
        if (std::fabs(h1 - h2) <= opposite) hbar = (h1 + h2) / 2;
        else hbar = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double dl = l2 - l1, dc = c2 - c1;
    const double dhh = 2 * std::sqrt(c1 * c2) * sin_deg(dh / 2);
    const double lbar = (l1 + l2) / 2, cbar = (c1 + c2) / 2;
    const double t = 1 - 0.17 * cos_deg(hbar - 30) + 0.24 * cos_deg(2 * hbar) + 0.32 * cos_deg(3 * hbar + 6) -
                     0.20 * cos_deg(4 * hbar - 63);
    const double u = (hbar - 275) / 25;
    const double theta = 30 * exp_neg(u * u);
    const double cb7 = pow7(cbar);
    const double rc = 2 * std::sqrt(cb7 / (cb7 + 6103515625.0));
    const double l50 = (lbar - 50) * (lbar - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50), sc = 1 + 0.045 * cbar, sh = 1 + 0.015 * cbar * t;
    const double rt = -sin_deg(2 * theta) * rc;
    const double x = dl / sl, y = dc / sc, z = dhh / sh;
    return std::sqrt(std::max(0.0, x * x + y * y + z * z + rt * y * z));
}

scorer::scorer(const picture& source, long step)
    : width_(source.width), height_(source.height), step_(step), samples_w_((source.width + step - 1) / step),
      samples_h_((source.height + step - 1) / step) {
    const auto w = static_cast<long>(width_);
    lab_ = blurred_samples(width_, height_, step_, [&](long y, float* out) {
        const uint8_t* in = source.rgb + 3 * w * y;
        for (long i = 0; i < 3 * w; ++i) out[i] = in[i];
    });
    lab_in_place(lab_);
    const std::size_t n = lab_.size() / 3;
    std::vector<float> l(n), l2(n);
    for (std::size_t i = 0; i < n; ++i) l[i] = lab_[3 * i], l2[i] = l[i] * l[i];
    mean_ = windowed(l, samples_w_, samples_h_);
    square_ = windowed(l2, samples_w_, samples_h_);
}

score scorer::operator()(const std::vector<uint8_t>& indices, const palette& shown) const {
    const auto w = static_cast<long>(width_);
    float colours[16][3];
    for (std::size_t j = 0; j < 16; ++j)
        for (std::size_t c = 0; c < 3; ++c) colours[j][c] = shown[j % shown.size()][c];
    std::vector<float> px = blurred_samples(width_, height_, step_, [&](long y, float* out) {
        const uint8_t* in = indices.data() + w * y;
        for (long x = 0; x < w; ++x) {
            const float* c = colours[in[x] & 15];
            out[3 * x] = c[0], out[3 * x + 1] = c[1], out[3 * x + 2] = c[2];
        }
    });
    lab_in_place(px);
    const std::size_t n = px.size() / 3;
    score s;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += ciede2000(&lab_[3 * i], &px[3 * i]);
    s.delta_e = sum / static_cast<double>(n);
    // SSIM of the lightness, its constants for L* of 0..100.
    std::vector<float> l(n), l2(n), lx(n);
    for (std::size_t i = 0; i < n; ++i) l[i] = px[3 * i], l2[i] = l[i] * l[i], lx[i] = l[i] * lab_[3 * i];
    const std::vector<float> my = windowed(l, samples_w_, samples_h_), yy = windowed(l2, samples_w_, samples_h_),
                             xy = windowed(lx, samples_w_, samples_h_);
    constexpr double c1 = 1.0, c2 = 9.0;
    double ssim = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double mx = mean_[i], m = my[i];
        const double vx = square_[i] - mx * mx, vy = yy[i] - m * m, cxy = xy[i] - mx * m;
        ssim += (2 * mx * m + c1) * (2 * cxy + c2) / ((mx * mx + m * m + c1) * (vx + vy + c2));
    }
    s.ssim = ssim / static_cast<double>(n);
    return s;
}

}  // namespace autopalette::detail
