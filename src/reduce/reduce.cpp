// Phase 2: reduction of the RGB scratch file to 16 or 8 palette colours with
// error diffusion, into the pixel-unit array b_mag.
//
// Each pixel's working value is its colour plus the error carried from the
// left neighbour and from the two pixels above (above and above-right),
// biased by 1024 and clamped to 255..2047, and the nearest palette entry by
// squared RGB distance is taken:
//
//   near_v = 2147483647
//   for j in 0 .. entries-1:
//       def = sqr[nr - r_j] + sqr[ng - g_j] + sqr[nb - b_j]
//       if def < near_v: near_v = def, near_i = j      (lowest index on ties)
//
// The error e (working value minus the chosen colour) sends e/2 to the right
// and e/4 to the pixels below and below-left, both halvings rounding toward
// minus infinity. Shares that would leave the image are dropped.
//
// How it is made fast without changing a result:
// - The search reads, for each component, one row of a table derived from
//   sqr once per run: the squared differences of that working value to the
//   16 palette components, side by side. Three rows added lane by lane give
//   the 16 distances; a tree of lane-wise minimums finds the smallest.
// - The distances are stored shifted left by 4 bits with the entry number in
//   the low bits, so the smallest sum is the smallest distance and, among
//   equal distances, the lowest entry: exactly the strict comparison in
//   index order, without a compare-and-select per entry.
// - The three components of a pixel travel together as four 16-bit lanes
//   (red, green, blue, unused): working value, clamp, error and shares are
//   one vector operation each.
// - The error carried to the right makes every pixel wait for the one before
//   it, so one row alone keeps the processor mostly waiting. Several rows are
//   reduced side by side instead (see "Rows in flight").
#include <cstring>

#include "driver/driver.h"
#include "platform/clones.h"
#include "readers/readers.h"
#include "reduce/messages.h"
#include "reduce/reduce.h"

