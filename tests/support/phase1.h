// Runs phase 1 in-process: one reader (bitmap or icon) on a file, set up the
// way the driver sets it up, and returns what the outside cannot show: the
// RGB scratch file as the reader left it, even when the run ended in an
// error that deleted it.
#pragma once

#include <string>
#include <vector>

namespace test {

using bytes = std::string;

struct phase1_options {
    bool icon = false;      // icon() instead of bmp()
    bool gamma = false;     // /G
    int mag_color = 16;     // 16, or 8 for /8
    bool view = false;      // /A
    int icon_no = 1;        // /Innn
    long fail_allocation_after = -1;  // platform::fail_allocation_after for the run
};

struct phase1_result {
    bytes out;     // console bytes (code page 932)
    int status;    // 0 when the reader returned, else the exit status
    bytes rgb;     // the RGB scratch file's content at the end of the reader
    // The working buffers the run still held when it ended, in the order
    // of alloc, before the harness released them.
    std::vector<std::string> held;
};

phase1_result run_phase1(const bytes& file, const phase1_options& options = {});

// The console text that phase 1 prints for a bitmap ahead of its marks:
// type label and attribute line. `compressed` adds its piece.
bytes bmp_attributes(bool windows, int bits, int width, int height, int pnum,
                     bool compressed = false);

// For a run of the program (test::run_tulve): the console bytes that follow
// the driver's line "ﾌｧｲﾙ名 = <source>", where the reader's output begins.
// Empty when the line is missing.
bytes after_name_line(const bytes& out, const std::string& source);

// A whole run of the program on `file`, stored under `source` in a fresh
// sandbox, with the switches after the source name.
struct reader_run {
    bytes out;  // console bytes after the driver's source-name line
    int status;
    std::vector<std::string> files;  // what the run left in the sandbox
};
reader_run run_reader(const std::string& source, const bytes& file,
                      std::vector<std::string> switches = {});

}  // namespace test
