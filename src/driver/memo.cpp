// The memo file: its first line becomes the comment of the MAG file.
#include "driver/driver.h"

#include <cstring>

#include "driver/messages.h"

namespace driver {

namespace {

// At most 1022 bytes of the first line are read, so the memo keeps at most
// 1021 once its last byte is removed.
constexpr std::size_t memo_read_size = 1023;

}  // namespace

// The file is read in DOS text mode (carriage returns dropped, Ctrl-Z ends
// the file), and only its first line.
void get_memo() {
    platform::handle h = platform::open_text(name_memo);
    if (h == platform::no_handle) {
        platform::print(msg::file_open, name_memo);
        leave(1);
    }
    if (platform::read_line(h, memo, memo_read_size) <= 0) {
        platform::close(h);
        platform::print(msg::file_read, name_memo);
        leave(1);
    }
    // The last byte goes: the line feed, or the last byte of a line that has
    // none.
    std::size_t len = std::strlen(memo);
    if (len > 0) memo[len - 1] = '\0';
    platform::print(msg::memo_line, memo);
    platform::close(h);
}

}  // namespace driver
