#include "identification.h"

#include <algorithm>

namespace mag256 {

namespace {

constexpr std::size_t machine_width = 4, user_width = 17;
constexpr char default_machine[] = "PC98";
// tulve's default user name, ">謎<" and spaces, in code page 932.
constexpr char default_user[] = ">\x93\xe4<             ";
constexpr char standard_comment[] = "Coded by TULVE v" TULVE_VERSION " ";
constexpr std::size_t memo_read = 1022;  // bytes of the first line tulve reads

// The first `width` bytes of `value`, up to a zero byte, filled with spaces.
std::string fixed_width(const char* value, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < width && value[i] != '\0'; ++i) out += value[i];
    out.resize(width, ' ');
    return out;
}

}  // namespace

fields tulve_fields(const char* machine, const char* user) {
    fields f;
    f.machine = fixed_width(machine && *machine ? machine : default_machine, machine_width);
    f.user = " " + fixed_width(user && *user ? user : default_user, user_width);
    return f;
}

std::string tulve_comment(comment kind, const std::string& memo) {
    switch (kind) {
    case comment::none: return " ";
    case comment::memo: return "  " + memo;
    case comment::standard: break;
    }
    return std::string("  ") + standard_comment;
}

std::optional<std::string> memo_text(const std::string& file) {
    std::string line;
    for (const char c : file) {
        if (line.size() == memo_read || c == '\x1a') break;
        if (c == '\r') continue;
        line += c;
        if (c == '\n') break;
    }
    if (line.empty()) return std::nullopt;
    // The line as a C string, whose last byte goes.
    line.resize(std::min(line.size(), line.find('\0')));
    if (!line.empty()) line.pop_back();
    return line;
}

bool memo_wants_more(std::string& head, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && head.size() < memo_read; ++i) {
        if (data[i] == '\r') continue;
        head += data[i];
        if (data[i] == '\n' || data[i] == '\x1a') return false;
    }
    return head.size() < memo_read;
}

}  // namespace mag256
