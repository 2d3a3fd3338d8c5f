// Phase 3, first half: the MAG flags of the reduced image.
//
// The image is encoded in pixel units of four pixels (16 bits). A unit that
// equals the unit at one of fifteen reference positions to the left or above
// is stored as that position's number, its flag; the others get flag 0 and
// are stored in the pixel data. Two flags make a flag byte. Each line of
// flag bytes is then combined by exclusive or with the line above, so that
// repeated structure turns into zero bytes, and the result is split into
// flag A (one bit per flag byte: not zero) and flag B (the non-zero bytes).
// Pixel data and flag B go to scratch files as they are produced; flag A
// stays in memory.
#include <cstring>

#include "driver/driver.h"
#include "mag/mag.h"
#include "mag/messages.h"
#include "platform/clones.h"
#include "readers/readers.h"

namespace mag {

int32_t flg_i, pix_i, flg_a_i, flg_b_i;

namespace {

// The fifteen reference positions, in the order they are tried: the first
// that holds an equal unit wins. Each is its flag and where it lies, in
// units to the left and lines up.
struct reference {
    uint8_t flag;
    int16_t dx, dy;
};
constexpr int positions = 15;
constexpr reference references[positions] = {
    {1, 1, 0},  {4, 0, 1},  {5, 1, 1},  {6, 0, 2},   {7, 1, 2},
    {9, 0, 4},  {10, 1, 4}, {2, 2, 0},  {8, 2, 2},   {11, 2, 4},
    {12, 0, 8}, {13, 1, 8}, {14, 2, 8}, {3, 4, 0},   {15, 0, 16},
};

// Flags of one line, into `flags`: the first reference position, in the
// order tried, that holds an equal unit gives its number; none gives 0.
// Positions above the top line or left of the first unit are never looked
// at. From the fifth unit on every position on the line lies inside the
// picture, and 16 units at a time go through all positions in one vector of
// flags: the positions from the last tried to the first, each equal unit
// taking that position's number, so the first tried is left standing. The
// first units and the last few take the same steps one by one.
constexpr int max_units = 32767 / 3 / 4 + 2;  // x_pix of the widest image
uint8_t flags[max_units];

struct line_references {
    int count = 0;
    uint8_t flag[positions];
    int16_t dx[positions];
    int32_t back[positions];  // units between a unit and the one it is compared with
};

// The positions that lie inside the picture for units of line y, in the
// order tried.
line_references usable(int y, const int32_t* dyp) {
    line_references u;
    for (int i = 0; i < positions; ++i) {
        if (references[i].dy > y) continue;
        u.flag[u.count] = references[i].flag;
        u.dx[u.count] = references[i].dx;
        u.back[u.count] = dyp[i] + references[i].dx;
        ++u.count;
    }
    return u;
}

uint8_t unit_flag(const uint16_t* line, int x, const line_references& u) {
    for (int k = 0; k < u.count; ++k)
        if (x >= u.dx[k] && line[x] == line[x - u.back[k]]) return u.flag[k];
    return 0;
}

constexpr int inside_from = 4;     // the largest distance to the left, in units
constexpr int all_usable_from = 16;  // the largest distance up, in lines

using units16 = uint16_t __attribute__((vector_size(32)));
using flags16 = uint8_t __attribute__((vector_size(16)));

// Flags of the 16 units from x on, a line where every position lies inside
// the picture (below the first 16 lines, from the fifth unit on). The
// positions are constants here, so each comparison is one load and compare
// at a fixed distance from a line pointer.
[[gnu::always_inline]] inline void sixteen_flags(const uint16_t* line, int x, int32_t width) {
    units16 here;
    std::memcpy(&here, line + x, sizeof here);
    units16 f = {};
#pragma GCC unroll 15
    for (int i = positions - 1; i >= 0; --i) {
        units16 there;
        std::memcpy(&there, line + x - references[i].dy * width - references[i].dx, sizeof there);
        f = here == there ? units16{} + references[i].flag : f;
    }
    const flags16 bytes = __builtin_convertvector(f, flags16);
    std::memcpy(flags + x, &bytes, sizeof bytes);
}

TULVE_CLONES void line_flags(const uint16_t* line, int y, const int32_t* dyp) {
    const int n = readers::x_pix;
    const line_references u = usable(y, dyp);
    int x = 0;
    if (y >= all_usable_from) {
        for (; x < n && x < inside_from; ++x) flags[x] = unit_flag(line, x, u);
        for (; x + 16 <= n; x += 16) sixteen_flags(line, x, n);
        // The last units again as 16 that end with the line.
        if (x < n && n >= inside_from + 16) {
            sixteen_flags(line, n - 16, n);
            x = n;
        }
    }
    for (; x < n; ++x) flags[x] = unit_flag(line, x, u);
}

// The units of flag 0 of one line, high byte first, into `units`; returns
// the number of bytes. Every unit is copied and the count moves on only for
// the stored ones, so the loop has no branch to mispredict.
uint8_t units[2 * max_units];

TULVE_CLONES std::size_t store_units(const uint16_t* line, int n) {
    std::size_t out = 0;
    for (int x = 0; x < n; ++x) {
        units[out] = static_cast<uint8_t>(line[x] >> 8);
        units[out + 1] = static_cast<uint8_t>(line[x]);
        out += flags[x] == 0 ? 2 : 0;
    }
    return out;
}

// Two flags to a byte, the even unit in the high nibble.
TULVE_CLONES void pair_flags(uint8_t* to, int n) {
    for (int k = 0; k < n; ++k) to[k] = static_cast<uint8_t>(flags[2 * k] << 4 | flags[2 * k + 1]);
}

// One line of flag bytes combined with the line above it. The counts are
// locals: through a byte pointer every store could change a global.
TULVE_CLONES void xor_line(uint8_t* line, const uint8_t* above, int n) {
    for (int k = 0; k < n; ++k) line[k] ^= above[k];
}

// The flag-A byte of up to 8 flag bytes: bit 7 - k tells that byte k is not
// zero. The bytes are read as one 64-bit word, byte k in bits 8k .. 8k + 7;
// adding 0x7F to the low seven bits of each byte carries into its top bit
// exactly when one of them is set, and the multiplication moves the eight
// top bits, without overlap, into the word's highest byte in reverse order.
unsigned flag_a_byte(const uint8_t* group, std::size_t n) {
    uint64_t word = 0;
    std::memcpy(&word, group, n);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t top = (((word & low7) + low7) | word) & ~low7;
    return static_cast<unsigned>(((top >> 7) * 0x8040201008040201ull) >> 56);
}

constexpr std::size_t flag_b_piece = 4096;
uint8_t flag_b[flag_b_piece];

}  // namespace

void code_mag() {
    using namespace readers;
    using driver::fd_flb;
    using driver::fd_pix;

    // Index distance of each reference line; 32 bits, since 16 lines of a
    // wide image exceed the 16-bit range.
    int32_t dyp[positions];
    for (int i = 0; i < positions; ++i) dyp[i] = static_cast<int32_t>(references[i].dy) * x_pix;

    // Flags and pixel data. A line's stored units go to the pixel file in
    // one write, and the pending writes go out before every later progress
    // mark: nothing shows between two marks, so a failed write is reported
    // at the same mark as if every unit had been written and tested at once.
    pix_i = 0;
    flg_i = 0;
    int32_t y_ofs = 0;
    for (int y = 0; y < ysize; ++y) {
        if (y > 0 && driver::has_mark(y) && !platform::flush(fd_pix))
            driver::error(driver::level_all, msg::m1);
        driver::progress(y, "O");
        const uint16_t* line = b_mag + y_ofs;
        line_flags(line, y, dyp);
        const std::size_t stored = store_units(line, x_pix);
        pix_i += static_cast<int32_t>(stored);
        if (stored != 0 && platform::write(fd_pix, units, stored) != static_cast<long>(stored))
            driver::error(driver::level_all, msg::m1);
        pair_flags(b_flg + flg_i, x_pixh);
        flg_i += x_pixh;
        y_ofs += x_pix;
    }
    if (!platform::flush(fd_pix)) driver::error(driver::level_all, msg::m1);

    // Vertical step, bottom line first, so that each line meets the flags of
    // the line above as the first pass left them.
    int32_t ofs = static_cast<int32_t>(ysize - 1) * x_pixh;
    for (int y = ysize - 1; y >= 1; --y, ofs -= x_pixh) xor_line(b_flg + ofs, b_flg + ofs - x_pixh, x_pixh);

    // Flag A and flag B: bit n of flag A (MSB first in each byte) tells that
    // flag byte n is not zero and stands in flag B. Flag B collects in
    // pieces written at once; nothing else happens in between.
    flg_a_i = 0;
    flg_b_i = 0;
    std::size_t piece = 0;
    for (int32_t li = 0; li < flg_i; li += 8) {
        const std::size_t n = flg_i - li < 8 ? static_cast<std::size_t>(flg_i - li) : 8;
        const uint8_t* group = b_flg + li;
        const unsigned bits = flag_a_byte(group, n);
        b_flg_a[li >> 3] = static_cast<uint8_t>(bits);
        if (bits == 0xFF) {
            std::memcpy(flag_b + piece, group, 8);
            piece += 8;
        } else if (bits != 0) {
            for (std::size_t k = 0; k < n; ++k) {
                flag_b[piece] = group[k];
                piece += group[k] != 0;
            }
        }
        if (piece > flag_b_piece - 8 || li + 8 >= flg_i) {
            if (piece != 0 && platform::write(fd_flb, flag_b, piece) != static_cast<long>(piece))
                driver::error(driver::level_all, msg::m2);
            flg_b_i += static_cast<int32_t>(piece);
            piece = 0;
        }
    }
    flg_a_i = flg_i;
    if (!platform::flush(fd_flb)) driver::error(driver::level_all, msg::m2);

    // The file sections have even sizes: flag A whole 16-bit words, flag B
    // padded by one byte when odd (the writer adds the pad byte).
    flg_a_i = (flg_a_i + 15) & ~15;
    flg_b_i = (flg_b_i + 1) & ~1;
}

}  // namespace mag
