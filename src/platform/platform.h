// The operating-system layer: files, DOS text-mode reads, the environment,
// memory, the console (code page 932, or UTF-8 on a UTF-8 terminal) and
// process exit. Everything else in the program works through this interface,
// so a port to another system replaces only this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// ---- Files -----------------------------------------------------------------
// A handle is a small number; no_handle means "not open". Handles are
// buffered: many small reads and writes cost no system call each. A write
// that cannot complete is reported by the call that hits the failure (it
// returns fewer bytes than asked), or by flush() at the latest; after a
// failure every later write on the handle reports 0 bytes.
using handle = int16_t;
constexpr handle no_handle = -1;

// The directory separator appended to the scratch directory.
#ifdef _WIN32
constexpr char dir_separator = '\\';
#else
constexpr char dir_separator = '/';
#endif

handle open_read(const char* path);    // existing file, read-only, binary
handle create_rw(const char* path);    // create or truncate, read-write, binary
// A scratch file in a possibly shared directory: never follows a symbolic
// link, must be a regular file, and is locked for the life of the handle so
// that a second run using the same directory fails here instead of
// corrupting this one. Truncated only once the lock is held.
handle create_scratch(const char* path);

// Bytes delivered (0 at end of file), or -1 on error.
long read(handle h, void* buf, std::size_t n);
// Bytes accepted; fewer than n means the write failed.
long write(handle h, const void* buf, std::size_t n);
// `count` items of `size` bytes each, exactly as that many calls of write()
// of one item would write them, only with the items that fit the buffer
// copied together. Returns the items accepted before the first that was not.
std::size_t write_items(handle h, const void* buf, std::size_t size, std::size_t count);
bool seek(handle h, long offset);           // from the start of the file
bool seek_forward(handle h, long offset);   // from the current position
bool flush(handle h);                       // push buffered writes to the file
void close(handle h);                       // flushes; results not reported
bool remove(const char* path);           // regular files and links only

// True when the open file and the file the path names are one and the same
// (same device and inode, or volume and file index on Windows, whatever the
// spelling or links).
bool same_file(handle h, const char* path);

// True when both paths name one and the same existing file.
bool same_path(const char* a, const char* b);

// The MAG file of a run is written under a temporary name in the folder of
// the file it replaces and takes its name only when the run succeeds, so a
// failed run leaves a file that existed before as it was. A name that leads
// to no regular file this user may write (a device, a FIFO, a folder, a
// read-only file, a dangling link) is opened as create_rw opens it, and so
// is one whose folder takes no new file.
handle create_destination(const char* path);
// The run succeeded: closes h, and the file takes its name; false when it
// could not (the file is then removed).
bool keep_destination(handle h);
// The run failed: removes the file (one written in place only when it is a
// regular file or a link) and closes h.
void drop_destination(handle h, const char* path);
// The run ended before writing: closes h and leaves the empty file under
// the name only where no file had it.
void leave_destination(handle h);

// DOS text-mode reading: a carriage return is dropped, a line feed ends a
// line, a Ctrl-Z byte (0x1A) ends the file.
handle open_text(const char* path);
// Like fgets: stores at most n - 1 bytes, up to and including the first line
// feed, then a zero byte. Returns the number of bytes stored; 0 when nothing
// could be read (end of file) and -1 on a read error.
long read_line(handle h, char* buf, std::size_t n);

// ---- Environment -----------------------------------------------------------
// The process's environment block, "NAME=value" entries in the process's own
// order, ending with a null pointer.
char** environment();

// ---- Memory ----------------------------------------------------------------
// Zero-filled block, or nullptr when the memory cannot be had.
void* zalloc(std::size_t n);
void release(void* p);
// Test hook: the request after `n` more successful ones fails (n < 0: never).
void fail_allocation_after(long n);

// ---- Console ---------------------------------------------------------------
// Prints to standard output. The template is UTF-8 program text and is
// written in the console's encoding: UTF-8 on a terminal whose locale is
// UTF-8, code page 932 everywhere else (pipes, files, other locales), as
// main_entry decided at the start of the run. %s arguments are written byte
// for byte, unconverted; %d takes an int; %% prints a percent sign.
void print(const char* utf8_template, ...);
// Appends a program text (UTF-8) to `out` as the console shows it, for a
// text that reaches the console through a %s argument.
void console_text(const char* utf8, std::string& out);
void flush_console();

// ---- Process exit ----------------------------------------------------------
// Ends the run with an exit status. The run unwinds to main_entry, which
// returns the status, so a harness that calls the program in-process (tests,
// fuzzers) survives every exit.
[[noreturn]] void exit_process(int status);
int main_entry(int argc, char** argv, void (*body)(int, char**));

}  // namespace platform