namespace reduce {
namespace {

#pragma GCC diagnostic ignored "-Wpsabi"  // no vector crosses a call boundary

// Vector types of the compiler: operators work lane by lane, on vector
// registers where the processor has them.
using lanes16 = int32_t __attribute__((vector_size(64)));
using lanes8 = int32_t __attribute__((vector_size(32)));
using lanes4 = int32_t __attribute__((vector_size(16)));
using rgb16 = int16_t __attribute__((vector_size(8)));  // red, green, blue, unused
using rgb16u = uint16_t __attribute__((vector_size(8)));

// Working values carry a bias of 1024 so that a difference with a palette
// component indexes the table of squares directly.
constexpr int bias = 1024;
constexpr int lowest = 255;    // unbiased -769
constexpr int highest = 2047;  // unbiased 1023

constexpr rgb16 lowest3 = {lowest, lowest, lowest, lowest};
constexpr rgb16 highest3 = {highest, highest, highest, highest};

// Lane-wise clamp to lowest..highest. Every lane stays well within 16 bits:
// a working value lies in 0..1279 + 511 + 2 * 255.
[[gnu::always_inline]] inline rgb16 clamp3(rgb16 v) {
    v = v > lowest3 ? v : lowest3;
    return v > highest3 ? highest3 : v;
}

// Halving toward minus infinity: >> of a signed lane is an arithmetic shift.
[[gnu::always_inline]] inline rgb16 half3(rgb16 v) { return v >> 1; }

constexpr int max_entries = 16;
constexpr int index_bits = 4;
constexpr int index_mask = (1 << index_bits) - 1;

// For one component and one working value v: sqr[v - c_j] << 4 for the 16
// entries j. Sums of three such rows stay below 2^26.
struct alignas(64) distance_row {
    lanes16 d;
};

// Entries beyond the search (8-colour mode) get a distance no sum of real
// entries reaches (3 * 2^20 << 4 is about 2^25.6), so they never win.
constexpr int32_t never = 1 << 28;

// ---- Rows in flight -------------------------------------------------------------
// Pixel (x, y) needs the error of (x - 1, y) and the shares that (x, y - 1)
// and (x + 1, y - 1) left in the error lines. So a row can run a few pixels
// behind the row above it: several rows are reduced side by side, the
// searches of different rows overlapping in the processor, while every pixel
// still sees exactly the values it would see row after row. The error lines
// are shared and updated in place, as in the plain order: a share is read
// only after it was written and before it is overwritten, since the rows of
// one step go from the top and each runs `lag` columns behind the one above.
// A lag of 1 would do, but then each row waits for the share that the row
// above stores in the same step. With a lag of 2 that share was stored one
// step earlier, and the pixels of one step become ready at about the same
// time; a longer lag lets the lower rows' searches run ahead of the top
// row's, so fewer rows fit into the processor's window. Measured on whole
// conversions: five rows with a lag of 2 beat four with a lag of 3; six
// rows gain nothing more.
constexpr int rows_in_flight = 5;
constexpr int lag = 2;
static_assert(rows_in_flight <= 8, "the wave's unrolled loop covers every row of a group");
constexpr int max_width = 32767 / 3 + 4;  // x_mag3 fits 16 bits

// One row in flight: its colours plus the bias, and the entries chosen.
struct row_slot {
    rgb16 colour[max_width];
    uint8_t chosen[max_width + 4];
};

// Everything the search touches, in one block so that one address register
// reaches all of it.
struct work_area {
    distance_row dist_r[readers::sqr_size], dist_g[readers::sqr_size], dist_b[readers::sqr_size];
    rgb16 level[max_entries];   // palette components plus the bias
    rgb16 ey[max_width + 1];    // the error lines eyr, eyg, eyb side by side
    row_slot slot[rows_in_flight];
};
work_area w;

// What the tables were last made from. They depend on nothing else, so a
// process that runs many conversions with one palette (the fuzz targets and
// the in-process tests) makes them once instead of at every run.
struct table_source {
    int entries = -1;
    int16_t r[max_entries], g[max_entries], b[max_entries];
    uint32_t sq[readers::sqr_size];
};
table_source made_from;

// Records the palette and the table of squares of this run; false when the
// tables were made from these already.
bool new_table_source(int entries) {
    table_source now;
    now.entries = entries;
    std::memcpy(now.r, mag_r, sizeof now.r);
    std::memcpy(now.g, mag_g, sizeof now.g);
    std::memcpy(now.b, mag_b, sizeof now.b);
    std::memcpy(now.sq, readers::sqr, sizeof now.sq);
    if (std::memcmp(&now, &made_from, sizeof now) == 0) return false;
    made_from = now;
    return true;
}

void make_tables(int entries) {
    if (!new_table_source(entries)) return;
    const uint32_t* sq = readers::sqr;
    for (int j = 0; j < max_entries; ++j) {
        const bool used = j < entries;
        const int16_t r = used ? mag_r[j] : 0, g = used ? mag_g[j] : 0, b = used ? mag_b[j] : 0;
        w.level[j] = rgb16{static_cast<int16_t>(r + bias), static_cast<int16_t>(g + bias),
                           static_cast<int16_t>(b + bias), 0};
        for (int v = lowest; v <= highest; ++v) {
            int32_t dr = never, dg = 0, db = 0;
            if (used) {
                // The red row carries the entry number in its low four bits.
                dr = static_cast<int32_t>(sq[v - r] << index_bits) | j;
                dg = static_cast<int32_t>(sq[v - g] << index_bits);
                db = static_cast<int32_t>(sq[v - b] << index_bits);
            }
            w.dist_r[v].d[j] = dr;
            w.dist_g[v].d[j] = dg;
            w.dist_b[v].d[j] = db;
        }
    }
}

// The smallest (distance << 4 | entry) of the 16 entries, for the working
// values whose distance rows are given: a tree of lane-wise minimums.
[[gnu::always_inline]] inline int32_t nearest(const distance_row& r, const distance_row& g, const distance_row& b) {
    // The 16 sums are one vector as wide as the processor has (one register
    // of 16 lanes, two of 8 or four of 4); halving it until one lane is left.
    const lanes16 s = r.d + g.d + b.d;
    const lanes8 lo8 = __builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7);
    const lanes8 hi8 = __builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15);
    const lanes8 m8 = lo8 < hi8 ? lo8 : hi8;
    const lanes4 lo4 = __builtin_shufflevector(m8, m8, 0, 1, 2, 3);
    const lanes4 hi4 = __builtin_shufflevector(m8, m8, 4, 5, 6, 7);
    lanes4 m = lo4 < hi4 ? lo4 : hi4;
    lanes4 t = __builtin_shufflevector(m, m, 2, 3, 0, 1);
    m = m < t ? m : t;
    t = __builtin_shufflevector(m, m, 1, 0, 3, 2);
    m = m < t ? m : t;
    return m[0];
}

