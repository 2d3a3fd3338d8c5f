// The image geometry, the working buffers of a run and their release.
//
// The geometry values are signed 16-bit. They are computed here in 32 bits
// and an image whose values do not fit is refused, so that no later phase
// ever works on a wrapped-around size.
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>

#include "driver/driver.h"
#include "platform/platform.h"
#include "readers/internal.h"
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

bool fits16(int32_t v) {
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// Shared by both readers: the working width by the bitmap rule (a multiple
// of 4 pixels, pixel units rounded up to an even count), row sizes for `bits`.
void geometry(int16_t bits) {
    const int32_t w = xsize;
    const int32_t mag = (w + 3) & ~3;
    const int32_t mag3 = 3 * mag;
    const int32_t pix = ((mag >> 2) + 1) & ~1;
    const int32_t pixh = pix >> 1;
    const int32_t rs = detail::row_size(bits, w);  // 0 for depths the readers refuse
    int32_t rg = 0;
    for (const row_rule& r : row_rules)
        if (r.bits == bits) rg = r.rgb_factor ? rs * r.rgb_factor : mag3;
    for (int32_t v : {mag, mag3, pix, pixh, rs, rg})
        if (!fits16(v)) driver::error(0, msg::too_large);
    x_mag = static_cast<int16_t>(mag);
    x_mag3 = static_cast<int16_t>(mag3);
    x_pix = static_cast<int16_t>(pix);
    x_pixh = static_cast<int16_t>(pixh);
    readsize = static_cast<int16_t>(rs);
    rgbsize = static_cast<int16_t>(rg);
}

// The ten buffers in the order in which they are obtained and released;
// f(order, pointer) for each.
template <class F>
void each_buffer(F f) {
    f(0, rgb);
    f(1, b_mag);
    f(2, fbuf);
    f(3, b_flg);
    f(4, b_flg_a);
    f(5, readbuf);
    f(6, eyr);
    f(7, eyg);
    f(8, eyb);
    f(9, sqr);
}

// Per request: the cleanup level when it fails (it releases exactly the
// blocks obtained before), whether the block may exceed 64 KiB, and the
// lowest cleanup level that releases it.
struct request {
    int16_t fail_level;
    bool large;
    int16_t release_level;
};
constexpr request requests[10] = {
    {0, false, 1},   // rgb
    {3, true, 4},    // b_mag
    {4, false, 5},   // fbuf
    {5, true, 6},    // b_flg
    {6, true, 7},    // b_flg_a
    {8, false, 9},   // readbuf
    {9, false, 10},  // eyr
    {10, false, 11}, // eyg
    {11, false, 12}, // eyb
    {12, false, 13}, // sqr
};
constexpr int64_t ordinary_limit = 65535;

void* obtain(int order, int64_t elements, std::size_t element_size) {
    const request& r = requests[order];
    const int64_t n = elements * static_cast<int64_t>(element_size);
    void* p = nullptr;
    if (elements > 0 && (r.large || n <= ordinary_limit))
        p = platform::zalloc(static_cast<std::size_t>(n));
    if (!p) driver::error(r.fail_level, msg::a[order]);
    return p;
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
    each_buffer([](int, auto*& p) { p = nullptr; });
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
    const int64_t elements[10] = {rgbsize, units,   fbuf_size, flag_bytes, flag_a_bytes,
                                  readsize, x_mag + 1, x_mag + 1, x_mag + 1, sqr_size};
    each_buffer([&](int i, auto*& p) {
        using T = std::remove_reference_t<decltype(*p)>;
        p = static_cast<T*>(obtain(i, elements[i], sizeof(T)));
    });
}

void release(int16_t level) {
    each_buffer([level](int i, auto*& p) {
        if (level < requests[i].release_level) return;
        platform::release(p);
        p = nullptr;
    });
}

}  // namespace readers
