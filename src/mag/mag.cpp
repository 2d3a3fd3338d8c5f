// STUB: replaced by the MAG encoder implementation.
#include "mag/mag.h"

namespace mag {
int32_t flg_i, pix_i, flg_a_i, flg_b_i;
void code_mag() {}
void write_mag() {}
}  // namespace mag
