// The image geometry, the working buffers of a run and their release.
//
// The geometry values are signed 16-bit. They are computed here in 32 bits
// and an image whose values do not fit is refused, so that no later phase
// ever works on a wrapped-around size.
#include <cstring>
#include <initializer_list>
#include <limits>

#include "driver/driver.h"
#include "platform/platform.h"
#include "readers/internal.h"
#include "readers/limits.h"
#include "readers/messages.h"
#include "readers/readers.h"
#include "reduce/reduce.h"

namespace readers {

int16_t xsize, ysize, x_mag, x_mag3, x_pix, x_pixh, readsize, rgbsize, bit;
uint16_t color;

uint8_t* rgb;
uint16_t* b_mag;
uint8_t* fbuf;
uint8_t* b_flg;
uint8_t* b_flg_a;
uint8_t* readbuf;
int16_t* eyr;
int16_t* eyg;
int16_t* eyb;
uint32_t* sqr;

uint8_t p_r[256], p_g[256], p_b[256];
uint8_t pbuf[1024];

namespace {

// Bytes of one stored source row, 4-byte aligned:
// readsize = ((mul * width + add) >> shift) with the two low bits cleared;
// the RGB row buffer holds 3 bytes for every pixel such a row can hold
// (24 bits: exactly one scratch row).
struct row_rule {
    int16_t bits;
    int32_t mul, add, shift;
    int32_t rgb_factor;  // rgbsize = readsize * rgb_factor; 0: x_mag3
};
constexpr row_rule row_rules[] = {
    {1, 1, 31, 3, 24},
    {4, 1, 7, 1, 6},
    {8, 1, 3, 0, 3},
    {24, 3, 3, 0, 0},
};

bool fits16(int32_t v) { return v >= std::numeric_limits<int16_t>::min() && v <= max_geometry; }

// Shared by both readers: the working width by the bitmap rule (a multiple
// of 4 pixels, pixel units rounded up to an even count), row sizes for `bits`.
void geometry(int16_t bits) {
    const int32_t w = xsize;
    const int32_t mag = working_width(w);
    const int32_t mag3 = 3 * mag;
    const int32_t pix = ((mag >> 2) + 1) & ~1;
    const int32_t pixh = pix >> 1;
    const int32_t rs = detail::row_size(bits, w);  // 0 for depths the readers refuse
    int32_t rg = 0;
    for (const row_rule& r : row_rules)
        if (r.bits == bits) rg = r.rgb_factor ? rs * r.rgb_factor : mag3;
    for (int32_t v : {mag, mag3, pix, pixh, rs, rg})
        if (!fits16(v)) driver::error(driver::level_none, msg::too_large);
    x_mag = static_cast<int16_t>(mag);
    x_mag3 = static_cast<int16_t>(mag3);
    x_pix = static_cast<int16_t>(pix);
    x_pixh = static_cast<int16_t>(pixh);
    readsize = static_cast<int16_t>(rs);
    rgbsize = static_cast<int16_t>(rg);
}

// Per request, in the order of alloc: the cleanup level when it fails (it
// releases exactly the blocks obtained before), whether the block may exceed
// 64 KiB, and the lowest cleanup level that releases it.
struct request {
    int16_t fail_level;
    bool large;
    int16_t release_level;
};
constexpr request requests[10] = {
    {driver::level_none, false, 1},      // rgb
    {driver::level_rgb, true, 4},        // b_mag
    {driver::level_b_mag, false, 5},     // fbuf
    {driver::level_fbuf, true, 6},       // b_flg
    {driver::level_b_flg, true, 7},      // b_flg_a
    {driver::level_b_flg_a, false, 9},   // readbuf
    {driver::level_readbuf, false, 10},  // eyr
    {driver::level_eyr, false, 11},      // eyg
    {driver::level_eyg, false, 12},      // eyb
    {driver::level_eyb, false, 13},      // sqr
};
constexpr int64_t ordinary_limit = 65535;

// Request `order` of alloc: `elements` zero-filled elements of T; a failed
// request ends the run at its level.
template <class T>
void obtain(T*& p, int order, int64_t elements) {
    const request& r = requests[order];
    const int64_t n = elements * static_cast<int64_t>(sizeof(T));
    p = nullptr;
    if (elements > 0 && (r.large || n <= ordinary_limit))
        p = static_cast<T*>(platform::zalloc(static_cast<std::size_t>(n)));
    if (!p) driver::error(r.fail_level, msg::a[order]);
}

// Releases the buffer of request `order` when `level` says that it exists.
template <class T>
void give_back(T*& p, int order, int16_t level) {
    if (level < requests[order].release_level) return;
    platform::release(p);
    p = nullptr;
}

}  // namespace

void detail::convert_palette(int entries, int entry_size) {
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = pbuf + entry_size * i;
        p_b[i] = static_cast<uint8_t>(reduce::gamma[e[0]]);
        p_g[i] = static_cast<uint8_t>(reduce::gamma[e[1]]);
        p_r[i] = static_cast<uint8_t>(reduce::gamma[e[2]]);
    }
}

int32_t detail::row_size(int16_t bits, int32_t width) {
    for (const row_rule& r : row_rules)
        if (r.bits == bits) return ((r.mul * width + r.add) >> r.shift) & ~3;
    return 0;
}

void reset() {
    std::memset(p_r, 0, sizeof p_r);
    std::memset(p_g, 0, sizeof p_g);
    std::memset(p_b, 0, sizeof p_b);
    std::memset(pbuf, 0, sizeof pbuf);
    xsize = ysize = x_mag = x_mag3 = x_pix = x_pixh = readsize = rgbsize = bit = 0;
    color = 0;
    rgb = nullptr;
    b_mag = nullptr;
    fbuf = nullptr;
    b_flg = nullptr;
    b_flg_a = nullptr;
    readbuf = nullptr;
    eyr = eyg = eyb = nullptr;
    sqr = nullptr;
}

void geometry_bmp() { geometry(bit); }

void geometry_icon() { geometry(detail::icon_bits(color)); }

void alloc() {
    // Element counts; the whole-image ones are formed in 32 bits from the
    // sign-extended 16-bit values.
    const int32_t units = int32_t{ysize} * x_pix;
    const int32_t flag_bytes = int32_t{ysize} * x_pixh;
    int32_t flag_a_bytes = (units + 7) / 8;
    if (flag_a_bytes < 2) flag_a_bytes = 2;  // the flag-A size is rounded to 16 bits
    obtain(rgb, 0, rgbsize);
    obtain(b_mag, 1, units);
    obtain(fbuf, 2, fbuf_size);
    obtain(b_flg, 3, flag_bytes);
    obtain(b_flg_a, 4, flag_a_bytes);
    obtain(readbuf, 5, readsize);
    obtain(eyr, 6, x_mag + 1);
    obtain(eyg, 7, x_mag + 1);
    obtain(eyb, 8, x_mag + 1);
    obtain(sqr, 9, sqr_size);
}

void release(int16_t level) {
    give_back(rgb, 0, level);
    give_back(b_mag, 1, level);
    give_back(fbuf, 2, level);
    give_back(b_flg, 3, level);
    give_back(b_flg_a, 4, level);
    give_back(readbuf, 5, level);
    give_back(eyr, 6, level);
    give_back(eyg, 7, level);
    give_back(eyb, 8, level);
    give_back(sqr, 9, level);
}

}  // namespace readers
