// The palette and dither anytomag chooses itself (--auto-palette,
// --shared-palette, --dither fs): the autopalette library on the pixels of
// the bitmap handed to tulve, and what tulve is then handed instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "autopalette.h"
#include "settings.h"

namespace anytomag {

// True when anytomag chooses the palette or dithers: every input then goes
// through libvips, whose pixels it needs.
bool chooses_palette(const settings& s);

struct sized_picture {
    std::vector<uint8_t> rgb;  // R G B, top line first
    int width = 0, height = 0;
};

// The picture of the batch's job `index` as tulve would be handed it;
// false when it cannot be read (its own conversion reports why).
using picture_loader = std::function<bool(std::size_t index, sized_picture& out)>;

// The palette of all the inputs (--shared-palette), or why there is none.
struct shared_palette {
    std::vector<std::array<uint8_t, 3>> colours;  // R G B
    std::string error;
};

// Chooses it from every one of `count` jobs that `load` reads.
shared_palette choose_shared(const settings& s, std::size_t count, const picture_loader& load);

// Writes tulve's palette file (`palette_file`) and, for libimagequant's
// dithering, the 4-bit bitmap (`indexed`) into `folder`. `run` gets the
// palette switch and `bitmap` becomes the file tulve converts. With
// --shared-palette the picture is dithered to `shared`. Returns an error
// text, or empty.
std::string hand_palette(const settings& s, const sized_picture& pic, const std::string& folder,
                         const char* palette_file, const char* indexed, const shared_palette& shared,
                         settings& run, std::string& bitmap);

// A new file of the private folder; an error text, or empty.
std::string write_file(const std::string& path, const void* data, std::size_t size);

// --colors 256: the picture's own 256 colours, or the shared ones, and
// libimagequant's dithering onto them, for the 256-colour MAG writer.
// Returns an error text, or empty.
std::string indexed_256(const settings& s, const sized_picture& pic, const shared_palette& shared,
                        autopalette::indexed_picture& out);

// The same for a picture too large to hold as the dither above needs it:
// its colours chosen on `sample` (or the shared ones), then the 24-bit
// `bitmap` of width x height read back a line at a time and diffused onto
// them. An error text, or empty.
std::string indexed_256_lines(const settings& s, const sized_picture& sample, const shared_palette& shared,
                              const std::string& bitmap, int width, int height, autopalette::indexed_picture& out);

}  // namespace anytomag
