// File handling shared by the companion programs: inputs opened only when
// they are regular files (never blocking on a FIFO, never reading a device
// forever), outputs that appear whole or not at all, and one rule for the
// names of outputs and for when two of them are the same file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <system_error>

#include "names.h"

namespace safe_files {

// Owns a file descriptor and closes it once.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);
    // Closes now; 0, or the errno of a failed close (a write the system had
    // not finished).
    [[nodiscard]] int close();

private:
    int fd_ = -1;
};

// What went wrong with a file: the step and its errno (0 when the step has
// none, as for a file that is not a regular one).
struct failure {
    enum step_kind { none, open, not_regular, read, create, write, rename } step = none;
    int error = 0;
    explicit operator bool() const { return step != none; }
};

// "cannot open: No such file or directory", "not a regular file", ...
std::string describe(const failure& f);

// Opens an input for reading, without blocking (a FIFO with no writer is
// refused at once, not waited for), and only when it is a regular file
// (a FIFO, a device or a folder is refused). `st` gets its status.
[[nodiscard]] failure open_regular(const std::string& path, unique_fd& fd, struct stat& st);

// The whole of a regular file.
[[nodiscard]] failure read_file(const std::string& path, std::string& data, struct stat* st = nullptr);

// read(2), tried again when a signal cut it short.
[[nodiscard]] ssize_t read_some(int fd, void* data, std::size_t size);

// An output folder and its parents, made as `mkdir -p` makes them; nothing
// when it is there. The reason, or no error.
[[nodiscard]] std::error_code make_folder(const std::string& dir);

// Writes all of `size` bytes; false with errno set otherwise.
[[nodiscard]] bool write_all(int fd, const void* data, std::size_t size);

// An output written under a temporary name in its destination's folder,
// "DIR/.NAME.PID.N", and renamed to its name by commit(): until then an
// earlier file of that name stays as it was, and a staged file that is
// never committed is removed.
class staged_file {
public:
    staged_file() = default;
    ~staged_file() { discard(); }
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    // Creates the temporary file (mode 0666 less the umask); refuses at once
    // when a folder has the name, which the rename would refuse.
    [[nodiscard]] failure create(const std::string& path);
    int fd() const { return fd_.get(); }
    // Hands the descriptor to someone who closes it (a FILE, for one).
    int release_fd() { return fd_.release(); }
    // The temporary file becomes the file `from`, which is moved (renamed,
    // or copied when it lies on another file system).
    [[nodiscard]] failure take(const std::string& from);
    // Closes the descriptor (if still held) and gives the file its name.
    [[nodiscard]] failure commit();
    // Removes the temporary file, when there is one.
    void discard();

    // Writes the file through to the disk, so that once renamed it is whole
    // after a crash too.
    [[nodiscard]] failure sync();
    // For outputs published together: the file put in its place while what
    // it replaces is kept under the temporary name (the two swapped, or,
    // when there was none, a rename that replaces nothing), so that
    // swap_back() can restore it. discard() then removes the earlier file,
    // or, after swap_back(), this one.
    [[nodiscard]] failure swap_in();
    [[nodiscard]] failure swap_back();
    // For an output published without this one: the file at `path` (not a
    // folder) moved to a temporary name, so that put_back() can restore it
    // and discard() removes it. Nothing there is no failure.
    [[nodiscard]] failure set_aside(const std::string& path);
    [[nodiscard]] failure put_back();

    const std::string& path() const { return path_; }
    const std::string& temporary() const { return temp_; }

private:
    unique_fd fd_;
    std::string path_, temp_;
    bool replaced_none_ = false;  // swap_in found no earlier file
};

// The temporary names a process with this id would give `path`, for the
// one who cleans up after it: "DIR/.NAME.PID.N" for N below `count`.
std::string staged_name(const std::string& path, long pid, unsigned n);
constexpr unsigned staged_tries = 100;

// One name for every spelling of a path ("./a.png", "a.png", "x/../a.png"):
// the canonical path of its folder, the name after it. A link of that name
// stays itself, as a rename over it replaces the link, not its target.
std::string canonical_name(const std::string& path);

// The canonical path of a folder, every link resolved.
std::string canonical_folder(const std::string& path);

// The outputs of one run, each known by its canonical name, with the input
// that writes it.
class output_claims {
public:
    // The input that claimed `path` already, or nullptr.
    const std::string* claimed_by(const std::string& path) const;
    void claim(const std::string& path, const std::string& input);

private:
    std::map<std::string, std::string> by_name_;
};

}  // namespace safe_files
