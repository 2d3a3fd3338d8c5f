// Code page 932 (Shift-JIS) for the console. The program keeps its texts in
// UTF-8; they leave the program as code page 932 bytes.
#pragma once

#include <string>

namespace platform {

// Appends the code page 932 bytes of a UTF-8 text to `out`. ASCII is kept,
// half-width katakana (U+FF61..U+FF9F) become the single bytes A1..DF, and
// the other characters come from the program's table. Returns false when a
// character is not in the table (it is written as "?").
bool to_cp932(const char* utf8, std::string& out);

}  // namespace platform
