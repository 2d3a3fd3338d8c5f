// STUB: replaced by the reduction implementation.
#include "reduce/reduce.h"

namespace reduce {
int16_t mag16_r[16], mag16_g[16], mag16_b[16], mag8_r[16], mag8_g[16], mag8_b[16];
int16_t gamma16[256], gamma8[256];
int16_t *gamma = gamma16, *mag_r = mag16_r, *mag_g = mag16_g, *mag_b = mag16_b;
void reset() {}
void select_gamma() {}
void select_palette() {}
void make_sqr() {}
void data_mag16() {}
void data_mag8() {}
}  // namespace reduce
