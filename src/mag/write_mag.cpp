// Phase 3, second half: the MAG file, written front to back in one pass.
//
// The MAG file ("MAKI02" format), as this program writes it; H is the
// position of the MAG header, right behind the end byte of the comment.
//
//   0       8   signature "MAKI02  "
//   8       4   machine code (MACHINE)
//   12      1   space
//   13      17  user name (USER), padded with spaces
//   30      C   comment: " " without memo, else two spaces and the memo text
//               or "Coded by TULVE v" and the version and a space (the
//               default comment); no terminator
//   30+C    1   end byte 0x1A
//   H       32  MAG header (its fields below, namespace `header`)
//   H+32    48  palette: 16 entries of green, red, blue; a non-zero level
//               carries its low four bits set (128 -> 0x8F)
//   H+80    A   flag A: one bit per flag byte, most significant bit first;
//               set when the flag byte is not zero
//   ...     B   flag B: the non-zero flag bytes in order (even size: an odd
//               count is followed by a pad byte 0)
//   ...     P   pixel data: the units of flag 0, high byte first
//
// A line is encoded in units of four pixels, two bytes; a flag byte holds
// the flags of two units, the left one in the high nibble, so a line always
// covers a multiple of 8 pixels (x end + 1 rounded up). The flag bytes of
// each line are stored combined by exclusive or with those of the line
// above. A flag 1-15 copies the unit at that reference position (the table
// of positions, units to the left and lines up, is in code_mag.cpp).
#include <cstring>

#include "driver/driver.h"
#include "driver/version.h"
#include "mag/mag.h"
#include "mag/messages.h"
#include "readers/readers.h"
#include "reduce/reduce.h"

namespace mag {
namespace {

// The MAG header: 32 bytes at H, little-endian, offsets counted from H. The
// fields this program leaves 0 are the top byte (0), the machine code (1),
// the machine flags (2), x start (4, 16 bits) and y start (6, 16 bits).
namespace header {
constexpr int size = 32;
constexpr int screen_mode = 3;     // 8 bits: 0 16 colours, 2 8 colours
constexpr int x_end = 8;           // 16 bits: x_mag - 1
constexpr int y_end = 10;          // 16 bits: ysize - 1
constexpr int flag_a_offset = 12;  // 32 bits, from H
constexpr int flag_b_offset = 16;  // 32 bits, from H
constexpr int flag_b_size = 20;    // 32 bits
constexpr int pixel_offset = 24;   // 32 bits, from H
constexpr int pixel_size = 28;     // 32 bits
}  // namespace header

constexpr int palette_size = 48;
constexpr int32_t flag_a_piece = 16384;  // largest write of flag A
constexpr const char signature[] = "MAKI02  ";
constexpr const char default_comment[] = "Coded by TULVE v" TULVE_VERSION " ";

// Writes n bytes to the MAG file; anything short ends the run with `msg`.
// Each step goes to the file at once, so that a failure is reported by the
// step that hit it and not by a later one that found the buffer full.
void put(const void* p, std::size_t n, const char* msg) {
    if (platform::write(driver::fd_d, p, n) != static_cast<long>(n) ||
        !platform::flush(driver::fd_d))
        driver::error(driver::level_all, msg);
}

// A full piece of a body: the full pieces of one body share their message,
// so they may wait in the buffer together; `settle` pushes them to the file
// before anything with another message is tried, the last piece included.
void put_piece(const void* p, std::size_t n, const char* msg) {
    if (platform::write(driver::fd_d, p, n) != static_cast<long>(n)) driver::error(driver::level_all, msg);
}

void settle(const char* msg) {
    if (!platform::flush(driver::fd_d)) driver::error(driver::level_all, msg);
}

void put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
}

uint8_t palette_level(int16_t v) {
    const auto b = static_cast<uint8_t>(v);
    return b == 0 ? 0 : static_cast<uint8_t>(b | 0x0F);
}

struct copy_messages {
    const char *read_piece, *write_piece, *read_last, *write_last;
};

// Copies a scratch file to the MAG file through fbuf: `count` counts down
// the bytes still to copy, full pieces first. The last piece may find the
// file one byte short (the flag-B pad); the bytes not delivered are zeros.
void copy_scratch(platform::handle from, int32_t& count, const copy_messages& m) {
    using readers::fbuf;
    if (!platform::seek(from, 0))
        driver::error(driver::level_all, count > readers::fbuf_size ? m.read_piece : m.read_last);
    while (count > readers::fbuf_size) {
        long got = platform::read(from, fbuf, readers::fbuf_size);
        if (got <= 0) {
            settle(m.write_piece);  // an earlier piece that failed comes first
            driver::error(driver::level_all, m.read_piece);
        }
        if (got < readers::fbuf_size)
            std::memset(fbuf + got, 0, static_cast<std::size_t>(readers::fbuf_size - got));
        put_piece(fbuf, readers::fbuf_size, m.write_piece);
        count -= readers::fbuf_size;
    }
    settle(m.write_piece);
    if (count != 0) {
        long got = platform::read(from, fbuf, static_cast<std::size_t>(count));
        if (got <= 0) driver::error(driver::level_all, m.read_last);
        if (got < count) std::memset(fbuf + got, 0, static_cast<std::size_t>(count - got));
        put(fbuf, static_cast<std::size_t>(count), m.write_last);
    }
}

std::size_t memo_length() {
    std::size_t n = 0;
    if (driver::memo == nullptr) return 0;
    while (n < driver::memo_size && driver::memo[n] != '\0') ++n;
    return n;
}

}  // namespace

