// PNG output of a decoded MAG picture, through libspng, and the text
// conversion its chunks need. Used by magtopng and by anytomag's preview.
#pragma once

#include <string>

#include "magview.h"

namespace magview {

struct png_options {
    // A 200-line picture (screen-mode bit 0) written at its displayed shape,
    // each line twice; otherwise one PNG pixel per stored pixel.
    bool aspect = false;
};

// Writes `pic` as a paletted PNG (bit depth 4 for 16 colours, 8 for 256),
// the colours exactly as stored, the comment in an iTXt chunk "Comment" and
// the machine code and user name in tEXt chunks. The file is written under a
// temporary name in the destination's folder and renamed into place when it
// is complete, so a failure leaves no PNG and an existing file of that name
// untouched. Returns an empty string on success, otherwise a one-line
// English message.
std::string write_png(const picture& pic, const std::string& path,
                      const png_options& opt = png_options{});

// Code page 932 text as UTF-8; bytes that are not valid code page 932 come
// out as the four characters \xNN.
std::string cp932_to_utf8(const std::string& bytes);

// The four characters \xNN (capital hex digits) that stand for a byte the
// text cannot hold.
std::string escaped_byte(unsigned char byte);

}  // namespace magview
