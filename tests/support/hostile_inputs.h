// Hostile inputs in tables: bitmaps of absurd sizes, palette counts and
// offsets out of range, header sizes of every kind, icon directories that
// point past the end, each with what the program must make of it. The
// hostile tests check those outcomes; the comparison of the Windows build
// runs the same files on both builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_pictures/images.h"

namespace test::hostile {

using bytes = std::string;

struct input {
    std::string what;
    bytes file;
    const char* message;  // nullptr: converts
    int x_mag = 0, height = 0;
};

// One table: the name the files are given and the switches of every run.
struct table {
    std::string source;
    std::vector<std::string> switches;
    std::vector<input> cases;
};

// Palette entries that are exact colours of the built-in 16-colour target
// palette (entry i is colour i % 16), and a picture of indexes below
// `colours`.
std::vector<img::rgb> target_palette(int entries);
std::vector<uint32_t> picture(int w, int h, int colours);
// The message of a row that cannot be read, by bit depth.
const char* row_read_message(int bits);
img::icon_fields icon_of(int w, int h, uint16_t colours);
// A bitmap whose header claims the size given, with rows for a few pixels.
bytes bmp_with(int bits, int32_t width, int32_t height, uint32_t header = 40);

std::vector<input> absurd_sizes();                       // as src.bmp
std::vector<input> palettes_offsets_and_header_sizes();  // as src.bmp
std::vector<table> icon_directories();                   // src.ico with /I001, /I003, /I999
std::vector<table> bad_input_tables();                   // all of them
}  // namespace test::hostile
