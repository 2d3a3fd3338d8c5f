// Colour reduction (phase 2): the target palettes, the tone tables, the table
// of squares and the reductions to 16 or 8 colours with error diffusion.
//
// Pixel unit: an unsigned 16-bit value holding four neighbouring 4-bit
// palette indices; the pixel at column 4u + k sits in bits 15-4k .. 12-4k,
// so the leftmost pixel is the most significant nibble. b_mag holds x_pix
// units per line, line-major from the top line.
#pragma once

#include <cstdint>

namespace reduce {

// Working copies of the palettes and tone curves; reset() restores the
// built-in values, the palette file and the identity fill overwrite them.
extern int16_t mag16_r[16], mag16_g[16], mag16_b[16];
extern int16_t mag8_r[16], mag8_g[16], mag8_b[16];
extern int16_t gamma16[256], gamma8[256];

// Selectors: the tone curve and the target palette in use.
extern int16_t* gamma;
extern int16_t* mag_r;
extern int16_t* mag_g;
extern int16_t* mag_b;

void reset();           // built-in tables (start of every run)
void select_gamma();    // from driver::gamma_flg and driver::mag_color
void select_palette();  // from driver::mag_color

constexpr int unit_shift(int column) { return 12 - 4 * (column & 3); }

void make_sqr();
void data_mag16();
void data_mag8();

}  // namespace reduce
