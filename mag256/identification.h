// The identification fields of tulve's own files, for a 256-colour file
// that is to carry what tulve would have written: the machine code from
// MACHINE, the user name from USER, the comment from a memo file's first
// line, none, or tulve's default. anytomag and the web page fill them the
// same way; tulve's suites hold the two writers to the same bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "mag256.h"

namespace mag256 {

enum class comment { standard, none, memo };

// The environment's values (nullptr: unset). An unset or empty MACHINE is
// "PC98"; the first 4 bytes are kept, padded with spaces. The user field is
// a space and 17 bytes of USER (padded), or tulve's default name.
fields tulve_fields(const char* machine, const char* user);

// The comment for each choice; `memo` is the comment's text (memo_text).
std::string tulve_comment(comment kind, const std::string& memo = {});

// The memo text tulve takes from a memo file's bytes: the first line read in
// DOS text mode (carriage returns dropped, Ctrl-Z ends the file), at most
// 1,022 bytes of it, up to its first zero byte, and its last byte (the line
// feed) dropped. None when tulve finds no line to read (an empty file, or one
// that begins with Ctrl-Z): it then refuses the memo.
std::optional<std::string> memo_text(const std::string& file);

// A memo file's bytes as far as memo_text reads them, gathered a piece at a
// time into `head` (carriage returns, which it drops, left out), so that a
// large file is never held: false once `head` holds all it reads.
bool memo_wants_more(std::string& head, const char* data, std::size_t size);

}  // namespace mag256
