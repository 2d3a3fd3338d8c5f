/*
 * Formats text printf-style and writes file names so that a shell can read them back. shown_name()
 * steps through a name with printable_at() and returns it untouched when every character is
 * printable. Otherwise it goes through the name again, switching between '...' for printable
 * characters and $'...' for the other bytes, which escaped() spells.
 */
#include "text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace anytomag {

std::string format(const char* templ, ...) {
    va_list args, again;
    va_start(args, templ);
    va_copy(again, args);
    // The first pass only measures and uses up `args`, so the second needs its own copy. A
    // negative result leaves a one-byte buffer and gives an empty string.
    const int n = std::vsnprintf(nullptr, 0, templ, args);
    va_end(args);
    std::vector<char> buf(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    std::vsnprintf(buf.data(), buf.size(), templ, again);
    va_end(again);
    return std::string(buf.data());
}

}  // namespace anytomag

namespace anytomag {

namespace {

// The length of the UTF-8 sequence at `at` of a printable character, or 0
// for a control character or a byte that starts no valid sequence.
std::size_t printable_at(const std::string& s, std::size_t at) {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x20 || b == 0x7f) return 0;
    if (b < 0x80) return 1;
    // 0xF5 to 0xFF start no sequence at all.
    const std::size_t n = b >= 0xf5 ? 0 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    // The mask keeps the lead byte's payload, 0x1f for two bytes: C3 A9 gives 3, then 3 << 6 |
    // 0x29 = 0xE9.
    uint32_t c = b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[at + k]);
        if ((t & 0xc0) != 0x80) return 0;
        c = c << 6 | (t & 0x3f);
    }
    // Overlong forms, surrogates, beyond Unicode, and C1 controls.
    const bool valid = (n == 2 ? c >= 0x80 : n == 3 ? c >= 0x800 : c >= 0x10000) &&
                       !(c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff && !(c >= 0x80 && c < 0xa0);
    return valid ? n : 0;
}

std::string escaped(unsigned char b) {
    switch (b) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
    }
    // Backslash, three octal digits and the terminator. The fixed three digits keep a digit that
    // follows in the name out of the escape.
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\%03o", b);
    return buf;
}

}  // namespace

std::string shown_name(const std::string& name) {
    bool plain = true;
    for (std::size_t at = 0, n = 0; plain && at < name.size(); at += n) plain = (n = printable_at(name, at)) > 0;
    if (plain) return name;
    std::string out;
    bool in_plain = false, in_escape = false;
    for (std::size_t at = 0; at < name.size();) {
        // At most one quote is open at a time, and each branch closes the other's first: a,
        // newline, b becomes 'a'$'\n''b'.
        if (const std::size_t n = printable_at(name, at)) {
            if (in_escape) out += '\'', in_escape = false;
            if (!in_plain) out += '\'', in_plain = true;
            // A single quote cannot stand inside '...', so it closes the quote, adds \' and opens
            // it again; `in_plain` therefore stays true.
            for (std::size_t k = 0; k < n; ++k) out += name[at + k] == '\'' ? std::string("'\\''") : std::string(1, name[at + k]);
            at += n;
        } else {
            if (in_plain) out += '\'', in_plain = false;
            if (!in_escape) out += "$'", in_escape = true;
            out += escaped(static_cast<unsigned char>(name[at++]));
        }
    }
    if (in_plain || in_escape) out += '\'';
    return out;
}

}  // namespace anytomag
