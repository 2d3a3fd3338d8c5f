// Code page 932 text as UTF-8, for the texts of MAG files (user name,
// comment) and for tulve's console, both written in it. Through the C
// library's iconv (glibc, or the musl of the WebAssembly build).
#pragma once

#include <string>

namespace magview {

// Code page 932 text as UTF-8; bytes that are not valid code page 932 come
// out as the four characters \xNN.
std::string cp932_to_utf8(const std::string& bytes);

// The four characters \xNN (capital hex digits) that stand for a byte the
// text cannot hold.
std::string escaped_byte(unsigned char byte);

}  // namespace magview
