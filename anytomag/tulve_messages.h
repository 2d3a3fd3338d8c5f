// tulve's console, read from outside: its texts are code page 932, its
// progress line is redrawn with ESC [80D, and a failure is one Japanese
// message (the texts are tulve's own, from its messages.h files).
#pragma once

#include <string>
#include <vector>

namespace anytomag {

// tulve's console as lines of UTF-8, each as a terminal would show it after
// the redraws.
std::vector<std::string> console_lines(const std::string& cp932);

struct tulve_message {
    std::string text;     // the Japanese message as printed, in UTF-8
    const char* meaning = nullptr;  // its English meaning, when known
    bool refusal = false;           // tulve does not take this kind of file; libvips may
};

// The picture's size from tulve's attribute line of a bitmap or of the
// selected icon; false when the console has none.
bool picture_size(const std::vector<std::string>& lines, unsigned& width, unsigned& height);

// The failure message in a failed run's console (its last line).
tulve_message failure_message(const std::vector<std::string>& lines);

}  // namespace anytomag
