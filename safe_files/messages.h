// The reasons of the companion programs' file helpers, in English: the
// second half of a "PROGRAM: FILE: reason" line.
#pragma once

namespace safe_files::text {

inline constexpr char cannot_open[] = "cannot open";
inline constexpr char cannot_read[] = "cannot read";
inline constexpr char not_a_file[] = "not a regular file";
inline constexpr char cannot_create[] = "cannot create a temporary file beside it";
inline constexpr char cannot_write[] = "cannot write";
inline constexpr char cannot_rename[] = "cannot rename the finished file into place";

}  // namespace safe_files::text
