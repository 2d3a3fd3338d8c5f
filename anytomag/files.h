// Whole files read into memory: tulve's console and the MAG files it
// writes, all small.
#pragma once

#include <string>

namespace anytomag {

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace anytomag
