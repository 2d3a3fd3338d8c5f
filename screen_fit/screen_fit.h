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

// The PC-98's monitor: its 640 x 400 screen fills a 4:3 tube, so a pixel is
// 5 wide to 6 tall; the 200-line mode shows each line twice as tall.
inline constexpr int monitor_wide = 5, monitor_tall = 6;

// The width in the monitor's pixels of a picture `width` square pixels wide
// (6/5 of it, at least 1).
int monitor_width(int width);

// Where a picture of square pixels goes to look right on the monitor: as
// place() does it for the picture once it is monitor_width() wide, so that
// with fill a 4:3 picture covers 640 x 400. `scaled` and `enlarged` compare
// with the picture's own size.
placement place_on_monitor(mode m, int box_width, int box_height, int width, int height);

// The lines of a picture of `height` stored lines as the monitor shows it in
// square pixels: 6/5 of them, twice that in the 200-line mode (400 and 200
// lines both show as 480).
int monitor_height(int height, bool lines200);

// True when the picture reads as pixel art, which an enlargement keeps
// sharp (nearest neighbour) rather than smooth: no more colours than a MAG
// file holds (16), or a GIF's 256 at most with most neighbouring pixels
// alike. `rgb` is 3 bytes a pixel, rows top first.
bool pixel_art(const uint8_t* rgb, int width, int height);

// Pictures are measured only up to this many pixels; a larger one enlarged
// in one direction is taken for no pixel art.
inline constexpr uint64_t pixel_art_measured = uint64_t{1} << 22;

}  // namespace screen_fit
