// Independent of test_pictures/mag_decode on purpose: the two decoders check each
// other, so they share no code and are not to be merged.
//
// The MAG file, as this decoder reads it:
//
//   "MAKI02  "            signature, 8 bytes
//   machine               4 bytes
//   user                  18 bytes (a space, then the name)
//   comment               any bytes up to the first 0x1A
//   0x1A                  end byte
//   header                32 bytes; every offset below counts from its first byte
//     0 top byte (0)  1 machine code  2 machine flag  3 screen mode
//     4 x0  6 y0  8 x1  10 y1                          (16-bit little-endian)
//     12 flag A offset  16 flag B offset  20 flag B size
//     24 pixel offset   28 pixel size                  (32-bit little-endian)
//   palette               16 entries (256 with screen-mode bit 7) of G, R, B
//   flag A, flag B, pixel data: at their offsets, in any order
//
// A word is 16 bits of pixel data: 4 pixels of 4 bits, or 2 of 8 bits at
// 256 colours, the leftmost in the high bits. A flag byte holds the flags of
// two words, the left one in the high nibble, so it covers 8 pixels (4 at
// 256 colours). Stored lines run from the flag byte holding x0 to the one
// holding x1. Flag A has a bit per flag byte, most significant first; a set
// bit takes the next flag-B byte, which is combined by exclusive or with the
// flag byte above (0 above the first line), a clear bit keeps that byte.
// Flag 0 takes the next word of the pixel data; flags 1 to 15 copy a word
// from one of fifteen positions to the left and above.
//
// Decoding runs in two passes over the flags. The first checks everything
// the file must hold (flag-B bytes, references inside the picture, words of
// pixel data) and needs one flag line of memory; only then is the picture
// allocated, and the second pass copies words without further checks.
#include "magview.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>

#include "mag_references.h"
#include "messages.h"

namespace magview {
namespace {

constexpr char signature[] = "MAKI02  ";
static_assert(sizeof signature == signature_size + 1);
constexpr std::size_t machine_size = 4;
constexpr std::size_t user_size = 18;
constexpr std::size_t comment_start = signature_size + machine_size + user_size;
constexpr uint8_t end_byte = 0x1A;
constexpr std::size_t header_size = 32;

constexpr uint8_t mode_200_lines = 0x01;
constexpr uint8_t mode_8_colours = 0x02;
constexpr uint8_t mode_digital = 0x04;
constexpr uint8_t mode_256_colours = 0x80;

uint32_t le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// 4112 as "4,112": the positions and counts in messages.
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Where the three bodies start, as file positions, and the line layout.
struct layout {
    std::size_t flag_a = 0, flag_b = 0, pixels = 0;
    uint32_t flag_bytes = 0;       // per stored line
    uint32_t pixels_per_word = 4;  // 4 at 16 colours, 2 at 256
    uint32_t first_pixel = 0;      // x0's place in the stored line
};

// Walks the flags line by line: each call to next() leaves in `line` the
// flag bytes of the next line, flag B combined with the line above. The
// caller has checked that flag A and flag B hold what the walk reads.
struct flag_walk {
    flag_walk(const uint8_t* data, const layout& l)
        : a(data + l.flag_a), b(data + l.flag_b), line(l.flag_bytes, 0) {}

    void next() {
        for (uint8_t& f : line) {
            if (a[bit >> 3] & (0x80u >> (bit & 7))) f ^= *b++;
            ++bit;
        }
    }

