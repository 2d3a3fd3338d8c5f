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

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "mag_references.h"
#include "messages.h"

namespace mag256 {
namespace {

constexpr char signature[] = "MAKI02  ";
constexpr std::size_t header_size = 32;
constexpr std::size_t palette_size = 256 * 3;
constexpr uint8_t mode_256_colours = 0x80;
constexpr uint32_t pixels_per_flag_byte = 4;

using magview::reference;
using magview::references;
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

// The stored words, read from the picture as they are needed; only the
// padding words (in a line's first and last flag byte) are kept, since
// they depend on the words chosen before them.
class words_of {
public:
    words_of(const picture& pic, const fields& f, const layout& g) : pic_(pic), f_(f), g_(g) {
        padding_.resize(std::size_t{edge_words} * g.lines);
        for (uint32_t y = 0; y < g.lines; ++y)
            for (uint32_t e = 0; e < edge_words; ++e) {
                const uint32_t j = edge_word(e);
                if (j < g.words_per_line) padding_[std::size_t{y} * edge_words + e] = padded(y, j);
            }
    }

    uint16_t at(uint32_t y, uint32_t j) const {
        const uint32_t column = g_.first_column + 2 * j;
        const int left = pixel(y, column), right = pixel(y, column + 1);
        if (left >= 0 && right >= 0) return static_cast<uint16_t>(left << 8 | right);
        return padding_[std::size_t{y} * edge_words + edge_slot(j)];
    }

private:
    // Words 0 and 1 of a line, then its last two.
    static constexpr uint32_t edge_words = 4;
    uint32_t edge_word(uint32_t e) const { return e < 2 ? e : g_.words_per_line - 4 + e; }
    uint32_t edge_slot(uint32_t j) const { return j < 2 ? j : j + 4 - g_.words_per_line; }

    // The pixel at a stored column, or -1 outside the picture.
    int pixel(uint32_t y, uint32_t column) const {
        if (column < f_.x0 || column - f_.x0 >= pic_.width) return -1;
        return pic_.pixels[std::size_t{y} * pic_.width + (column - f_.x0)];
    }

    uint16_t padded(uint32_t y, uint32_t j) const {
        const uint32_t column = g_.first_column + 2 * j;
        const int left = pixel(y, column), right = pixel(y, column + 1);
        if (left >= 0 && right >= 0) return static_cast<uint16_t>(left << 8 | right);
        // Padding: the nearest reference that agrees on the picture's
        // column, else the picture's pixel repeated (or 0 for no picture).
        for (uint8_t r : padding_order) {
            const reference& ref = references[r];
            if (ref.lines_up > y || ref.words_left > j) continue;
            const uint16_t there = at(y - ref.lines_up, j - ref.words_left);
            if ((left < 0 || (there >> 8) == left) && (right < 0 || (there & 0xFF) == right)) return there;
        }
        const int v = left >= 0 ? left : right >= 0 ? right : 0;
        return static_cast<uint16_t>(v << 8 | v);
    }

