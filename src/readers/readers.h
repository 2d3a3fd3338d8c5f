// Source image readers (phase 1): the image geometry, the working buffers of
// the run, the source palette, and the bitmap and icon readers that decode
// the source into the RGB scratch file.
//
// The RGB scratch file holds no header: exactly ysize rows of x_mag3 bytes,
// row 0 the top line of the image, each pixel red, green, blue (already
// through the tone table). Columns xsize..x_mag-1 belong to no image pixel.
#pragma once

#include <cstdint>

namespace readers {

// ---- Geometry, set once by the header reader --------------------------------
extern int16_t xsize;     // image width in pixels
extern int16_t ysize;     // image height in lines
extern int16_t x_mag;     // working width: pixels per RGB scratch row
extern int16_t x_mag3;    // bytes per RGB scratch row, 3 * x_mag
extern int16_t x_pix;     // 16-bit pixel units per line of b_mag (even)
extern int16_t x_pixh;    // flag bytes per line of b_flg, x_pix / 2
extern int16_t readsize;  // bytes of one source row as stored (4-byte aligned)
extern int16_t rgbsize;   // bytes of the RGB row buffer
extern int16_t bit;       // bits per pixel of the source
extern uint16_t color;    // colour count of the selected icon

// ---- Working buffers, obtained zero-filled by alloc() in this order ---------
extern uint8_t* rgb;       // rgbsize: one decoded RGB row
extern uint16_t* b_mag;    // ysize * x_pix pixel units: the reduced image
extern uint8_t* fbuf;      // 2048: file copy buffer of the MAG writer
extern uint8_t* b_flg;     // ysize * x_pixh flag bytes
extern uint8_t* b_flg_a;   // flag-A bits
extern uint8_t* readbuf;   // readsize: one source row
extern int16_t* eyr;       // x_mag + 1: error lines of the reduction
extern int16_t* eyg;
extern int16_t* eyb;
extern uint32_t* sqr;      // 2048: table of squares
constexpr int fbuf_size = 2048;
constexpr int sqr_size = 2048;

// ---- Source palette ----------------------------------------------------------
extern uint8_t p_r[256], p_g[256], p_b[256];  // after the tone table
extern uint8_t pbuf[1024];                    // raw palette area; RLE input

// Clears the source palette, pbuf, the geometry and the buffer pointers
// (start of every run).
void reset();
// The geometry step: from xsize, ysize and bit (bitmaps) or color (icons),
// sets x_mag, x_mag3, x_pix, x_pixh, readsize and rgbsize. Icons take the
// bitmap rule for the working width (for widths that are multiples of 8 it
// equals the icon rule) and their row sizes from the colour count. An image
// whose values do not fit 16 bits ends the run (level 0).
void geometry_bmp();
void geometry_icon();
// Obtains the ten working buffers; a failed request ends the run through
// driver::error with its message and level.
void alloc();
// Releases the buffers that the cleanup level reaches (level 20: all ten),
// in the order in which alloc obtained them.
void release(int16_t level);

// Phase 1 entry points, chosen by the driver from the source name.
void bmp();
void icon();

// Row decoders, called by bmp() and icon().
void bmp_rgb1();
void bmp_rgb4();
void bmp_rgb8();
void bmp_rgb24();
void rle_rgb4();
void rle_rgb8();
void icon_rgb1();
void icon_rgb4();
void icon_rgb8();

}  // namespace readers
