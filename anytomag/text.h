// printf-style formatting of the console texts into strings.
#pragma once

#include <string>

namespace anytomag {

std::string format(const char* templ, ...) __attribute__((format(printf, 1, 2)));

}  // namespace anytomag

namespace anytomag {

// A file name as the console shows it: as it is, or, when it holds a
// control character or bytes that are not UTF-8, quoted as GNU ls quotes
// it for a shell ('a'$'\n''b'), so that no name can move the cursor or
// break its line in two.
std::string shown_name(const std::string& name);

}  // namespace anytomag
