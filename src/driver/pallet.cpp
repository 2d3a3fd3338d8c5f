// The palette file: 32 colour lines that replace both built-in target
// palettes, the first 16 the 16-colour one, the next 16 the 8-colour one.
//
// File format (text, DOS text mode): a line beginning with "/" is a comment;
// every other line is a data line "red,green,blue", each number in the form
// of C's %i (blanks before it, an optional sign, 0x hexadecimal, leading-0
// octal, decimal), each comma right after its number, anything after the
// third number ignored. Components must lie in 0..255. Lines are read 255
// bytes at a time, so the rest of a longer line counts as the next line.
// Nothing after the 32nd data line is read.
#include "driver/driver.h"

#include "driver/messages.h"
#include "reduce/reduce.h"

namespace driver {

namespace {

constexpr std::size_t pallet_read_size = 256;  // 255 bytes and the zero byte
constexpr int pallet_lines = 32;
constexpr int entries = 16;
constexpr long max_component = 255;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// One number in the form of %i; advances `p` past it. Values too large for
// a component saturate, so that they are refused rather than wrapped.
bool scan_number(const char*& p, long& value) {
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int base = 10;
    bool digits = false;
    if (*p == '0') {
        ++p;
        digits = true;  // the 0 itself
        if (*p == 'x' || *p == 'X') {
            ++p;
            base = 16;
        } else {
            base = 8;
        }
    }
    value = 0;
    for (int d; (d = digit_value(*p)) < base; ++p) {
        if (value <= max_component) value = value * base + d;
        digits = true;
    }
    if (negative) value = -value;
    return digits;
}

// "%i,%i,%i" with each component in 0..255.
bool scan_colour(const char* line, long rgb[3]) {
    const char* p = line;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && *p++ != ',') return false;
        if (!scan_number(p, rgb[i])) return false;
        if (rgb[i] < 0 || rgb[i] > max_component) return false;
    }
    return true;
}

// The file is closed before the message, then the run ends.
[[noreturn]] void unreadable(platform::handle h) {
    platform::close(h);
    platform::print(msg::file_read, name_pallet);
    leave(1);
}

[[noreturn]] void bad_format(platform::handle h, const char* line) {
    platform::close(h);
    platform::print(msg::pallet_format, name_pallet, line);
    leave(1);
}

}  // namespace

void get_pallet() {
    platform::handle h = platform::open_text(name_pallet);
    if (h == platform::no_handle) {
        platform::print(msg::file_open, name_pallet);
        leave(1);
    }
    char line[pallet_read_size];
    for (int k = 0; k < pallet_lines; ++k) {
        do {
            if (platform::read_line(h, line, sizeof line) <= 0) unreadable(h);
        } while (line[0] == '/');
        long rgb[3];
        if (!scan_colour(line, rgb)) bad_format(h, line);
        // Each line replaces its entry at once.
        int16_t* r = k < entries ? reduce::mag16_r : reduce::mag8_r;
        int16_t* g = k < entries ? reduce::mag16_g : reduce::mag8_g;
        int16_t* b = k < entries ? reduce::mag16_b : reduce::mag8_b;
        r[k % entries] = static_cast<int16_t>(rgb[0]);
        g[k % entries] = static_cast<int16_t>(rgb[1]);
        b[k % entries] = static_cast<int16_t>(rgb[2]);
    }
    platform::close(h);
    platform::print(msg::pallet_notice, name_pallet);
}

}  // namespace driver
