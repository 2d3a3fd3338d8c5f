/*
 * Copies a whole file into a string; binary mode keeps each byte as stored.
 */
#include "files.h"

#include <fstream>
#include <iterator>

namespace anytomag {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace anytomag