void write_mag() {
    // Identification block.
    put(signature, 8, msg::m3);
    put(driver::machine, 4, msg::m4);
    put(" ", 1, msg::m5);
    put(driver::user, 17, msg::m6);
    if (driver::memo_flg == 1) {
        put(" ", 1, msg::m7);
    } else {
        put("  ", 2, msg::m8);
        if (driver::memo_flg != 0) put(driver::memo, memo_length(), msg::m9);
        if (driver::memo_flg == 0) put(default_comment, sizeof default_comment - 1, msg::m10);
    }
    put("\x1a", 1, msg::m11);

    // Every size is known from the encoder's counters, so the header goes
    // out complete before the bodies.
    const uint32_t size_a = static_cast<uint32_t>(flg_a_i) / 8;
    const uint32_t size_b = static_cast<uint32_t>(flg_b_i);
    const uint32_t size_p = static_cast<uint32_t>(pix_i);
    const uint32_t ofs_a = header::size + palette_size;
    uint8_t h[header::size] = {};
    h[header::screen_mode] = driver::mag_color == 8 ? 2 : 0;
    put16(h + header::x_end, static_cast<uint16_t>(readers::x_mag - 1));
    put16(h + header::y_end, static_cast<uint16_t>(readers::ysize - 1));
    put32(h + header::flag_a_offset, ofs_a);
    put32(h + header::flag_b_offset, ofs_a + size_a);
    put32(h + header::flag_b_size, size_b);
    put32(h + header::pixel_offset, ofs_a + size_a + size_b);
    put32(h + header::pixel_size, size_p);
    put(h, header::size, msg::m12);

    uint8_t palette[palette_size];
    for (int j = 0; j < 16; ++j) {
        palette[3 * j] = palette_level(reduce::mag_g[j]);
        palette[3 * j + 1] = palette_level(reduce::mag_r[j]);
        palette[3 * j + 2] = palette_level(reduce::mag_b[j]);
    }
    put(palette, palette_size, msg::m13);

    // Flag A straight from memory.
    int32_t flg_a_size = flg_a_i / 8;
    int32_t ofs = 0;
    while (flg_a_size > flag_a_piece) {
        put_piece(readers::b_flg_a + ofs, flag_a_piece, msg::m14);
        ofs += flag_a_piece;
        flg_a_size -= flag_a_piece;
    }
    settle(msg::m14);
    put(readers::b_flg_a + ofs, static_cast<std::size_t>(flg_a_size), msg::m15);

    copy_scratch(driver::fd_flb, flg_b_i, {msg::m16, msg::m17, msg::m18, msg::m19});
    copy_scratch(driver::fd_pix, pix_i, {msg::m20, msg::m21, msg::m22, msg::m23});
}

}  // namespace mag
