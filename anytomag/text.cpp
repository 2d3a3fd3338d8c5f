/*
 * Formats in two passes, the first only measuring; the second needs its own copy of the arguments,
 * because a `va_list` cannot be read twice.
 */
#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace anytomag {

std::string format(const char* templ, ...) {
    va_list args, again;
    va_start(args, templ);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, templ, args);
    va_end(args);
    std::vector<char> buf(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    std::vsnprintf(buf.data(), buf.size(), templ, again);
    va_end(again);
    return std::string(buf.data());
}

}  // namespace anytomag
