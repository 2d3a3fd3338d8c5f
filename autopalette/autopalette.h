// A picture's own 16 (or 8) colours out of the PC-98's 4096, and what tulve
// is handed to convert it with them.
//
// A PC-98 shows 16 of 4096 colours: 4 bits a component. A palette byte b of
// a MAG file shows as (b >> 4) * 17, and tulve stores a palette component v
// as v | 0x0F (0 stays 0), so a component that is a multiple of 17 shows
// exactly as tulve reduced against it. Every palette chosen here has
// components 17 * n (n = 0..15): "the 4096 grid".
//
// The chooser builds on libimagequant (its palette put on the grid with
// liq_set_min_posterization(4)) and picks, per picture, the candidate
// palette that scores best under the dither that will be used. It depends on
// the C++ standard library, libimagequant and magview (standard library
// only: the colours a PC-98 shows) alone, runs libimagequant in the calling
// thread, and gives the same result for the same pixels on every run:
// anytomag and the web page both use it and write the same MAG files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace autopalette {

using colour = std::array<uint8_t, 3>;  // R, G, B

// A picture as tulve is to see it: sRGB, opaque (flattened), already at its
// final size. Rows top line first, 3 bytes a pixel (R, G, B), no padding.
struct picture {
    const uint8_t* rgb = nullptr;
    int width = 0, height = 0;
};

enum class dither {
    tulve,  // tulve's own error diffusion: tulve gets the 24-bit picture and the palette file
    fs,     // libimagequant's dithering: tulve gets a 4-bit bitmap of exactly the palette's colours
    eye,    // a dither that models the eye (direct binary search): a 4-bit bitmap too
    best,   // whichever scores best on this picture
};

struct options {
    int colors = 16;                 // 16, or 8 (tulve's /8)
    bool adaptive = true;            // false: tulve's fixed palette
    dither method = dither::tulve;
    // Threads of the eye's dither (one in the page's WebAssembly); the
    // result is the same with any number.
    int threads = 1;
};

// What a user asks for, in anytomag's options or the page's.
struct request {
    int colors = 16;
    bool adaptive = false;         // the picture's own palette
    std::optional<dither> asked;   // none: the chooser's default for the palette
};

// The colours are chosen for this picture when it gets a palette of its own
// or a dither other than tulve's: the chooser then needs its pixels, so
// every file is decoded first and tulve gets what `prepare` gives. Otherwise
// tulve converts the file itself with its fixed colours.
bool chooses_colours(const request& r);

// The chooser's options for a request: with no dither asked, the best on
// each picture for its own palette, tulve's for the fixed one.
options options_for(const request& r);

// What tulve is handed for one picture.
struct tulve_input {
    std::string error;             // empty on success; otherwise a one-line English reason
    dither used = dither::tulve;   // tulve, fs or eye (never best)
    // The palette, `colors` entries. Adaptive: on the 4096 grid, unless
    // tulve's own fixed palette scores best, which is then handed over as
    // it is (no palette file). Fixed: tulve's own values (128, 192, 255),
    // as its MAG file stores them.
    std::vector<colour> palette;
    // The palette file for tulve's /P (palette_file_text), or empty: tulve's
    // own fixed palette, no /P.
    std::string palette_file;
    // Used dither fs or eye: a 4-bit Windows bitmap (indexed_bitmap) of the
    // picture, whose colour table is `palette`; tulve converts it in place
    // of the 24-bit picture and maps its colours one to one. Empty with
    // tulve's dither.
    std::vector<uint8_t> bitmap;
};

// Chooses the palette (adaptive) and dithers (fs) one picture.
tulve_input prepare(const picture& p, const options& o);

// The same with a palette already chosen (choose_shared); only the dither is
// done here. `palette` has `colors` entries.
tulve_input prepare_with(const picture& p, const options& o, const std::vector<colour>& palette);

// One palette for all the pictures (libimagequant's histogram of several
// images), for pictures shown one after another or on one screen. On the
// 4096 grid, `colors` entries. Empty, with `error` set, on failure.
std::vector<colour> choose_shared(const std::vector<picture>& pictures, const options& o,
                                  std::string& error);

// The same, one picture at a time, so that a picture's pixels can be freed
// once added: libimagequant's histogram keeps what it needs of each. The
// palette is the one choose_shared gives for the same pictures.
class shared_chooser {
public:
    explicit shared_chooser(const options& o);
    ~shared_chooser();
    shared_chooser(const shared_chooser&) = delete;
    shared_chooser& operator=(const shared_chooser&) = delete;
    // False, with the reason kept for choose(), when it cannot be added.
    bool add(const picture& p);
    std::vector<colour> choose(std::string& error);

private:
    struct state;
    std::unique_ptr<state> state_;
};

// tulve's palette file for a palette of 16 or 8 entries: 32 lines "r,g,b".
// Lines 1-16 are the 16-colour palette, lines 17-32 the 8-colour one; an
// 8-entry palette goes to lines 17-24 and again to 25-32 (and 1-16).
std::string palette_file_text(const std::vector<colour>& palette);

// A 4-bit Windows bitmap (bitmap_writer::file4: 16-entry colour table, rows
// bottom line first) of `indices` (width * height, top line first) and
// `palette`.
std::vector<uint8_t> indexed_bitmap(int width, int height, const std::vector<uint8_t>& indices,
                                    const std::vector<colour>& palette);

// The 256-colour mode (a file tulve never writes, see mag256): the picture's
// own 256 colours, 8 bits a component (that mode shows them as stored), and
// libimagequant's dithering onto them.
struct indexed_picture {
    std::string error;             // empty on success; otherwise a one-line English reason
    std::vector<colour> palette;   // 256 entries; those no pixel uses repeat the first
    std::vector<uint8_t> indices;  // width * height, top line first
};

inline constexpr int colors_256 = 256;

// Chooses the palette and dithers one picture.
indexed_picture prepare_256(const picture& p);

// Dithers one picture onto a palette already chosen (shared_chooser with
// options::colors 256), of 256 entries.
indexed_picture prepare_256_with(const picture& p, const std::vector<colour>& palette);

// For a picture too large for that dither, which holds some 90 bytes a
// pixel: its 256 colours chosen on a sample (libimagequant's, as they
// come), or why there are none,
std::vector<colour> choose_256(const picture& sample, std::string& error);

// then its lines, top line first, dithered onto them one at a time by
// Floyd and Steinberg's error diffusion in CIE Lab (along alternate
// directions on alternate lines): memory that of two lines. It is also
// where that dither starts from.
class diffusion_256 {
public:
    using point = std::array<int, 3>;  // CIE Lab in sixteenths
    diffusion_256(const std::vector<colour>& palette, int width);
    // `width` pixels of R G B into as many palette indices.
    void line(const uint8_t* rgb, uint8_t* index);

private:
    std::size_t nearest(const point& v);
    int width_;
    long line_ = 0;
    std::size_t last_ = 0;  // the entry the last pixel took
    std::vector<point> lab_;             // the palette's entries
    std::vector<std::pair<int, uint8_t>> by_lightness_;  // their lightness and index, in order
    std::vector<int64_t> here_, below_;  // the errors carried to this line and the next
};

}  // namespace autopalette
