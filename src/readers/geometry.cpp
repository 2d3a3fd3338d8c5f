// STUB: replaced by the readers implementation.
#include "readers/readers.h"

namespace readers {
int16_t xsize, ysize, x_mag, x_mag3, x_pix, x_pixh, readsize, rgbsize, bit;
uint8_t* rgb; uint16_t* b_mag; uint8_t* fbuf; uint8_t* b_flg; uint8_t* b_flg_a; uint8_t* readbuf;
int16_t *eyr, *eyg, *eyb; uint32_t* sqr;
uint8_t p_r[256], p_g[256], p_b[256], pbuf[1024];
void reset() {}
void alloc() {}
void release(int16_t) {}
void bmp() {}
void icon() {}
void bmp_rgb1() {}
void bmp_rgb4() {}
void bmp_rgb8() {}
void bmp_rgb24() {}
void rle_rgb4() {}
void rle_rgb8() {}
void icon_rgb1() {}
void icon_rgb4() {}
void icon_rgb8() {}
}  // namespace readers
