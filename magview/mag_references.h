// The positions a MAG flag copies a word from, shared by the decoder and the
// 256-colour writer (test_pictures/mag_decode keeps its own on purpose, so
// that a mistake here still shows).
#pragma once

#include <cstdint>

namespace magview {

// Indexed by flag: how many words to the left and how many lines up the
// copied word lies. Entry 0 is flag 0, which copies nothing.
struct reference {
    uint32_t words_left, lines_up;
};
inline constexpr reference references[16] = {
    {0, 0}, {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2},
    {2, 2}, {0, 4}, {1, 4}, {2, 4}, {0, 8}, {1, 8}, {2, 8}, {0, 16},
};
inline constexpr uint32_t max_lines_up = 16;

}  // namespace magview