// The loops over whole rows below are plain loops that the compiler turns
// into vector code; byte shuffles need SSSE3.
// Biased colours of the row just read into rgb. Four pixels at a time: 16
// bytes read, of which 12 are used, spread by two byte shuffles into the
// 16-bit lanes; the last pixels, whose 16 bytes would pass the end of the
// row, one by one.
TULVE_CLONES void load_row(row_slot& s, int width) {
    using bytes16 = uint8_t __attribute__((vector_size(16)));
    using words8 = int16_t __attribute__((vector_size(16)));
    constexpr words8 biased = {bias, bias, bias, 0, bias, bias, bias, 0};
    const uint8_t* px = readers::rgb;
    const bytes16 zero = {};
    int x = 0;
    for (; 3 * x + 16 <= readers::x_mag3 && x + 4 <= width; x += 4) {
        bytes16 v;
        std::memcpy(&v, px + 3 * x, sizeof v);
        const bytes16 a = __builtin_shufflevector(v, zero, 0, 16, 1, 16, 2, 16, 16, 16, 3, 16, 4, 16, 5, 16, 16, 16);
        const bytes16 b = __builtin_shufflevector(v, zero, 6, 16, 7, 16, 8, 16, 16, 16, 9, 16, 10, 16, 11, 16, 16, 16);
        const words8 pair0 = reinterpret_cast<words8>(a) + biased;
        const words8 pair1 = reinterpret_cast<words8>(b) + biased;
        std::memcpy(&s.colour[x], &pair0, sizeof pair0);
        std::memcpy(&s.colour[x + 2], &pair1, sizeof pair1);
    }
    for (; x < width; ++x) {
        s.colour[x] = rgb16{static_cast<int16_t>(px[3 * x] + bias), static_cast<int16_t>(px[3 * x + 1] + bias),
                            static_cast<int16_t>(px[3 * x + 2] + bias), 0};
    }
}

// One pixel: working values, nearest entry, the error carried to the right
// (e) and the shares left in the error lines for the row below.
[[gnu::always_inline]] inline void reduce_pixel(row_slot& s, int x, rgb16& e) {
    const rgb16 n = clamp3(s.colour[x] + w.ey[x] + w.ey[x + 1] + e);
    // Half the byte offsets of the three distance rows: at most 2047 * 32,
    // still 16 bits, and an address takes the index times 2 for nothing.
    const rgb16u at = reinterpret_cast<rgb16u>(n) << 5;
    const auto* rows = reinterpret_cast<const char*>(w.dist_r);
    const std::size_t ar = at[0], ag = at[1], ab = at[2];
    const int key = nearest(*reinterpret_cast<const distance_row*>(rows + 2 * ar),
                            *reinterpret_cast<const distance_row*>(rows + sizeof w.dist_r + 2 * ag),
                            *reinterpret_cast<const distance_row*>(rows + 2 * sizeof w.dist_r + 2 * ab));
    e = half3(n - w.level[key & index_mask]);
    w.ey[x] = half3(e);
    s.chosen[x] = static_cast<uint8_t>(key);  // the entry in the low four bits
}

// Steps t0..t1-1 of the wave: at step t, row k of the group reduces column
// t - lag * k. Near the ends of the rows some of them have nothing to do.
template <std::size_t n, bool edges>
[[gnu::always_inline]] inline void wave(int t0, int t1, int width, rgb16 (&e)[n]) {
    for (int t = t0; t < t1; ++t) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < n; ++k) {
            const int x = t - lag * static_cast<int>(k);
            if (!edges || (x >= 0 && x < width)) reduce_pixel(w.slot[k], x, e[k]);
        }
    }
}