    const picture& pic_;
    const fields& f_;
    const layout& g_;
    std::vector<uint16_t> padding_;
};

// The flags whose reference holds the same word, bit r for flag r; flag 0
// alone when none does.
uint16_t matches(const words_of& w, uint32_t y, uint32_t j) {
    const uint16_t here = w.at(y, j);
    uint16_t m = 0;
    for (unsigned r = 1; r < 16; ++r) {
        const reference& ref = references[r];
        if (ref.lines_up <= y && ref.words_left <= j && w.at(y - ref.lines_up, j - ref.words_left) == here)
            m = static_cast<uint16_t>(m | 1u << r);
    }
    return m != 0 ? m : 1;
}

unsigned lowest(uint16_t mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }

// Line y's cheapest states per flag byte (the left word's flag mask in the
// low half, the right word's in the high half), from the line above's
// (none for the first line).
void cheapest_line(const words_of& w, const layout& g, uint32_t y, const uint32_t* above, uint32_t* out) {
    for (uint32_t k = 0; k < g.bytes_per_line; ++k) {
        const uint32_t ml = matches(w, y, 2 * k), mr = matches(w, y, 2 * k + 1);
        const uint32_t up = above ? above[k] : 0x10001u;  // byte 0
        const uint32_t l = ml & up & 0xFFFF, r = mr & up >> 16;
        out[k] = l && r ? (r << 16 | l) : (mr << 16 | ml);
    }
}

// The flag bytes of every line, before the exclusive or with the line
// above, chosen for the fewest flag-B bytes. The cheapest states are kept
// at the end of every band of lines only, and a band's are worked out
// again on the way back up: memory in the square root of the lines.
std::vector<uint8_t> choose_flags(const words_of& w, const layout& g) {
    const std::size_t n = g.bytes_per_line;
    uint32_t band = 1;
    while (uint64_t{band} * band < g.lines) ++band;
    const uint32_t bands = (g.lines + band - 1) / band;
    // kept[b]: the states of the line above band b (none above band 0).
    std::vector<uint32_t> kept(n * bands), line(n), next(n);
    for (uint32_t y = 0; y < g.lines; ++y) {
        if (y % band == 0 && y) std::copy(line.begin(), line.end(), kept.begin() + static_cast<std::ptrdiff_t>(n * (y / band)));
        cheapest_line(w, g, y, y ? line.data() : nullptr, next.data());
        std::swap(line, next);
    }
    std::vector<uint32_t>().swap(line);
    std::vector<uint32_t>().swap(next);

    std::vector<uint8_t> flags(n * g.lines);
    std::vector<uint32_t> states(n * band);
    std::vector<unsigned> l(n, 0), r(n, 0);
    for (uint32_t b = bands; b-- > 0;) {
        const uint32_t top = b * band, end = std::min(g.lines, top + band);
        for (uint32_t y = top; y < end; ++y) {
            const uint32_t* above = y == top ? (b ? kept.data() + n * b : nullptr) : states.data() + n * (y - top - 1);
            cheapest_line(w, g, y, above, states.data() + n * (y - top));
        }
        for (uint32_t y = end; y-- > top;)
            for (std::size_t k = 0; k < n; ++k) {
                const uint32_t c = states[n * (y - top) + k];
                const auto cl = static_cast<uint16_t>(c), cr = static_cast<uint16_t>(c >> 16);
                if (y + 1 == g.lines || !(cl >> l[k] & 1) || !(cr >> r[k] & 1)) {
                    l[k] = lowest(cl);
                    r[k] = lowest(cr);
                }
                flags[std::size_t{y} * n + k] = static_cast<uint8_t>(l[k] << 4 | r[k]);
            }
    }
    return flags;
}

// The file's bytes handed on in pieces of a bounded size.
class pieces {
public:
    explicit pieces(const sink& out) : out_(out) { buffer_.reserve(size); }
    ~pieces() { flush(); }
    pieces(const pieces&) = delete;
    pieces& operator=(const pieces&) = delete;
    void add(char c) {
        buffer_ += c;
        if (buffer_.size() == size) flush();
    }
    void add(const std::string& s) {
        for (char c : s) add(c);
    }
    void flush() {
        if (!buffer_.empty()) out_(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr std::size_t size = std::size_t{1} << 16;
    const sink& out_;
    std::string buffer_;
};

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

std::string encode(const picture& pic, const fields& f, const sink& write) {
    if (std::string why = check(pic, f); !why.empty()) return why;
    const uint32_t x1 = f.x0 + pic.width - 1;
    layout g;
    g.first_column = f.x0 / pixels_per_flag_byte * pixels_per_flag_byte;
    g.bytes_per_line = x1 / pixels_per_flag_byte - f.x0 / pixels_per_flag_byte + 1;
    g.words_per_line = 2 * g.bytes_per_line;
    g.lines = pic.height;

    const words_of words(pic, f, g);
    const std::vector<uint8_t> flags = choose_flags(words, g);
    const std::size_t n = g.bytes_per_line;
    // The flag byte as stored: exclusive or with the one above.
    auto stored_flag = [&](std::size_t bit) {
        return static_cast<uint8_t>(flags[bit] ^ (bit >= n ? flags[bit - n] : 0));
    };

    // The sizes first, for the header's offsets.
    uint64_t flag_b_size = 0, pixel_words = 0;
    for (std::size_t bit = 0; bit < flags.size(); ++bit) {
        if (stored_flag(bit) != 0) ++flag_b_size;
        if (flags[bit] >> 4 == 0) ++pixel_words;
        if ((flags[bit] & 0x0F) == 0) ++pixel_words;
    }
    const uint64_t flag_a_size = (flags.size() + 7) / 8;
    const uint64_t offset_a = header_size + palette_size, offset_b = offset_a + flag_a_size;
    const uint64_t offset_p = offset_b + flag_b_size, pixel_size = 2 * pixel_words, end = offset_p + pixel_size;
    const std::size_t block = 8 + 4 + 18 + f.comment.size() + 1;
    if (block + end > std::numeric_limits<uint32_t>::max()) return text::too_large;

    std::string head = signature;
    head += f.machine + f.user + f.comment + '\x1a';
    head += '\0';
    head += static_cast<char>(f.machine_code);
    head += static_cast<char>(f.machine_flag);
    head += static_cast<char>(mode_256_colours);
    put16(head, f.x0);
    put16(head, f.y0);
    put16(head, x1);
    put16(head, f.y0 + pic.height - 1);
    put32(head, static_cast<uint32_t>(offset_a));
    put32(head, static_cast<uint32_t>(offset_b));
    put32(head, static_cast<uint32_t>(flag_b_size));
    put32(head, static_cast<uint32_t>(offset_p));
    put32(head, static_cast<uint32_t>(pixel_size));
    for (const colour& c : pic.palette) {
        head += static_cast<char>(c[1]);
        head += static_cast<char>(c[0]);
        head += static_cast<char>(c[2]);
    }

    pieces out(write);
    out.add(head);
    for (std::size_t at = 0; at < flags.size(); at += 8) {
        uint8_t a = 0;
        for (std::size_t bit = at; bit < std::min(at + 8, flags.size()); ++bit)
            if (stored_flag(bit) != 0) a = static_cast<uint8_t>(a | 0x80 >> bit % 8);
        out.add(static_cast<char>(a));
    }
    for (std::size_t bit = 0; bit < flags.size(); ++bit)
        if (const uint8_t v = stored_flag(bit); v != 0) out.add(static_cast<char>(v));
    for (uint32_t y = 0; y < g.lines; ++y)
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t flag = flags[std::size_t{y} * n + k];
            for (unsigned half = 0; half < 2; ++half) {
                if ((half ? flag & 0x0F : flag >> 4) != 0) continue;
                const uint16_t word = words.at(y, 2 * k + half);
                out.add(static_cast<char>(word >> 8));
                out.add(static_cast<char>(word & 0xFF));
            }
        }
    return {};
}

std::string encode(const picture& pic, const fields& f, std::string& out) {
    out.clear();
    return encode(pic, f, [&out](const char* data, std::size_t size) { out.append(data, size); });
}

}  // namespace mag256
