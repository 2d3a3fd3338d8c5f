// tulve's console read back from outside, for the programs that run tulve
// (anytomag, the web page): the bytes a run printed (code page 932, the
// progress line redrawn with ESC [80D) as the lines a terminal shows, the
// failure message that ends a failed run with its English meaning, the
// picture's size, the icons that /A lists, and whether a failure refuses the
// kind of file rather than a fault in it. The texts are matched against
// tulve's own messages.h, so they cannot drift apart. Standard library only
// (and magview's code page 932 conversion), so the WebAssembly build has it.
#pragma once

#include <string>
#include <vector>

namespace tulve_console {

// The console as an 80-column terminal leaves it: UTF-8 lines, each redrawn
// line as it ends, trailing blanks dropped.
std::vector<std::string> screen(const std::string& cp932);

struct failure {
    std::string message;  // the message as printed, without the progress marks before it
    std::string meaning;  // its English meaning (the table in docs/tulve.md); empty when unknown
    // tulve does not read this kind of file (another format, depth, header,
    // colour count, a top-down bitmap, a size beyond its limits): another
    // decoder may try. A fault of the file or of the run is no refusal.
    bool refusal = false;
    // The line a message of two lines prints below it: the faulty line of
    // a palette file.
    std::string detail;
};

// The failure of a failed run: its last message (the last line that holds
// one of tulve's messages).
failure failure_of(const std::vector<std::string>& lines);

// The picture's size from the attribute line of a bitmap or of the selected
// icon, as printed (a top-down bitmap shows a negative height); false when
// the console has none.
bool picture_size(const std::vector<std::string>& lines, int& width, int& height);

struct icon {
    int number = 0, width = 0, height = 0, colors = 0;
    std::string line;  // the line as printed
};

// The icons of an icon file as /A lists them.
std::vector<icon> icons(const std::vector<std::string>& lines);

// One documented message: the texts it stands for (tulve's templates, "%s"
// for a file name) and its English meaning, for the test that compares them
// with docs/tulve.md.
struct documented {
    std::vector<const char*> texts;
    const char* meaning;
};
std::vector<documented> documented_messages();

}  // namespace tulve_console
