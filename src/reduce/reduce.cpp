// Phase 2: reduction of the RGB scratch file to 16 or 8 palette colours with
// error diffusion, into the pixel-unit array b_mag.
//
// Each pixel's working value is its colour plus the error carried from the
// left neighbour and from the two pixels above (above and above-right),
// clamped, and the nearest palette entry by squared RGB distance is taken.
// The error e (working value minus the chosen colour) sends e/2 to the right
// and e/4 to the pixels below and below-left, both halvings rounding toward
// minus infinity. Shares that would leave the image are dropped.
#include "driver/driver.h"
#include "readers/readers.h"
#include "reduce/messages.h"
#include "reduce/reduce.h"

namespace reduce {
namespace {

// Working values carry a bias of 1024 so that a difference with a palette
// component indexes the table of squares directly.
constexpr int bias = 1024;
constexpr int lowest = 255;    // unbiased -769
constexpr int highest = 2047;  // unbiased 1023

// Halving that rounds toward minus infinity for every sign (an arithmetic
// shift), without relying on how >> treats negative values.
constexpr int half(int v) { return v >= 0 ? v >> 1 : ~(~v >> 1); }

constexpr int clamp(int v) { return v < lowest ? lowest : (v > highest ? highest : v); }

// The reduction; the two colour modes differ only in how many palette
// entries, from 0, the search looks at.
void data_mag(int entries) {
    using namespace readers;

    // The palette in use, fixed for the run.
    int pr[16], pg[16], pb[16];
    for (int j = 0; j < entries; ++j) {
        pr[j] = mag_r[j];
        pg[j] = mag_g[j];
        pb[j] = mag_b[j];
    }
    const uint32_t* sq = sqr;

    platform::seek(driver::fd_rgb, 0);
    int32_t y_o_mag = 0;
    for (int y = 0; y < ysize; ++y) {
        driver::progress(y, "o");
        int exr = 0, exg = 0, exb = 0;
        if (platform::read(driver::fd_rgb, rgb, static_cast<std::size_t>(x_mag3)) <= 0)
            driver::error(20, msg::phase2_read);

        const uint8_t* px = rgb;
        uint16_t* units = b_mag + y_o_mag;
        for (int32_t p = 0; p < xsize; ++p, px += 3) {
            // eyr[p] and eyr[p + 1] still hold the shares of the line above.
            const int nr = clamp(px[0] + exr + eyr[p] + eyr[p + 1] + bias);
            const int ng = clamp(px[1] + exg + eyg[p] + eyg[p + 1] + bias);
            const int nb = clamp(px[2] + exb + eyb[p] + eyb[p + 1] + bias);

            // Nearest entry; on equal distances the lower index stays.
            int32_t near_v = 2147483647;
            int near_i = 0;
            for (int j = 0; j < entries; ++j) {
                const int32_t def =
                    static_cast<int32_t>(sq[nr - pr[j]] + sq[ng - pg[j]] + sq[nb - pb[j]]);
                if (def < near_v) {
                    near_v = def;
                    near_i = j;
                }
            }

            exr = half(nr - bias - pr[near_i]);
            exg = half(ng - bias - pg[near_i]);
            exb = half(nb - bias - pb[near_i]);
            eyr[p] = static_cast<int16_t>(half(exr));
            eyg[p] = static_cast<int16_t>(half(exg));
            eyb[p] = static_cast<int16_t>(half(exb));

            units[p >> 2] |= static_cast<uint16_t>(near_i << unit_shift(static_cast<int>(p)));
        }
        y_o_mag += x_pix;
    }
}

}  // namespace

// sqr[k] = (k - 1024)^2: the square of a difference d in -1024..1023 is
// sqr[d + 1024].
void make_sqr() {
    for (uint32_t i = 0; i < 1024; ++i) {
        readers::sqr[1024 - i] = i * i;
        readers::sqr[1024 + i] = i * i;
    }
    readers::sqr[0] = 1048576;
}

void data_mag16() { data_mag(16); }
void data_mag8() { data_mag(8); }

}  // namespace reduce
