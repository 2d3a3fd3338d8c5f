// The platform layer on POSIX systems (Linux, and the WebAssembly build):
// descriptors, opening and removing files, the environment and the console.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// ---- Memory --------------------------------------------------------------------
// Ordinary blocks come from the C library. The few large ones (the pixel-unit
// and flag arrays of a big picture) are mapped on their own, aligned to the
// 2 MiB of a huge page and marked for transparent huge pages, so that filling
// them takes one page fault per 2 MiB instead of one per 4 KiB. Only the
// whole huge pages inside the block are marked: its tail stays in small pages,
// so the memory in use does not grow by more than a page. WebAssembly's
// linear memory has no pages to map: there every block is the C library's.
namespace {

#if defined(MADV_HUGEPAGE) && !defined(__EMSCRIPTEN__)
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t large_block = huge_page;

struct mapped_block {
    void* at = nullptr;
    std::size_t length = 0;
};
constexpr int max_mapped = 8;  // a run holds three large blocks at most
mapped_block mapped[max_mapped];

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

void* map_large(std::size_t n) {
    mapped_block* slot = nullptr;
    for (auto& b : mapped)
        if (!b.at) slot = &b;
    if (!slot) return nullptr;
    const std::size_t length = round_up(n, 4096);
    // One huge page more than needed, then the unaligned head and the tail cut off.
    const std::size_t span = length + huge_page;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t at = round_up(base, huge_page);
    if (at > base) ::munmap(raw, at - base);
    if (base + span > at + length) ::munmap(reinterpret_cast<void*>(at + length), base + span - (at + length));
    ::madvise(reinterpret_cast<void*>(at), length / huge_page * huge_page, MADV_HUGEPAGE);
    *slot = mapped_block{reinterpret_cast<void*>(at), length};
    return slot->at;
}

bool unmap_large(void* p) {
    for (auto& b : mapped) {
        if (b.at != p) continue;
        ::munmap(b.at, b.length);
        b = mapped_block{};
        return true;
    }
    return false;
}
#else
constexpr std::size_t large_block = 0;
void* map_large(std::size_t) { return nullptr; }
bool unmap_large(void*) { return false; }
#endif

}  // namespace

void* zalloc(std::size_t n) {
    if (large_block != 0 && n >= large_block)
        if (void* p = map_large(n)) return p;
    return std::calloc(n, 1);
}

void release(void* p) {
    if (p && !unmap_large(p)) std::free(p);
}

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

bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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
              ::lstat(path, &named) == 0 && same_identity(named, opened) &&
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
    return fd >= 0 && ::fstat(static_cast<int>(fd), &a) == 0 && ::stat(path, &b) == 0 && same_identity(a, b);
}

bool same_path(const char* a, const char* b) {
    struct stat x, y;
    return ::stat(a, &x) == 0 && ::stat(b, &y) == 0 && same_identity(x, y);
}

// ---- The destination under a temporary name ------------------------------------
namespace os {
namespace {

// What differs from run to run; O_EXCL, not chance, is what keeps another
// file's name from being taken.
std::uint64_t run_seed() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 20);
}

// A file this process may write, opened without truncating it, without
// waiting and without becoming the controlling terminal.
bool writable(const std::string& path, struct stat& st) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    return ok;
}

// The new file takes the owner and then the permissions of the one it
// replaces (changing the owner clears set-ID bits).
bool take_over(int fd, const struct stat& old) {
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

destination_kind classify_destination(const char* path, std::string& target) {
    struct stat st;
    if (::lstat(path, &st) != 0) {
        target = path;
        return errno == ENOENT ? destination_kind::fresh : destination_kind::in_place;
    }
    if (S_ISLNK(st.st_mode)) {
        // The file the link leads to is replaced, and the link stays.
        char* real = ::realpath(path, nullptr);
        if (!real) return destination_kind::in_place;
        target = real;
        std::free(real);
    } else {
        target = path;
    }
    struct stat opened;
    if (!writable(target, opened) || !S_ISREG(opened.st_mode)) return destination_kind::in_place;
    return destination_kind::replace;
}

bool create_beside(const std::string& target, bool replace, file& f, std::string& temp) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "%tulve%." + temporary_suffix(run_seed());
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    struct stat old;
    if (replace && (::stat(target.c_str(), &old) != 0 || !take_over(fd, old))) {
        ::unlink(temp.c_str());
        ::close(fd);
        return false;
    }
    f = fd;
    return true;
}

bool rename_over(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// A second name first, which fails where the name is taken; a file system
// without links gets the rename after a look.
bool rename_new(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st;
    return ::lstat(to.c_str(), &st) != 0 && errno == ENOENT && rename_over(from, to);
}

}  // namespace os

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
