// The target palettes and tone curves: built-in values as constant data,
// the working copies that a run uses (a palette file may overwrite them), and
// the selection of the copy in use.
#include <cstring>

#include "driver/driver.h"
#include "reduce/reduce.h"

namespace reduce {
namespace {

// 16 colours: bit 0 of the index selects blue, bit 1 green, bit 2 red, at
// level 128 for entries 1..6 and 255 for 9..15; 7 is grey 128, 8 grey 192.
constexpr int16_t builtin16_r[16] = {0, 0, 0, 0, 128, 128, 128, 128, 192, 0, 0, 0, 255, 255, 255, 255};
constexpr int16_t builtin16_g[16] = {0, 0, 128, 128, 0, 0, 128, 128, 192, 0, 255, 255, 0, 0, 255, 255};
constexpr int16_t builtin16_b[16] = {0, 128, 0, 128, 0, 128, 0, 128, 192, 255, 0, 255, 0, 255, 0, 255};

// 8 colours: the same bits at 0 or 255; bit 3 is ignored, so 8..15 repeat 0..7.
constexpr int16_t builtin8_r[16] = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255};
constexpr int16_t builtin8_g[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
constexpr int16_t builtin8_b[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};

// Tone curves of the natural-image mode: source component -> component used.
// Both stay at or below the identity and darken the shadows; the 8-colour
// curve more so, since its colours have only the levels 0 and 255.
constexpr int16_t builtin_gamma16[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0
      0,   0,   1,   1,   1,   1,   1,   2,   2,   2,   2,   3,   3,   3,   4,   4,  // 16
      4,   5,   5,   6,   6,   7,   7,   8,   8,   9,  10,  11,  12,  12,  13,  14,  // 32
     15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  26,  27,  28,  29,  30,  31,  // 48
     32,  33,  34,  35,  36,  37,  39,  40,  41,  42,  43,  44,  46,  47,  48,  49,  // 64
     50,  51,  53,  54,  55,  56,  57,  58,  60,  61,  62,  63,  64,  65,  67,  68,  // 80
     69,  70,  71,  72,  74,  75,  76,  77,  78,  79,  81,  82,  83,  84,  85,  86,  // 96
     88,  89,  90,  91,  92,  93,  95,  96,  97,  98,  99, 100, 102, 103, 104, 105,  // 112
    106, 107, 109, 110, 111, 112, 113, 114, 116, 117, 118, 119, 120, 121, 123, 124,  // 128
    125, 126, 127, 128, 130, 131, 132, 133, 134, 135, 137, 138, 139, 140, 141, 142,  // 144
    144, 145, 146, 147, 148, 149, 151, 152, 153, 154, 155, 156, 158, 159, 160, 161,  // 160
    162, 163, 165, 166, 167, 168, 169, 170, 172, 173, 174, 175, 176, 177, 179, 180,  // 176
    181, 182, 183, 184, 186, 187, 188, 189, 190, 191, 193, 194, 195, 196, 197, 198,  // 192
    200, 201, 202, 203, 204, 205, 207, 208, 209, 210, 211, 212, 214, 215, 216, 217,  // 208
    218, 219, 221, 222, 223, 224, 225, 226, 228, 229, 230, 231, 232, 233, 235, 236,  // 224
    237, 238, 239, 240, 242, 243, 244, 245, 246, 247, 249, 250, 251, 252, 253, 255,  // 240
};

constexpr int16_t builtin_gamma8[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   2,   2,  // 16
      2,   2,   3,   3,   3,   4,   4,   4,   5,   5,   6,   6,   7,   7,   7,   8,  // 32
      8,   9,   9,  10,  10,  10,  11,  11,  12,  12,  13,  13,  14,  14,  15,  15,  // 48
     16,  16,  17,  17,  18,  18,  19,  20,  20,  21,  22,  22,  23,  23,  24,  25,  // 64
     26,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  41,  // 80
     42,  43,  45,  46,  47,  49,  50,  51,  53,  54,  55,  57,  58,  59,  61,  62,  // 96
     63,  65,  66,  67,  69,  70,  71,  73,  74,  75,  77,  78,  79,  81,  82,  83,  // 112
     85,  86,  87,  89,  90,  91,  93,  94,  95,  97,  98,  99, 101, 102, 103, 105,  // 128
    106, 107, 109, 110, 111, 113, 114, 115, 117, 118, 119, 121, 122, 123, 125, 126,  // 144
    127, 129, 130, 131, 133, 134, 135, 137, 138, 139, 141, 142, 143, 145, 146, 148,  // 160
    149, 150, 152, 153, 154, 156, 157, 158, 160, 161, 162, 164, 165, 166, 168, 169,  // 176
    170, 172, 173, 174, 176, 177, 178, 180, 181, 182, 184, 185, 186, 188, 189, 190,  // 192
    192, 193, 194, 196, 197, 198, 200, 201, 202, 204, 205, 206, 208, 209, 210, 212,  // 208
    213, 214, 216, 217, 218, 220, 221, 222, 224, 225, 226, 228, 229, 230, 232, 233,  // 224
    234, 236, 237, 238, 240, 241, 242, 244, 245, 246, 248, 249, 250, 252, 253, 255,  // 240
};

template <std::size_t N>
void restore(int16_t (&to)[N], const int16_t (&from)[N]) {
    std::memcpy(to, from, sizeof to);
}

}  // namespace

int16_t mag16_r[16], mag16_g[16], mag16_b[16];
int16_t mag8_r[16], mag8_g[16], mag8_b[16];
int16_t gamma16[256], gamma8[256];

int16_t* gamma = gamma16;
int16_t* mag_r = mag16_r;
int16_t* mag_g = mag16_g;
int16_t* mag_b = mag16_b;

void reset() {
    restore(mag16_r, builtin16_r);
    restore(mag16_g, builtin16_g);
    restore(mag16_b, builtin16_b);
    restore(mag8_r, builtin8_r);
    restore(mag8_g, builtin8_g);
    restore(mag8_b, builtin8_b);
    restore(gamma16, builtin_gamma16);
    restore(gamma8, builtin_gamma8);
    gamma = gamma16;
    mag_r = mag16_r;
    mag_g = mag16_g;
    mag_b = mag16_b;
}

// Without /G the colours pass unchanged: the 16-colour table becomes the
// identity and is the one in use, whatever the colour count.
void select_gamma() {
    if (driver::gamma_flg == 0) {
        for (int i = 0; i < 256; ++i) gamma16[i] = static_cast<int16_t>(i);
        gamma = gamma16;
    } else {
        gamma = driver::mag_color == 8 ? gamma8 : gamma16;
    }
}

void select_palette() {
    const bool sixteen = driver::mag_color == 16;
    mag_r = sixteen ? mag16_r : mag8_r;
    mag_g = sixteen ? mag16_g : mag8_g;
    mag_b = sixteen ? mag16_b : mag8_b;
}

}  // namespace reduce
