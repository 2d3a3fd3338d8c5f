// The chooser's parts, shared by its files; not part of the library's API.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "autopalette.h"

namespace autopalette::detail {

using palette = std::vector<colour>;

// tulve's fixed palettes as it reduces against them and stores them.
palette fixed_palette(int colors);
// Each component moved to the nearest multiple of 17.
palette on_grid(palette p);
// `p` padded to `colors` entries with its first colour (cut there if
// longer), which changes no reduction: the lowest index wins among equal
// colours.
palette padded(palette p, int colors);

// libimagequant. A palette of at most `colors` entries on the grid for the
// pictures, with the `fixed` colours among them; empty on failure, with
// `error` set.
palette quantize(const std::vector<picture>& pictures, int colors, const palette& fixed,
                 std::string& error);
// quantize's histogram of several pictures, one picture added at a time;
// a single picture is quantized on its own, as quantize does it.
class histogram {
public:
    // `grid` false: the components as libimagequant gives them (8 bits,
    // for the 256-colour mode).
    explicit histogram(int colors, bool grid = true);
    ~histogram();
    histogram(const histogram&) = delete;
    histogram& operator=(const histogram&) = delete;
    void add(const picture& pic, std::string& error);
    palette quantize(std::string& error);

private:
    struct state;
    std::unique_ptr<state> state_;
};

// libimagequant's palette for one picture and its dithering onto it, as one
// result: remapping refines the palette, and the dither uses what the
// quantization learnt of the picture.
// `grid` false: the components as libimagequant gives them.
palette quantize_fs(const picture& pic, int colors, std::vector<uint8_t>& index, std::string& error,
                    bool grid = true);
// libimagequant's dithering of the picture onto exactly `p` (no entry
// changed): one index a pixel into `p`, top line first.
std::vector<uint8_t> remap_fs(const picture& pic, const palette& p, std::string& error);

// tulve's error diffusion, as tulve does it: nearest of the first `entries`
// colours of `p` by the sum of squares, lowest index on ties, half the error
// to the right, a quarter below and below left, halvings rounded down, the
// working value clamped to -769..1023.
std::vector<uint8_t> diffuse(const picture& pic, const palette& p, int entries);

// The dither that models the eye (eye.cpp): `start` (indices into `shown`,
// the colours as displayed) improved until the blurred result comes no
// closer to the blurred source, or for `max_eye_passes` passes.
inline constexpr int max_eye_passes = 8;
// With `fit`, the colours of `shown` are moved on the 4096 grid between
// passes, to where they serve the picture best, and then some entries are
// tried at another colour altogether, and others a grid step away, each
// kept when that pays.
std::vector<uint8_t> eye_dither(const picture& pic, palette& shown, std::vector<uint8_t> start, int threads,
                                bool fit);

// sRGB (3 floats a pixel, 0..255) to CIE Lab (D65) in place; CIEDE2000
// between two Lab colours. Both with + - * / and square roots alone.
void lab_in_place(std::vector<float>& px);
double ciede2000(const float* p, const float* q);
// The functions CIEDE2000 needs, in degrees, as polynomials: cos, sin,
// atan2 (0 to 360), e ** -u for u >= 0, and x ** 7.
double cos_deg(double d);
double sin_deg(double d);
double atan2_deg(double y, double x);
double exp_neg(double u);
double pow7(double x);

// libimagequant's loops run in the calling thread alone: its results then
// depend on nothing but the pixels (conversions run side by side as
// processes, and the page has one thread).
void one_thread_for_libimagequant();

// What a picture must be for the 256-colour mode (colours256.cpp): an error
// text, or empty.
std::string check_256(const picture& p);

// The measure used to choose (score.cpp): both pictures blurred as the eye
// mixes a dither, the mean CIEDE2000 difference and the SSIM of the
// lightness.
struct score {
    double delta_e = 0, ssim = 0;
};

// libimagequant's dithering is taken at once, for a picture beyond the
// eye's dither, where a first look finds it this close to the source:
// tulve's fixed palette, a few distant colours, comes closer only to
// pictures made of those colours, which libimagequant's palette holds as
// well. (Most photographs end here; it saves the reductions of the other
// candidates.) Elsewhere (hue-rich pictures, flat colours, dark ones) every
// candidate is tried.
inline constexpr double fs_good_delta_e = 2.5, fs_good_ssim = 0.95;
bool good_at_first_look(const score& s);

// What a choice weighs, the lower the better: the mean difference and the
// SSIM lost, a point of SSIM weighing 8. libimagequant's dithering keeps a
// photograph's structure (SSIM) where tulve's error diffusion, with a
// palette of close colours, leaves contours and noise; tulve's wins on
// hue-rich pictures, where libimagequant's palette cannot reach the far
// colours.
inline constexpr double ssim_weight = 8.0;
inline double merit(const score& s) { return s.delta_e + ssim_weight * (1 - s.ssim); }

class scorer {
public:
    // The figures on every `step`-th pixel of every `step`-th line: 2 for
    // the choice, 4 for a first look (the SSIM windows are those of 2).
    explicit scorer(const picture& source, long step = 2);
    // The picture of `indices` into `shown` (the colours as displayed)
    // against the source.
    score operator()(const std::vector<uint8_t>& indices, const palette& shown) const;

private:
    int width_, height_;
    long step_, samples_w_, samples_h_;
    std::vector<float> lab_;             // the blurred source's samples, 3 floats each
    std::vector<float> mean_, square_;   // its lightness and squared lightness, windowed
};

}  // namespace autopalette::detail
