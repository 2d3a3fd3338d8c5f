// The RLE4 and RLE8 decoders of compressed Windows bitmaps.
//
// The stream is a series of two-byte codes nn, mm, starting at the bottom
// line:
//   nn 1..255          encoded run of nn pixels: RLE8 all of index mm; RLE4
//                      the high and the low nibble of mm alternately, high
//                      first
//   0, 0               end of line: back to column 0, one line up
//   0, 1               end of bitmap
//   0, 2, dx, dy       delta: dx columns right, dy lines up
//   0, 3..255          absolute run of mm pixels, one index each: RLE8 one
//                      byte a pixel, RLE4 one nibble (high first); the data
//                      is padded to a whole number of 16-bit words
// The scratch file is filled with black first; pixels the stream never
// reaches stay black. A pixel at or past x_mag is dropped and ends its run;
// a pixel above the top line (y < 0) is dropped too, so that nothing ever
// lands outside its place in the scratch file. The end of the file ends the
// image quietly.
#include <algorithm>

#include "driver/driver.h"
#include "platform/platform.h"
#include "readers/messages.h"
#include "readers/readers.h"

namespace readers {
namespace {

struct rle_messages {
    const char* prefill;
    const char* run_even;  // encoded run, pixel write, even / odd pixel
    const char* run_odd;
    const char* delta;     // delta bytes read
    const char* abs_read;  // absolute-run data read
    const char* abs_even;  // absolute run, pixel write, even / odd pixel
    const char* abs_odd;
};
constexpr rle_messages rle4_messages = {msg::b15, msg::b17, msg::b16, msg::b18,
                                        msg::b19, msg::b21, msg::b20};
constexpr rle_messages rle8_messages = {msg::b22, msg::b23, msg::b23, msg::b24,
                                        msg::b25, msg::b26, msg::b26};

// The decoder's state while it reads a stream: the depth and its messages,
// and the position of the next pixel. y only ever goes up; every position
// above the top line is kept as -1, so neither coordinate can wrap however
// long the stream is.
int depth;                    // 4 or 8
const rle_messages* texts;
int32_t cur_x, cur_y;

void move_up(int lines) { cur_y = std::max<int32_t>(cur_y - lines, -1); }

// Palette index of pixel i of a run: of the code's mm for an encoded run,
// of the data bytes in pbuf for an absolute run.
uint8_t run_index(bool absolute, uint8_t mm, int i) {
    const uint8_t byte = absolute ? pbuf[depth == 4 ? i / 2 : i] : mm;
    if (depth == 8) return byte;
    return i % 2 ? byte & 0x0F : byte >> 4;  // high nibble first
}

// n pixels from the current position. x stops at x_mag, so it stays in
// 0..x_mag; nothing is written on a line above the top.
void put_run(bool absolute, uint8_t mm, int n) {
    if (cur_y < 0 || cur_x >= x_mag) return;
    const char* even_msg = absolute ? texts->abs_even : texts->run_even;
    const char* odd_msg = absolute ? texts->abs_odd : texts->run_odd;
    if (!platform::seek(driver::fd_rgb, int32_t{x_mag3} * cur_y + 3 * cur_x))
        driver::error(driver::level_all, even_msg);
    const int fit = std::min<int32_t>(n, x_mag - cur_x);  // the rest of the run is dropped
    uint8_t px[3 * 255];
    for (int i = 0; i < fit; ++i) {
        const uint8_t c = run_index(absolute, mm, i);
        px[3 * i] = p_r[c];
        px[3 * i + 1] = p_g[c];
        px[3 * i + 2] = p_b[c];
    }
    // Pixel by pixel: a failed write is told by the pixel that met it.
    const auto count = static_cast<std::size_t>(fit);
    const std::size_t written = platform::write_items(driver::fd_rgb, px, 3, count);
    if (written < count) driver::error(driver::level_all, written % 2 ? odd_msg : even_msg);
    cur_x += fit;
}

void read_data(int n, const char* fail_msg) {
    if (platform::read(driver::fd_s, pbuf, static_cast<std::size_t>(n)) <= 0)
        driver::error(driver::level_all, fail_msg);
}

void decode_rle(int bits, const rle_messages& m) {
    depth = bits;
    texts = &m;
    // Pre-fill: every row black, from the all-zero row buffer.
    if (!platform::seek(driver::fd_rgb, 0)) driver::error(driver::level_all, m.prefill);
    for (int y = 0; y < ysize; ++y)
        if (platform::write(driver::fd_rgb, rgb, static_cast<std::size_t>(x_mag3)) != x_mag3)
            driver::error(driver::level_all, m.prefill);
    if (!platform::flush(driver::fd_rgb)) driver::error(driver::level_all, m.prefill);

    cur_x = 0;
    cur_y = ysize - 1;
    for (;;) {
        // A code of which only the first byte arrives is obeyed with the
        // second byte that pbuf held before.
        if (platform::read(driver::fd_s, pbuf, 2) <= 0) break;
        const uint8_t nn = pbuf[0], mm = pbuf[1];
        if (nn != 0) {
            put_run(false, mm, nn);
        } else if (mm == 0) {  // end of line
            cur_x = 0;
            move_up(1);
            driver::progress(cur_y, ".");
        } else if (mm == 1) {  // end of bitmap
            break;
        } else if (mm == 2) {  // delta
            read_data(2, m.delta);
            cur_x = std::min<int32_t>(cur_x + pbuf[0], x_mag);
            move_up(pbuf[1]);
        } else {  // absolute run
            read_data(bits == 4 ? (mm + 3) / 4 * 2 : (mm + 1) & ~1, m.abs_read);
            put_run(true, mm, mm);
        }
    }
    if (!platform::flush(driver::fd_rgb)) driver::error(driver::level_all, m.run_even);
}

}  // namespace

void rle_rgb4() { decode_rle(4, rle4_messages); }
void rle_rgb8() { decode_rle(8, rle8_messages); }

}  // namespace readers
