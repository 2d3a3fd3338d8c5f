// The file, front to back: "MAKI02  ", machine (4), user (18), comment, 0x1A;
// the 32-byte header (offsets from its first byte); the palette, 256 entries
// of G R B; flag A, flag B and the pixel data, in that order, without gaps.
//
// A word is two pixels (the left one in the high byte) and a flag byte the
// flags of two words, so stored lines run from column x0 & ~3 to the flag
// byte holding x1. The columns stored outside the picture are free: each
// takes the value that lets its word copy a reference, where one agrees on
// the columns that are picture.
//
// Every word that equals the word at some reference position is copied (a
// stored word costs two bytes, as much as the two flag-B bytes, its own
// line's and the next's, that storing it could ever save). What
// is left to choose is which matching reference each word names, and the
// only cost of that choice is flag B: a flag byte that differs from the one
// above it costs a byte. That cost lives within one column of flag bytes,
// so each column is a shortest path down its lines, where a step costs 1
// when the byte changes. The cheapest states of a line are all the bytes
// whose high nibble names a matching reference of the left word and low
// nibble one of the right word, cut down to those of the cheapest states
// above when any remain; both sets are products of two flag sets, so two
// 16-bit masks hold each. Walking back up, a byte is kept while it is among
// the cheapest states above, otherwise any of those is taken.
#include "mag256.h"

#include <initializer_list>
#include <limits>

#include "messages.h"