template <std::size_t n>
[[gnu::always_inline]] inline void reduce_rows(int width) {
    rgb16 e[n] = {};
    const int ramp = lag * static_cast<int>(n - 1);
    if (width > ramp) {
        wave<n, true>(0, ramp, width, e);
        wave<n, false>(ramp, width, width, e);
        wave<n, true>(width, width + ramp, width, e);
    } else {
        wave<n, true>(0, width + ramp, width, e);
    }
}

// The n rows in the slots, 1 <= n <= most: groups of fewer than
// rows_in_flight rows are left at the bottom of the picture.
template <std::size_t most>
[[gnu::always_inline]] inline void reduce_up_to(int n, int width) {
    if constexpr (most > 1)
        if (n < static_cast<int>(most)) return reduce_up_to<most - 1>(n, width);
    reduce_rows<most>(width);
}

// The n rows in the slots. Compiled for several instruction sets, the best
// one the processor has chosen when the program starts: the minimum of 32-bit
// lanes is one instruction from SSE4.1 on, four before; AVX2 takes the 16
// distances in two registers instead of four, which nearly halves the time
// of the search. Everything it calls is inlined, so that all of the search
// is compiled for the chosen set.
TULVE_CLONES void reduce_group(int n, int width) { reduce_up_to<rows_in_flight>(n, width); }

// The chosen entries into the row's pixel units; the columns past the width
// hold entry 0. b_mag starts zero-filled and every unit is stored once, so
// an assignment sets the same bits as or-ing the pixels in, and each page of
// the array is written without being read first: one page fault, not two.
TULVE_CLONES void store_row(row_slot& s, int width, uint16_t* units) {
    std::memset(s.chosen + width, 0, 3);
    const int n = (width + 3) / 4;
    for (int u = 0; u < n; ++u) {
        const uint8_t* c = s.chosen + 4 * u;
        units[u] = static_cast<uint16_t>(
            (c[0] & index_mask) << unit_shift(0) | (c[1] & index_mask) << unit_shift(1) |
            (c[2] & index_mask) << unit_shift(2) | (c[3] & index_mask) << unit_shift(3));
    }
}

// The error lines into the work area and back; the entry behind the last
// pixel is read by every row and never written.
void take_error_lines(int width) {
    for (int x = 0; x <= width; ++x)
        w.ey[x] = rgb16{readers::eyr[x], readers::eyg[x], readers::eyb[x], 0};
}
void give_error_lines(int width) {
    for (int x = 0; x < width; ++x) {
        readers::eyr[x] = w.ey[x][0];
        readers::eyg[x] = w.ey[x][1];
        readers::eyb[x] = w.ey[x][2];
    }
}

// The reduction; the two colour modes differ only in how many palette
// entries, from 0, the search looks at.
void data_mag(int entries) {
    using namespace readers;
    make_tables(entries);
    const int width = xsize > 0 ? xsize : 0;
    take_error_lines(width);

    if (!platform::seek(driver::fd_rgb, 0)) driver::error(driver::level_all, msg::phase2_read);
    for (int y0 = 0; y0 < ysize; y0 += rows_in_flight) {
        const int n = ysize - y0 < rows_in_flight ? ysize - y0 : rows_in_flight;
        // Rows are read, and their marks printed, in order; a row that cannot
        // be read ends the run before anything of it would be seen.
        for (int k = 0; k < n; ++k) {
            driver::progress(y0 + k, "o");
            if (platform::read(driver::fd_rgb, rgb, static_cast<std::size_t>(x_mag3)) <= 0)
                driver::error(driver::level_all, msg::phase2_read);
            load_row(w.slot[k], width);
        }
        reduce_group(n, width);
        for (int k = 0; k < n; ++k) store_row(w.slot[k], width, b_mag + int32_t{y0 + k} * x_pix);
    }
    give_error_lines(width);
}

}  // namespace

// sqr[k] = (k - 1024)^2: the square of a difference d in -1024..1023 is
// sqr[d + 1024].
void make_sqr() {
    for (uint32_t i = 0; i < 1024; ++i) {
        readers::sqr[1024 - i] = i * i;
        readers::sqr[1024 + i] = i * i;
    }
    readers::sqr[0] = 1048576;
}

void data_mag16() { data_mag(16); }
void data_mag8() { data_mag(8); }

}  // namespace reduce
