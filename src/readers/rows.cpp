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

// The first xsize pixels of a 24-bit row through the tone table, into `d`;
// the columns past xsize keep the zeros that `rgb` was obtained with. Without the tone
// curve it is only the swap of blue and red: five pixels at a time by one
// byte shuffle of 16 bytes, whose last byte the next five overwrite (so the
// shuffled stores stay 16 bytes short of the row's end), the rest one by one.
TULVE_CLONES void expand_24(uint8_t* d) {
    using bytes16 = uint8_t __attribute__((vector_size(16)));
    const uint8_t* s = readbuf;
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

// Rows of 24 bits are expanded side by side, in file order, into a staging
// area and go to the scratch file in transfers of up to 1 MiB: on a disk
// file system large transfers cost the kernel about half as much as rows
// one by one. The area is the start of the pixel-unit array, which phase 2
// fills only later: its pages are touched then anyway, so the peak memory
// stays as it is, and it is cleared again when phase 1 ends. Other depths
// (and pictures too small for the area to hold two rows) write each row
// from `rgb`.
constexpr int32_t stage_bytes = 1 << 20;

struct staging {
    uint8_t* area = nullptr;
    int rows = 0;     // rows the area holds
    int pending = 0;  // rows expanded and not yet written: the last ones
    int16_t low = 0;  // the top line of the pending rows

    // The place of the next row: rows go in from the bottom line up, so
    // from the end of the area towards its start.
    uint8_t* next() const { return area + static_cast<std::ptrdiff_t>(rows - 1 - pending) * x_mag3; }
    bool put() {
        if (pending == 0) return true;
        const std::size_t n = static_cast<std::size_t>(pending) * static_cast<std::size_t>(x_mag3);
        const uint8_t* from = area + static_cast<std::ptrdiff_t>(rows - pending) * x_mag3;
        pending = 0;
        return platform::seek(driver::fd_rgb, int32_t{x_mag3} * low) &&
               platform::write(driver::fd_rgb, from, n) == static_cast<long>(n);
    }
};

staging stage_for(int bits) {
    staging st;
    const int32_t room = int32_t{ysize} * x_pix * 2;  // bytes of b_mag
    const int32_t bytes = room < stage_bytes ? room : stage_bytes;
    if (bits == 24 && bytes / x_mag3 >= 2) {
        st.area = reinterpret_cast<uint8_t*>(b_mag);
        st.rows = bytes / x_mag3;
    }
    return st;
}

// The rows collect, in the staging area or in the scratch file's buffer, and
// go to the file before every progress mark and before a failed read is
// reported: a full disk still ends the run with the write message, shown
// after the same marks as when every row went to the file at once.
void decode_rows(int bits, const char* read_msg, const char* write_msg) {
    if (bits == 24) make_tone();
    staging st = stage_for(bits);
    const auto settle = [&] {
        if (!st.put() || !platform::flush(driver::fd_rgb)) driver::error(driver::level_all, write_msg);
    };
    int32_t y_ofs = int32_t{x_mag3} * (ysize - 1);
    for (int16_t y = static_cast<int16_t>(ysize - 1); y >= 0; --y) {
        if (driver::has_mark(y)) settle();
        driver::progress(y, ".");
        if (platform::read(driver::fd_s, readbuf, static_cast<std::size_t>(readsize)) <= 0) {
            settle();
            driver::error(driver::level_all, read_msg);
        }
        if (st.area) {
            expand_24(st.next());
            ++st.pending;
            st.low = y;
            if (st.pending == st.rows && !st.put()) driver::error(driver::level_all, write_msg);
        } else {
            if (bits == 24)
                expand_24(rgb);
            else
                expand_indexed(bits);
            if (!platform::seek(driver::fd_rgb, y_ofs) ||
                platform::write(driver::fd_rgb, rgb, static_cast<std::size_t>(x_mag3)) != x_mag3)
                driver::error(driver::level_all, write_msg);
        }
        y_ofs -= x_mag3;
    }
    settle();
    if (st.area) std::memset(st.area, 0, static_cast<std::size_t>(st.rows) * static_cast<std::size_t>(x_mag3));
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