namespace mag256 {
namespace {

constexpr char signature[] = "MAKI02  ";
constexpr std::size_t header_size = 32;
constexpr std::size_t palette_size = 256 * 3;
constexpr uint8_t mode_256_colours = 0x80;
constexpr uint32_t pixels_per_flag_byte = 4;

// The reference positions by flag: words to the left, lines up.
struct reference {
    uint32_t left, up;
};
constexpr reference references[16] = {
    {0, 0}, {1, 0}, {2, 0}, {4, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2},
    {2, 2}, {0, 4}, {1, 4}, {2, 4}, {0, 8}, {1, 8}, {2, 8}, {0, 16},
};
// Where a padding column looks first for a word to agree with: the nearest.
constexpr uint8_t padding_order[15] = {4, 1, 5, 6, 7, 9, 10, 2, 8, 11, 12, 13, 14, 3, 15};

std::string say(const char* templ, std::initializer_list<uint64_t> values) {
    std::string out;
    auto next = values.begin();
    for (const char* p = templ; *p; ++p) {
        if (p[0] == '{' && p[1] == '}' && next != values.end()) {
            std::string digits = std::to_string(*next++);
            for (std::size_t i = 0; i < digits.size(); ++i) {
                if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
                out += digits[i];
            }
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

struct layout {
    uint32_t first_column;   // screen column of the first stored pixel
    uint32_t bytes_per_line; // flag bytes
    uint32_t words_per_line;
    uint32_t lines;
};

class words_of {
public:
    words_of(const picture& pic, const fields& f, const layout& g) : pic_(pic), f_(f), g_(g) {
        words_.resize(std::size_t{g.words_per_line} * g.lines);
        for (uint32_t y = 0; y < g.lines; ++y)
            for (uint32_t j = 0; j < g.words_per_line; ++j) words_[index(y, j)] = word(y, j);
    }
    uint16_t at(uint32_t y, uint32_t j) const { return words_[index(y, j)]; }
    const uint16_t* line(uint32_t y) const { return words_.data() + index(y, 0); }

private:
    std::size_t index(uint32_t y, uint32_t j) const { return std::size_t{y} * g_.words_per_line + j; }

    // The pixel at a stored column, or -1 outside the picture.
    int pixel(uint32_t y, uint32_t column) const {
        if (column < f_.x0 || column - f_.x0 >= pic_.width) return -1;
        return pic_.pixels[std::size_t{y} * pic_.width + (column - f_.x0)];
    }

    uint16_t word(uint32_t y, uint32_t j) {
        const uint32_t column = g_.first_column + 2 * j;
        const int left = pixel(y, column), right = pixel(y, column + 1);
        if (left >= 0 && right >= 0) return static_cast<uint16_t>(left << 8 | right);
        // Padding: the nearest reference that agrees on the picture's
        // column, else the picture's pixel repeated (or 0 for no picture).
        for (uint8_t r : padding_order) {
            const reference& ref = references[r];
            if (ref.up > y || ref.left > j) continue;
            const uint16_t there = words_[index(y - ref.up, j - ref.left)];
            if ((left < 0 || (there >> 8) == left) && (right < 0 || (there & 0xFF) == right)) return there;
        }
        const int v = left >= 0 ? left : right >= 0 ? right : 0;
        return static_cast<uint16_t>(v << 8 | v);
    }

    const picture& pic_;
    const fields& f_;
    const layout& g_;
    std::vector<uint16_t> words_;
};

// The flags whose reference holds the same word, bit r for flag r; flag 0
// alone when none does.
uint16_t matches(const words_of& w, uint32_t y, uint32_t j) {
    const uint16_t here = w.at(y, j);
    uint16_t m = 0;
    for (unsigned r = 1; r < 16; ++r) {
        const reference& ref = references[r];
        if (ref.up <= y && ref.left <= j && w.at(y - ref.up, j - ref.left) == here)
            m = static_cast<uint16_t>(m | 1u << r);
    }
    return m != 0 ? m : 1;
}

unsigned lowest(uint16_t mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }

// The flag bytes of every line, before the exclusive or with the line
// above, chosen for the fewest flag-B bytes.
std::vector<uint8_t> choose_flags(const words_of& w, const layout& g) {
    const uint32_t n = g.bytes_per_line;
    // Cheapest states per flag byte: the left word's flag mask in the low
    // half, the right word's in the high half.
    std::vector<uint32_t> cheapest(std::size_t{n} * g.lines);
    for (uint32_t y = 0; y < g.lines; ++y)
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t ml = matches(w, y, 2 * k), mr = matches(w, y, 2 * k + 1);
            const uint32_t above = y ? cheapest[std::size_t{y - 1} * n + k] : 0x10001u;  // byte 0
            const uint32_t l = ml & above & 0xFFFF, r = mr & above >> 16;
            cheapest[std::size_t{y} * n + k] = l && r ? (r << 16 | l) : (mr << 16 | ml);
        }

    std::vector<uint8_t> flags(cheapest.size());
    for (uint32_t k = 0; k < n; ++k) {
        unsigned l = 0, r = 0;
        for (uint32_t y = g.lines; y-- > 0;) {
            const uint32_t c = cheapest[std::size_t{y} * n + k];
            const auto cl = static_cast<uint16_t>(c), cr = static_cast<uint16_t>(c >> 16);
            if (y + 1 == g.lines || !(cl >> l & 1) || !(cr >> r & 1)) {
                l = lowest(cl);
                r = lowest(cr);
            }
            flags[std::size_t{y} * n + k] = static_cast<uint8_t>(l << 4 | r);
        }
    }
    return flags;
}

void put16(std::string& b, uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8 & 0xFF);
}

void put32(std::string& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::string check(const picture& pic, const fields& f) {
    using namespace text;
    if (pic.width == 0 || pic.height == 0) return say(empty, {pic.width, pic.height});
    if (pic.pixels.size() != uint64_t{pic.width} * pic.height)
        return say(pixel_count, {pic.pixels.size(), pic.width, pic.height});
    const uint64_t x1 = uint64_t{f.x0} + pic.width - 1, y1 = uint64_t{f.y0} + pic.height - 1;
    if (x1 > 0xFFFF || y1 > 0xFFFF) return say(off_screen, {x1, y1});
    if (f.machine.size() != 4) return say(machine_size, {f.machine.size()});
    if (f.user.size() != 18) return say(user_size, {f.user.size()});
    if (f.comment.find('\x1a') != std::string::npos) return end_byte;
    return {};
}

}  // namespace

std::string encode(const picture& pic, const fields& f, std::string& out) {
    out.clear();
    if (std::string why = check(pic, f); !why.empty()) return why;
    const uint32_t x1 = f.x0 + pic.width - 1;
    layout g;
    g.first_column = f.x0 / pixels_per_flag_byte * pixels_per_flag_byte;
    g.bytes_per_line = x1 / pixels_per_flag_byte - f.x0 / pixels_per_flag_byte + 1;
    g.words_per_line = 2 * g.bytes_per_line;
    g.lines = pic.height;

    const words_of words(pic, f, g);
    const std::vector<uint8_t> flags = choose_flags(words, g);

    const uint32_t n = g.bytes_per_line;
    std::string flag_a((flags.size() + 7) / 8, '\0'), flag_b, pixel_data;
    for (uint32_t y = 0; y < g.lines; ++y) {
        const uint8_t* line = flags.data() + std::size_t{y} * n;
        const uint16_t* stored = words.line(y);
        for (uint32_t k = 0; k < n; ++k) {
            for (unsigned half = 0; half < 2; ++half) {
                const unsigned flag = half ? line[k] & 0x0F : line[k] >> 4;
                if (flag != 0) continue;
                const uint16_t word = stored[2 * k + half];
                pixel_data += static_cast<char>(word >> 8);
                pixel_data += static_cast<char>(word & 0xFF);
            }
            const std::size_t bit = std::size_t{y} * n + k;
            const uint8_t v = static_cast<uint8_t>(line[k] ^ (y ? flags[bit - n] : 0));
            if (v == 0) continue;
            flag_a[bit / 8] = static_cast<char>(flag_a[bit / 8] | 0x80 >> bit % 8);
            flag_b += static_cast<char>(v);
        }
    }

    const uint64_t offset_a = header_size + palette_size, offset_b = offset_a + flag_a.size();
    const uint64_t offset_p = offset_b + flag_b.size(), end = offset_p + pixel_data.size();
    const std::size_t block = 8 + 4 + 18 + f.comment.size() + 1;
    if (block + end > std::numeric_limits<uint32_t>::max()) return text::too_large;

    out.reserve(static_cast<std::size_t>(block + end));
    out = signature;
    out += f.machine + f.user + f.comment + '\x1a';
    out += '\0';
    out += static_cast<char>(f.machine_code);
    out += static_cast<char>(f.machine_flag);
    out += static_cast<char>(mode_256_colours);
    put16(out, f.x0);
    put16(out, f.y0);
    put16(out, x1);
    put16(out, f.y0 + pic.height - 1);
    put32(out, static_cast<uint32_t>(offset_a));
    put32(out, static_cast<uint32_t>(offset_b));
    put32(out, static_cast<uint32_t>(flag_b.size()));
    put32(out, static_cast<uint32_t>(offset_p));
    put32(out, static_cast<uint32_t>(pixel_data.size()));
    for (const colour& c : pic.palette) {
        out += static_cast<char>(c[1]);
        out += static_cast<char>(c[0]);
        out += static_cast<char>(c[2]);
    }
    out += flag_a;
    out += flag_b;
    out += pixel_data;
    return {};
}

}  // namespace mag256
