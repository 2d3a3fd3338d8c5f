// The names of the companions' outputs, which the web page gives its
// downloads too: standard library only, so that every build has them.
#pragma once

#include <string>

namespace safe_files {

// The output of an input: its last extension replaced by `suffix` (added
// when it has none), beside the input, or in `out_dir` when one is given.
// "photos/cat.jpg" with ".mag" is "photos/cat.mag".
std::string output_name(const std::string& input, const std::string& out_dir, const std::string& suffix);

// The PNG that shows a MAG file: the MAG file's own name with ".png" added,
// beside it, or in `out_dir` when one is given. "photos/cat.mag" is
// "photos/cat.mag.png", so a picture cat.png that the MAG file came from
// keeps its name.
std::string preview_name(const std::string& mag, const std::string& out_dir = "");
// Whether a file's name is one preview_name gives: something, then ".mag.png"
// in any case.
bool is_preview_name(const std::string& path);

}  // namespace safe_files