    const uint8_t* a;
    const uint8_t* b;
    uint64_t bit = 0;
    std::vector<uint8_t> line;
};

// The flag of word w of a flag line.
uint8_t flag_of(const std::vector<uint8_t>& line, uint32_t w) {
    const uint8_t f = line[w >> 1];
    return static_cast<uint8_t>(w & 1 ? f & 0x0F : f >> 4);
}

std::string ends_inside(std::size_t size, const char* what, std::size_t from, std::size_t n) {
    return text::say(text::cut_inside, {grouped(size), what, grouped(from), grouped(from + n - 1)});
}

// Signature, machine, user, comment and end byte; the header's position.
std::string read_identification(const uint8_t* d, std::size_t size, picture& out,
                                std::size_t& header) {
    if (size < signature_size || std::memcmp(d, signature, signature_size) != 0)
        return text::not_mag;
    if (size < comment_start)
        return ends_inside(size, text::identification, signature_size, machine_size + user_size);
    out.machine.assign(reinterpret_cast<const char*>(d) + signature_size, machine_size);
    out.user.assign(reinterpret_cast<const char*>(d) + signature_size + machine_size, user_size);
    const uint8_t* end = std::find(d + comment_start, d + size, end_byte);
    if (end == d + size) return text::no_end_byte;
    out.comment.assign(reinterpret_cast<const char*>(d) + comment_start,
                       static_cast<std::size_t>(end - d) - comment_start);
    header = static_cast<std::size_t>(end - d) + 1;
    return "";
}

// The 32-byte header and the palette after it.
std::string read_header(const uint8_t* d, std::size_t size, std::size_t h, picture& out) {
    if (size - h < header_size) return ends_inside(size, text::header, h, header_size);
    const uint8_t* p = d + h;
    out.machine_code = p[1];
    out.machine_flag = p[2];
    out.screen_mode = p[3];
    out.colors = out.screen_mode & mode_256_colours ? 256 : 16;
    out.lines200 = out.screen_mode & mode_200_lines;
    out.colors8 = out.screen_mode & mode_8_colours;
    out.digital = out.screen_mode & mode_digital;
    out.x0 = static_cast<uint16_t>(le(p + 4, 2));
    out.y0 = static_cast<uint16_t>(le(p + 6, 2));
    out.x1 = static_cast<uint16_t>(le(p + 8, 2));
    out.y1 = static_cast<uint16_t>(le(p + 10, 2));

    const std::size_t pal = h + header_size, pal_size = 3 * std::size_t{out.colors};
    if (size - pal < pal_size)
        return ends_inside(size, out.colors == 256 ? text::palette_256 : text::palette, pal, pal_size);
    out.palette.resize(out.colors);
    for (unsigned j = 0; j < out.colors; ++j) {
        const uint8_t* e = d + pal + 3 * j;  // green, red, blue
        out.palette[j] = {e[1], e[0], e[2]};
    }
    return "";
}

// x0..x1 by y0..y1, its size against the limit, and the stored line.
std::string read_geometry(picture& out, const limits& lim, layout& l) {
    if (out.x1 < out.x0)
        return text::say(text::x_order, {grouped(out.x1), grouped(out.x0)});
    if (out.y1 < out.y0)
        return text::say(text::y_order, {grouped(out.y1), grouped(out.y0)});
    out.width = uint32_t{out.x1} - out.x0 + 1;
    out.height = uint32_t{out.y1} - out.y0 + 1;
    const uint64_t pixels = uint64_t{out.width} * out.height;
    // A 32-bit build (WebAssembly) cannot index more pixels than its size_t
    // counts, whatever limit the caller sets.
    const uint64_t allowed = std::min<uint64_t>(lim.max_pixels, std::numeric_limits<std::size_t>::max());
    if (pixels > allowed)
        return text::say(text::too_many_pixels, {grouped(out.width), grouped(out.height),
                                                 grouped(pixels), grouped(allowed)});
    l.pixels_per_word = out.colors == 256 ? 2 : 4;
    const uint32_t per_flag_byte = 2 * l.pixels_per_word;
    l.flag_bytes = out.x1 / per_flag_byte - out.x0 / per_flag_byte + 1;
    l.first_pixel = out.x0 % per_flag_byte;
    return "";
}

// The three body offsets, each inside the file.
std::string read_offsets(const uint8_t* d, std::size_t size, std::size_t h, layout& l) {
    const uint8_t* p = d + h;
    const struct {
        const char* name;
        int at;
        std::size_t* pos;
    } bodies[] = {{text::flag_a, 12, &l.flag_a}, {text::flag_b, 16, &l.flag_b}, {text::pixels, 24, &l.pixels}};
    for (const auto& b : bodies) {
        const uint64_t pos = uint64_t{h} + le(p + b.at, 4);
        if (pos > size)
            return text::say(text::offset_outside,
                             {b.name, grouped(le(p + b.at, 4)), grouped(pos), grouped(size)});
        *b.pos = static_cast<std::size_t>(pos);
    }
    return "";
}

std::string body_ends(const char* name, std::size_t size, uint64_t needs) {
    return text::say(text::body_ends, {name, grouped(size), grouped(needs)});
}

// First pass: flag A and flag B are in the file, every reference lies inside
// the picture, and the pixel data holds a word for every flag 0.
std::string check_flags(const uint8_t* d, std::size_t size, const picture& pic, const layout& l) {
    const uint64_t a_bits = uint64_t{l.flag_bytes} * pic.height;
    const uint64_t a_end = l.flag_a + (a_bits + 7) / 8;
    if (a_end > size) return body_ends(text::flag_a_data, size, a_end);
    // A set bit of flag A takes one flag-B byte; bits past the last flag
    // byte, in flag A's last byte, stand for nothing.
    uint64_t b_needed = 0;
    for (const uint8_t* a = d + l.flag_a; a != d + a_end; ++a) b_needed += std::bitset<8>(*a).count();
    if (a_bits % 8 != 0) b_needed -= std::bitset<8>(d[a_end - 1] & (0xFFu >> (a_bits % 8))).count();
    if (l.flag_b + b_needed > size) return body_ends(text::flag_b_data, size, l.flag_b + b_needed);

    flag_walk walk(d, l);
    const uint32_t words = 2 * l.flag_bytes;
    uint64_t stored = 0;
    for (uint32_t y = 0; y < pic.height; ++y) {
        walk.next();
        for (uint32_t w = 0; w < words; ++w) {
            const uint8_t f = flag_of(walk.line, w);
            const reference r = references[f];
            if (f == 0)
                ++stored;
            else if (r.lines_up > y || r.words_left > w)
                return text::say(text::reference_outside, {grouped(y), grouped(w), std::to_string(f),
                                                           r.lines_up > y ? text::above : text::left});
        }
    }
    const uint64_t p_end = l.pixels + 2 * stored;
    if (p_end > size) return body_ends(text::pixels, size, p_end);
    return "";
}

// Second pass: words into a ring of the last 17 stored lines, and from each
// line the pixels x0..x1 into the picture.
void decode_pixels(const uint8_t* d, picture& pic, const layout& l) {
    const uint32_t words = 2 * l.flag_bytes;
    constexpr uint32_t ring_lines = max_lines_up + 1;
    std::vector<uint16_t> ring(std::size_t{words} * ring_lines);
    pic.pixels.assign(std::size_t{pic.width} * pic.height, 0);

    flag_walk walk(d, l);
    const uint8_t* src = d + l.pixels;
    const uint32_t bits = 16 / l.pixels_per_word;
    const uint16_t mask = static_cast<uint16_t>((1u << bits) - 1);
    for (uint32_t y = 0; y < pic.height; ++y) {
        walk.next();
        uint16_t* line = &ring[std::size_t{y % ring_lines} * words];
        for (uint32_t w = 0; w < words; ++w) {
            const uint8_t f = flag_of(walk.line, w);
            if (f == 0) {
                line[w] = static_cast<uint16_t>(src[0] << 8 | src[1]);
                src += 2;
            } else {
                const reference r = references[f];
                line[w] = ring[std::size_t{(y - r.lines_up) % ring_lines} * words + w - r.words_left];
            }
        }
        uint8_t* out = &pic.pixels[std::size_t{y} * pic.width];
        for (uint32_t x = 0; x < pic.width; ++x) {
            const uint32_t c = x + l.first_pixel;
            const uint32_t shift = 16 - bits * (c % l.pixels_per_word + 1);
            out[x] = static_cast<uint8_t>(line[c / l.pixels_per_word] >> shift & mask);
        }
    }
}

}  // namespace

std::string decode(const uint8_t* data, std::size_t size, picture& out, const limits& lim) {
    out = picture{};
    std::size_t header = 0;
    layout l;
    std::string why = read_identification(data, size, out, header);
    if (why.empty()) why = read_header(data, size, header, out);
    if (why.empty()) why = read_geometry(out, lim, l);
    if (why.empty()) why = read_offsets(data, size, header, l);
    if (why.empty()) why = check_flags(data, size, out, l);
    if (why.empty()) decode_pixels(data, out, l);
    return why;
}

bool is_mag(const uint8_t* head, std::size_t size) {
    return size >= signature_size && std::memcmp(head, signature, signature_size) == 0;
}

palette pc98_colours(palette p) {
    for (auto& c : p)
        for (uint8_t& v : c) v = pc98_shade(v);
    return p;
}

palette pc98_colours(const picture& pic) {
    return pic.colors == 256 ? pic.palette : pc98_colours(pic.palette);
}

}  // namespace magview
