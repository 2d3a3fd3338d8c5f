// The platform layer on POSIX systems (Linux, and the WebAssembly build):
// descriptors, opening and removing files, the environment and the console.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/os.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {

// ---- System files ------------------------------------------------------------
namespace os {

long read(file f, void* buf, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(static_cast<int>(f), buf, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
    }
}

std::size_t write(file f, const void* buf, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(static_cast<int>(f), p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    return done;
}

long write_at(file f, offset where, const void* buf, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(static_cast<int>(f), p + done, n - done,
                                   static_cast<off_t>(where) + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == ESPIPE && done == 0) return unpositioned;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    return static_cast<long>(done);
}

bool seek(file f, offset where) {
    return ::lseek(static_cast<int>(f), static_cast<off_t>(where), SEEK_SET) >= 0;
}

void close(file f) { ::close(static_cast<int>(f)); }

}  // namespace os

// ---- Opening and removing ------------------------------------------------------
namespace {

// An existing file opened for reading. A directory is no file: opening one
// fails here, as it does on DOS, instead of failing at the first read after
// the destination has been created.
int open_existing(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

handle open_read(const char* path) {
    int fd = open_existing(path);
    return fd < 0 ? no_handle : adopt(fd);
}

handle create_rw(const char* path) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? no_handle : adopt(fd);
}

handle create_scratch(const char* path) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return no_handle;
    struct stat opened, named;
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
              ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
              // The name must still lead to the file we locked: another run may
              // have deleted it in between.
              ::lstat(path, &named) == 0 && named.st_dev == opened.st_dev &&
              named.st_ino == opened.st_ino &&
              // An empty file is left alone: on ext4 a truncation marks the
              // file for flushing when it is closed, which makes deleting a
              // written scratch file cost many milliseconds.
              (opened.st_size == 0 || ::ftruncate(fd, 0) == 0);
    if (!ok) {
        ::close(fd);
        return no_handle;
    }
    return adopt(fd);
}

bool remove(const char* path) {
    // Only files are removed: a destination named /dev/null or a FIFO must
    // survive the clean-up of a failed run.
    struct stat st;
    if (::lstat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return false;
    return ::unlink(path) == 0;
}

bool same_file(handle h, const char* path) {
    const os::file fd = native(h);
    struct stat a, b;
    return fd >= 0 && ::fstat(static_cast<int>(fd), &a) == 0 && ::stat(path, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- Environment -------------------------------------------------------------
char** environment() { return environ; }

// ---- Console -----------------------------------------------------------------
namespace os {

// UTF-8 when standard output is a terminal whose locale (LC_ALL, LC_CTYPE,
// LANG, as for every program) is UTF-8; pipes, files and terminals in other
// locales get the code page 932 bytes.
encoding console_encoding() {
    if (!::isatty(1)) return encoding::cp932;
    // The program itself stays in the C locale: only the question is asked.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8 ? encoding::utf8 : encoding::cp932;
}

void console_write(const std::string& bytes) { write(1, bytes.data(), bytes.size()); }

}  // namespace os
}  // namespace platform
