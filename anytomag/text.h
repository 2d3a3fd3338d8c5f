// printf-style formatting of the console texts into strings.
#pragma once

#include <string>

namespace anytomag {

std::string format(const char* templ, ...) __attribute__((format(printf, 1, 2)));

}  // namespace anytomag
