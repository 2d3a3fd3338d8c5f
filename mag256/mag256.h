// mag256: a writer of 256-colour MAG files, for anytomag and the web page
// (standard library only, so the page compiles it to WebAssembly). tulve
// writes 16 and 8 colours itself and does not use it.
//
// The files are as small as the format lets them be: every word that equals
// one at a reference position is copied rather than stored, and among the
// references that match, each column of flag bytes takes the ones that make
// the fewest flag bytes differ from the line above (those are the flag-B
// bytes), found exactly by a shortest path down the column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mag256 {

using colour = std::array<uint8_t, 3>;  // R G B, the bytes as stored

struct picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;         // width * height palette indices, top line first
    std::array<colour, 256> palette{};
};

// The identification block and the header's free fields.
struct fields {
    std::string machine = "PC98";        // exactly 4 bytes
    std::string user = std::string(18, ' ');  // exactly 18 bytes (a space, then the name)
    std::string comment;                 // any bytes but 0x1A
    uint8_t machine_code = 0, machine_flag = 0;
    uint16_t x0 = 0, y0 = 0;             // where the picture's first pixel lies on the screen
};

// The MAG file of `pic` into `out`. Returns an empty string, or a one-line
// English message saying why the picture or fields cannot be written (and
// `out` is then left empty).
std::string encode(const picture& pic, const fields& f, std::string& out);

// The same file handed to `write` in consecutive pieces of at most 64 KiB,
// none before the picture and fields are found writable: memory beyond the
// picture's stays a quarter of a byte a pixel.
using sink = std::function<void(const char* data, std::size_t size)>;
std::string encode(const picture& pic, const fields& f, const sink& write);

}  // namespace mag256
