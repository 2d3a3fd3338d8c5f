// What tulve reads: its palette file and a 4-bit bitmap.
#include <cstdio>

#include "autopalette.h"
#include "bitmap_writer.h"

namespace autopalette {

// tulve reads 32 data lines "r,g,b": lines 1-16 replace its 16-colour
// palette, lines 17-32 its 8-colour one, whichever the run uses. An 8-colour
// run searches lines 17-24 and stores lines 17-32 in the MAG file.
std::string palette_file_text(const std::vector<colour>& palette) {
    const std::size_t n = palette.size();
    std::string text;
    char line[16];
    for (std::size_t k = 0; k < 32; ++k) {
        const colour& c = palette[k % n];
        std::snprintf(line, sizeof line, "%u,%u,%u\n", c[0], c[1], c[2]);
        text += line;
    }
    return text;
}

std::vector<uint8_t> indexed_bitmap(int width, int height, const std::vector<uint8_t>& indices,
                                    const std::vector<colour>& palette) {
    return bitmap_writer::file4(width, height, indices.data(), palette);
}

}  // namespace autopalette
