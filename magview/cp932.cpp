// Code page 932 text to UTF-8 through the C library's iconv. A byte where
// iconv finds no character (an undefined code, a lead byte without its
// trail byte, a cut end) is kept as the four characters \xNN, and the
// conversion goes on with the next byte.
#include <iconv.h>

#include <cerrno>

#include "cp932.h"

namespace magview {

std::string escaped_byte(unsigned char byte) {
    static const char hex[] = "0123456789ABCDEF";
    return {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
}

std::string cp932_to_utf8(const std::string& bytes) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
    const bool have = cd != reinterpret_cast<iconv_t>(-1);
    char* in = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    char buf[256];
    while (left > 0) {
        char* o = buf;
        std::size_t room = sizeof buf;
        const std::size_t r = have ? iconv(cd, &in, &left, &o, &room) : static_cast<std::size_t>(-1);
        const int err = have ? errno : EILSEQ;
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
        out += escaped_byte(static_cast<unsigned char>(*in));
        ++in;
        --left;
        if (have) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (have) iconv_close(cd);
    return out;
}

}  // namespace magview
