// PNG output of a decoded MAG picture, through libspng. Used by magtopng and
// by anytomag's preview.
#pragma once

#include <cstdio>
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
[[nodiscard]] std::string write_png(const picture& pic, const std::string& path,
                                    const png_options& opt = png_options{});
// The same into a file open for writing, which the caller closes (and
// renames, removes, ...); `path` is the name its messages give.
[[nodiscard]] std::string write_png(const picture& pic, std::FILE* file, const std::string& path,
                                    const png_options& opt = png_options{});

}  // namespace magview
