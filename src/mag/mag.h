// MAG encoder (phase 3): the flag encoder and the MAG file writer. The flag
// array b_flg and the flag-A bit array b_flg_a are working buffers obtained
// by readers::alloc(); this module owns their content and the counters.
#pragma once

#include <cstdint>

namespace mag {

// As code_mag leaves them:
extern int32_t flg_i;    // number of flag bytes, ysize * x_pixh
extern int32_t pix_i;    // bytes in the pixel scratch file (2 per stored unit)
extern int32_t flg_a_i;  // flag-A bits, rounded up to a multiple of 16
extern int32_t flg_b_i;  // flag-B bytes, rounded up to a multiple of 2

void code_mag();
void write_mag();

}  // namespace mag
