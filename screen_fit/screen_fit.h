// The size a picture becomes under each geometry choice, and the measure
// that tells pixel art from a photograph when a picture is enlarged: the
// rules anytomag and the web page share. Standard library only, so the
// WebAssembly build compiles it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen_fit {

// The PC-98's screen, the box of the default and of --pc98.
inline constexpr int screen_width = 640;
inline constexpr int screen_height = 400;

enum class mode {
    keep,    // as it is
    shrink,  // larger than the box: fitted inside it, never enlarged, not padded
    fit,     // scaled to fit inside the box, padded to it
    fill,    // scaled to cover the box, cropped to it
    size,    // scaled to exactly the box
};

// Where a picture goes. The scaled picture's top left corner lies at x, y
// of the result, centred (negative when it is cropped); the rest of the
// result is background.
struct placement {
    int width = 0, height = 0;                // the result
    int x = 0, y = 0;                         // the scaled picture on it
    int scaled_width = 0, scaled_height = 0;  // the picture once scaled
    bool scaled = false;    // scaled_width x scaled_height is not the source's size
    bool enlarged = false;  // in either direction
};

// A picture of width x height (upright, each at least 1) under `m` with a
// box of box_width x box_height (each at least 1; unused by keep).
placement place(mode m, int box_width, int box_height, int width, int height);

// True when the picture reads as pixel art, which an enlargement keeps
// sharp (nearest neighbour) rather than smooth: no more colours than a MAG
// file holds (16), or a GIF's 256 at most with most neighbouring pixels
// alike. `rgb` is 3 bytes a pixel, rows top first.
bool pixel_art(const uint8_t* rgb, int width, int height);

}  // namespace screen_fit
