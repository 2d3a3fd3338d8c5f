// The chooser's measure: how far a reduced picture, as a PC-98 shows it,
// lies from its source once the eye has mixed the dither. Both are blurred
// by a Gaussian of sigma 1 pixel in sRGB, taken to CIE Lab (D65) and
// compared by the CIE94 difference. Only + - * / and square roots are used,
// all in a fixed order, so the figures, and the palette chosen by them, are
// the same on every platform (the web page's WebAssembly too).
#include <algorithm>
#include <cmath>

#include "internal.h"

namespace autopalette::detail {

namespace {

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

float lab_f(float t) {
    const tables& tb = lookup();
    const float at = std::clamp(t, 0.0f, 1.0f) * cube_steps;
    const auto i = static_cast<std::size_t>(at);
    const float frac = at - static_cast<float>(i);
    return tb.f[i] + (tb.f[i + 1] - tb.f[i]) * frac;
}

// Blurred sRGB (3 floats a pixel, 0..255) to Lab in place.
void to_lab(std::vector<float>& px) {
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
        const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
        px[i] = 116.0f * fy - 16.0f;
        px[i + 1] = 500.0f * (fx - fy);
        px[i + 2] = 200.0f * (fy - fz);
    }
}

// A Gaussian of sigma 1, five taps, the picture's edge repeated.
constexpr float taps[5] = {0.05449f, 0.24420f, 0.40262f, 0.24420f, 0.05449f};

void blur(std::vector<float>& px, int width, int height) {
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<float> tmp(px.size());
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                float s = 0;
                for (int k = -2; k <= 2; ++k) {
                    const auto xx = static_cast<std::size_t>(
                        std::clamp(static_cast<long>(x) + k, 0L, static_cast<long>(w) - 1));
                    s += taps[k + 2] * px[3 * (w * y + xx) + c];
                }
                tmp[3 * (w * y + x) + c] = s;
            }
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                float s = 0;
                for (int k = -2; k <= 2; ++k) {
                    const auto yy = static_cast<std::size_t>(
                        std::clamp(static_cast<long>(y) + k, 0L, static_cast<long>(h) - 1));
                    s += taps[k + 2] * tmp[3 * (w * yy + x) + c];
                }
                px[3 * (w * y + x) + c] = s;
            }
}

}  // namespace

scorer::scorer(const picture& source) : width_(source.width), height_(source.height) {
    const std::size_t n = 3 * static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    lab_.assign(source.rgb, source.rgb + n);
    blur(lab_, width_, height_);
    to_lab(lab_);
}

double scorer::operator()(const std::vector<uint8_t>& indices, const palette& shown) const {
    std::vector<float> px(lab_.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c) px[3 * i + c] = shown[indices[i]][c];
    blur(px, width_, height_);
    to_lab(px);
    double sum = 0;
    for (std::size_t i = 0; i < px.size(); i += 3) {
        const float dl = lab_[i] - px[i];
        const float c1 = std::sqrt(lab_[i + 1] * lab_[i + 1] + lab_[i + 2] * lab_[i + 2]);
        const float c2 = std::sqrt(px[i + 1] * px[i + 1] + px[i + 2] * px[i + 2]);
        const float dc = c1 - c2;
        const float da = lab_[i + 1] - px[i + 1], db = lab_[i + 2] - px[i + 2];
        const float dh2 = std::max(0.0f, da * da + db * db - dc * dc);
        const float sc = 1 + 0.045f * c1, sh = 1 + 0.015f * c1;
        sum += std::sqrt(dl * dl + dc * dc / (sc * sc) + dh2 / (sh * sh));
    }
    return indices.empty() ? 0 : sum / static_cast<double>(indices.size());
}

}  // namespace autopalette::detail
