// The uncompressed row decoders of bitmaps and icons.
//
// Source rows are stored bottom line first, each padded to a multiple of 4
// bytes. 1, 4 and 8 bits per pixel hold palette indexes, the leftmost pixel
// in the most significant bits of a byte; 24 bits hold blue, green, red.
// Each row is read with one call, expanded into `rgb`, and written with one
// call to its place in the RGB scratch file, so the file ends up holding the
// lines top to bottom. A row that the file delivers only in part keeps the
// bytes of the row before it in the rest of `readbuf`.
#include <cstring>

#include "driver/driver.h"
#include "platform/clones.h"
#include "platform/platform.h"
#include "readers/messages.h"
#include "readers/readers.h"
#include "reduce/reduce.h"

namespace readers {
namespace {

// Every pixel of the padded row, palette colours (1, 4 or 8 bits). The
// columns past xsize take the colours of the row's alignment bits.
void expand_indexed(int bits) {
    const int per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    uint8_t* out = rgb;
    for (int i = 0; i < readsize; ++i) {
        const unsigned byte = readbuf[i];
        for (int k = per_byte - 1; k >= 0; --k) {
            const unsigned c = (byte >> (k * bits)) & mask;
            *out++ = p_r[c];
            *out++ = p_g[c];
            *out++ = p_b[c];
        }
    }
}

// The tone table as bytes, for the 24-bit rows; whether it is the identity.
uint8_t tone[256];
bool tone_identity;

void make_tone() {
    tone_identity = true;
    for (int i = 0; i < 256; ++i) {
        tone[i] = static_cast<uint8_t>(reduce::gamma[i]);
        tone_identity = tone_identity && tone[i] == i;
    }
}

// The first xsize pixels of a 24-bit row through the tone table; the columns
// past xsize keep the zeros that `rgb` was obtained with. Without the tone
// curve it is only the swap of blue and red: five pixels at a time by one
// byte shuffle of 16 bytes, whose last byte the next five overwrite (so the
// shuffled stores stay 16 bytes short of the row's end), the rest one by one.
TULVE_CLONES void expand_24() {
    using bytes16 = uint8_t __attribute__((vector_size(16)));
    const uint8_t* s = readbuf;
    uint8_t* d = rgb;
    const int n = xsize;
    if (tone_identity) {
        int x = 0;
        for (; 3 * x + 16 <= 3 * n; x += 5) {
            bytes16 v;
            std::memcpy(&v, s + 3 * x, sizeof v);
            v = __builtin_shufflevector(v, v, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
            std::memcpy(d + 3 * x, &v, sizeof v);
        }
        for (; x < n; ++x) {
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
        return;
    }
    for (int x = 0; x < n; ++x) {
        d[3 * x] = tone[s[3 * x + 2]];
        d[3 * x + 1] = tone[s[3 * x + 1]];
        d[3 * x + 2] = tone[s[3 * x]];
    }
}

// The rows collect in the scratch file's buffer, two or more to a transfer,
// and go to the file before every progress mark and before a failed read is
// reported: a full disk still ends the run with the write message, shown
// after the same marks as when every row went to the file at once.
void decode_rows(int bits, const char* read_msg, const char* write_msg) {
    if (bits == 24) make_tone();
    int32_t y_ofs = int32_t{x_mag3} * (ysize - 1);
    for (int16_t y = static_cast<int16_t>(ysize - 1); y >= 0; --y) {
        if (driver::has_mark(y) && !platform::flush(driver::fd_rgb)) driver::error(driver::level_all, write_msg);
        driver::progress(y, ".");
        if (platform::read(driver::fd_s, readbuf, static_cast<std::size_t>(readsize)) <= 0) {
            if (!platform::flush(driver::fd_rgb)) driver::error(driver::level_all, write_msg);
            driver::error(driver::level_all, read_msg);
        }
        if (bits == 24)
            expand_24();
        else
            expand_indexed(bits);
        if (!platform::seek(driver::fd_rgb, y_ofs) ||
            platform::write(driver::fd_rgb, rgb, static_cast<std::size_t>(x_mag3)) != x_mag3)
            driver::error(driver::level_all, write_msg);
        y_ofs -= x_mag3;
    }
    if (!platform::flush(driver::fd_rgb)) driver::error(driver::level_all, write_msg);
}

}  // namespace

void bmp_rgb1() { decode_rows(1, msg::b7, msg::b8); }
void bmp_rgb4() { decode_rows(4, msg::b9, msg::b10); }
void bmp_rgb8() { decode_rows(8, msg::b11, msg::b12); }
void bmp_rgb24() { decode_rows(24, msg::b13, msg::b14); }

void icon_rgb1() { decode_rows(1, msg::i6, msg::i7); }
void icon_rgb4() { decode_rows(4, msg::i8, msg::i9); }
void icon_rgb8() { decode_rows(8, msg::i10, msg::i11); }

}  // namespace readers
