// Inside the platform layer: what each operating system's implementation
// (posix/, windows/) gives the portable part (buffered handles, console
// formatting, process exit), and what the portable part gives back to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform::os {

// An open file of the system: a descriptor or a handle, held as an integer.
using file = std::intptr_t;
using offset = std::int64_t;

// Bytes read at the file's own position (0 at the end), -1 on an error.
long read(file f, void* buf, std::size_t n);
// Writes at the file's own position until all is written or a write fails;
// returns the bytes written.
std::size_t write(file f, const void* buf, std::size_t n);
// Writes at offset `where`, leaving the file's own position alone; returns
// the bytes written (fewer than n when a write failed), or `unpositioned`
// when the file has no positions (a pipe) and nothing was written.
constexpr long unpositioned = -2;
long write_at(file f, offset where, const void* buf, std::size_t n);
bool seek(file f, offset where);  // the file's own position, from the start
void close(file f);

// ---- The destination under a temporary name ----------------------------------
// What the destination's name leads to: nothing (`fresh`); an existing
// regular file which this process may write (`replace`; `target` is then
// the file's own path, links followed); anything else, which is written in
// place as create_rw writes it (`in_place`).
enum class destination_kind { fresh, replace, in_place };
destination_kind classify_destination(const char* path, std::string& target);
// Creates a new file in the folder of `target`, under a name nothing had
// (never through a link), into `f` and `temp`. When `target` exists, the new
// file takes its permissions and owner; false when that or the file fails.
bool create_beside(const std::string& target, bool replace, file& f, std::string& temp);
// Gives `from` the name `to`: replacing a file of that name, or only where
// nothing has it.
bool rename_over(const std::string& from, const std::string& to);
bool rename_new(const std::string& from, const std::string& to);
// Six letters or digits for a temporary name, from `seed` (what differs from
// run to run) and a count of the calls; portable, in destination.cpp.
std::string temporary_suffix(std::uint64_t seed);

// Zero-filled memory, and its release (nullptr is ignored).
void* zalloc(std::size_t n);
void release(void* p);

// The console's encoding for this run, asked once at its start; the writer
// of console bytes (standard output).
enum class encoding { cp932, utf8 };
encoding console_encoding();
void console_write(const std::string& bytes);

}  // namespace platform::os

namespace platform {

// A buffered handle for an open system file; on failure (no free handle)
// the file is closed and no_handle returned.
handle adopt(os::file f);
// The system file of an open handle, or -1.
os::file native(handle h);

}  // namespace platform
