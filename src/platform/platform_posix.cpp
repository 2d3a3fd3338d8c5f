// POSIX implementation of the platform layer.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp932.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {
namespace {

// ---- Buffered handles --------------------------------------------------------
// Each handle keeps one buffer, a window on the file: buffer[i] stands for the
// file byte at start + i, and the logical position is start + pos. It holds
// either bytes read ahead (buffer[pos, len) are the file's next bytes) or
// bytes waiting to be written (buffer[lo, len), one contiguous range; pos may
// be anywhere in the window). So a seek inside the window costs nothing, and
// writes that continue the pending range, forwards or backwards, collect in
// it: the RGB scratch file is written one row at a time from the bottom line
// up, and the RLE decoders write three bytes a pixel after one seek per run.
constexpr std::size_t buffer_size = 1 << 16;
constexpr int max_handles = 8;

struct file {
    int fd = -1;
    bool text_eof = false;  // a Ctrl-Z has been met
    bool failed = false;    // a buffered write was lost: later writes report 0
    bool writing = false;   // buffer holds pending writes, else read-ahead
    unsigned char* buffer = nullptr;
    std::size_t pos = 0;    // logical position in the window
    std::size_t len = 0;    // end of the valid bytes
    std::size_t lo = 0;     // start of the pending bytes (writing)
    off_t start = 0;
    off_t kernel = 0;       // the descriptor's own offset; -1 when not known
    // Bytes that write() may append without further checks: set only while
    // the position is the end of a pending range, cleared by every other call.
    std::size_t room = 0;
};

file files[max_handles];

file* get(handle h) {
    if (h < 0 || h >= max_handles || files[h].fd < 0) return nullptr;
    return &files[h];
}

// Moves the descriptor to `where` unless it is there already.
bool place(file& f, off_t where) {
    if (f.kernel == where) return true;
    if (::lseek(f.fd, where, SEEK_SET) < 0) {
        f.kernel = -1;
        return false;
    }
    f.kernel = where;
    return true;
}

bool write_all(int fd, const unsigned char* p, std::size_t n, std::size_t& done) {
    done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Writes n bytes at the file offset `where`: one positioned write, which
// leaves the descriptor's offset alone; files that cannot be positioned
// (pipes, FIFOs) take an ordinary write.
bool write_at(file& f, off_t where, const unsigned char* p, std::size_t n, std::size_t& done) {
    done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(f.fd, p + done, n - done, where + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == ESPIPE) break;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    if (done == n) return true;
    if (!place(f, where + static_cast<off_t>(done))) return false;
    std::size_t rest;
    const bool ok = write_all(f.fd, p + done, n - done, rest);
    done += rest;
    f.kernel = ok ? where + static_cast<off_t>(done) : -1;
    return ok;
}

// Writes the pending bytes; afterwards the window is empty and starts at the
// logical position, in every case.
bool drain(file& f) {
    bool ok = true;
    if (f.writing && f.len > f.lo) {
        std::size_t done;
        ok = write_at(f, f.start + static_cast<off_t>(f.lo), f.buffer + f.lo, f.len - f.lo, done);
        if (!ok) f.failed = true;
    }
    f.start += static_cast<off_t>(f.pos);
    f.pos = f.len = f.lo = 0;
    f.writing = false;
    return ok;
}

// An empty window for writing n bytes (n below the buffer size) from `where`
// on. Moving backwards, to before the data just written (from `behind`), the
// window ends there, so that the writes to come can run on backwards in it.
void open_window(file& f, off_t where, off_t behind, std::size_t n) {
    off_t begin = where;
    if (where + static_cast<off_t>(n) <= behind) {
        begin = behind - static_cast<off_t>(buffer_size);
        if (begin < 0) begin = 0;
        if (where < begin) begin = where;
    }
    f.start = begin;
    f.pos = static_cast<std::size_t>(where - begin);
    f.len = f.lo = f.pos;
    f.writing = true;
}

handle install(int fd) {
    for (handle h = 0; h < max_handles; ++h) {
        if (files[h].fd >= 0) continue;
        auto* buf = static_cast<unsigned char*>(std::malloc(buffer_size));
        if (!buf) break;
        files[h] = file{};
        files[h].fd = fd;
        files[h].buffer = buf;
        return h;
    }
    ::close(fd);
    return no_handle;
}

// Fills the read-ahead buffer; returns bytes now available, -1 on error.
long fill(file& f) {
    if (f.writing) drain(f);
    if (f.pos < f.len) return static_cast<long>(f.len - f.pos);
    f.start += static_cast<off_t>(f.len);
    f.pos = f.len = 0;
    if (!place(f, f.start)) return -1;
    for (;;) {
        ssize_t r = ::read(f.fd, f.buffer, buffer_size);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            f.kernel = -1;
            return -1;
        }
        f.kernel += r;
        f.len = static_cast<std::size_t>(r);
        return r;
    }
}

long fail_after = -1;  // allocation test hook

}  // namespace

// An existing file opened for reading. A directory is no file: opening one
// fails here, as it does on DOS, instead of failing at the first read after
// the destination has been created.
static int open_existing(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

handle open_read(const char* path) {
    int fd = open_existing(path);
    return fd < 0 ? no_handle : install(fd);
}

handle create_rw(const char* path) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? no_handle : install(fd);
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
    return install(fd);
}

long read(handle h, void* buf, std::size_t n) {
    file* f = get(h);
    if (!f) return -1;
    f->room = 0;
    auto* out = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        if (f->writing || f->pos == f->len) {
            if (n - got >= buffer_size) {  // large request: read directly
                drain(*f);
                f->start += static_cast<off_t>(f->len);
                f->pos = f->len = 0;
                if (!place(*f, f->start)) return got ? static_cast<long>(got) : -1;
                ssize_t r = ::read(f->fd, out + got, n - got);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) {
                    f->kernel = -1;
                    return got ? static_cast<long>(got) : -1;
                }
                if (r == 0) break;
                f->start += r;
                f->kernel += r;
                got += static_cast<std::size_t>(r);
                continue;
            }
            long avail = fill(*f);
            if (avail < 0) return got ? static_cast<long>(got) : -1;
            if (avail == 0) break;
        }
        std::size_t take = f->len - f->pos;
        if (take > n - got) take = n - got;
        std::memcpy(out + got, f->buffer + f->pos, take);
        f->pos += take;
        got += take;
    }
    return static_cast<long>(got);
}

namespace {

// Copies a few bytes without a call to memcpy: most writes are of 1 to 3
// bytes (flag bytes, pixel units, RLE pixels).
void copy(unsigned char* to, const unsigned char* from, std::size_t n) {
    switch (n) {
    case 1: to[0] = from[0]; break;
    case 2: std::memcpy(to, from, 2); break;
    case 3: std::memcpy(to, from, 3); break;
    default: std::memcpy(to, from, n); break;
    }
}

// Every write but an append to the pending range.
[[gnu::noinline]] long write_other(file* f, const unsigned char* in, std::size_t n) {
    f->room = 0;
    if (!f->writing) {
        const off_t here = f->start + static_cast<off_t>(f->pos);
        drain(*f);
        open_window(*f, here, here, n);
    }
    const off_t here = f->start + static_cast<off_t>(f->pos);
    const bool pending = f->len > f->lo;
    const bool fits = f->pos + n <= buffer_size;
    // Bytes that touch or overlap the pending range, or go into an empty
    // window, join the buffer.
    const bool joins = !pending || (f->pos <= f->len && f->pos + n >= f->lo);
    if (!(fits && joins)) {
        const off_t behind = f->start + static_cast<off_t>(f->lo);
        if (!drain(*f)) return 0;
        if (n >= buffer_size) {  // large block: straight to the file
            std::size_t done;
            const bool ok = write_at(*f, here, in, n, done);
            if (!ok) f->failed = true;
            f->start = here + static_cast<off_t>(done);
            f->writing = true;
            return static_cast<long>(done);
        }
        open_window(*f, here, behind, n);
    }
    copy(f->buffer + f->pos, in, n);
    if (f->len == f->lo) {
        f->lo = f->pos;
        f->len = f->pos + n;
    } else {
        if (f->pos < f->lo) f->lo = f->pos;
        if (f->pos + n > f->len) f->len = f->pos + n;
    }
    f->pos += n;
    return static_cast<long>(n);
}
}  // namespace

long write(handle h, const void* buf, std::size_t n) {
    file* f = get(h);
    if (!f || f->failed) return 0;
    auto* in = static_cast<const unsigned char*>(buf);
    // The common case, kept short: appending to the pending range.
    if (n <= f->room) {
        copy(f->buffer + f->pos, in, n);
        f->pos = f->len = f->pos + n;
        f->room -= n;
        return static_cast<long>(n);
    }
    const long done = write_other(f, in, n);
    if (f->writing && !f->failed && f->pos == f->len && f->len > f->lo) f->room = buffer_size - f->pos;
    return done;
}

bool flush(handle h) {
    file* f = get(h);
    if (!f) return false;
    f->room = 0;
    if (f->failed) return false;
    return f->writing ? drain(*f) : true;
}

bool seek(handle h, long offset) {
    file* f = get(h);
    if (!f || offset < 0) return false;
    f->room = 0;
    // A position inside the read-ahead, or inside the window of pending
    // writes, needs no system call.
    if (!f->writing && offset >= f->start && offset <= f->start + static_cast<off_t>(f->len)) {
        f->pos = static_cast<std::size_t>(offset - f->start);
        return true;
    }
    if (f->writing && offset >= f->start && offset <= f->start + static_cast<off_t>(buffer_size)) {
        f->pos = static_cast<std::size_t>(offset - f->start);
        if (!f->failed && f->pos == f->len && f->len > f->lo) f->room = buffer_size - f->pos;
        return true;
    }
    const bool writing = f->writing;
    const off_t behind = f->start + static_cast<off_t>(f->lo);
    drain(*f);
    // The descriptor moves only when a read needs it there: writes are
    // positioned ones.
    if (writing)
        open_window(*f, offset, behind, 0);
    else
        f->start = offset;
    return true;
}

bool seek_forward(handle h, long offset) {
    file* f = get(h);
    if (!f) return false;
    return seek(h, static_cast<long>(f->start + static_cast<off_t>(f->pos)) + offset);
}

void close(handle h) {
    file* f = get(h);
    if (!f) return;
    f->room = 0;
    drain(*f);
    ::close(f->fd);
    std::free(f->buffer);
    *f = file{};
}

bool remove(const char* path) {
    // Only files are removed: a destination named /dev/null or a FIFO must
    // survive the clean-up of a failed run.
    struct stat st;
    if (::lstat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return false;
    return ::unlink(path) == 0;
}

bool same_file(handle h, const char* path) {
    file* f = get(h);
    struct stat a, b;
    return f && ::fstat(f->fd, &a) == 0 && ::stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Text mode lies in read_line; the file itself is opened as any other.
handle open_text(const char* path) { return open_read(path); }

long read_line(handle h, char* buf, std::size_t n) {
    file* f = get(h);
    if (!f || n == 0) return -1;
    f->room = 0;
    std::size_t stored = 0;
    while (stored + 1 < n && !f->text_eof) {
        if (f->pos == f->len) {
            long avail = fill(*f);
            if (avail < 0) return -1;
            if (avail == 0) break;
        }
        unsigned char c = f->buffer[f->pos++];
        if (c == 0x1A) { f->text_eof = true; break; }
        if (c == '\r') continue;
        buf[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[stored] = '\0';
    return static_cast<long>(stored);
}

// ---- Environment -------------------------------------------------------------
char** environment() { return environ; }

// ---- Memory ------------------------------------------------------------------
void* zalloc(std::size_t n) {
    if (fail_after == 0) { fail_after = -1; return nullptr; }
    if (fail_after > 0) --fail_after;
    return std::calloc(n, 1);
}

void release(void* p) { std::free(p); }

void fail_allocation_after(long n) { fail_after = n; }

// ---- Console -----------------------------------------------------------------
namespace {
std::string console;

// The console texts go out in UTF-8 when standard output is a terminal whose
// locale (LC_ALL, LC_CTYPE, LANG, as for every program) is UTF-8; pipes,
// files and terminals in other locales get the code page 932 bytes.
bool console_utf8 = false;

bool terminal_speaks_utf8() {
    if (!::isatty(1)) return false;
    // The program itself stays in the C locale: only the question is asked.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

void console_write(const std::string& s) {
    std::size_t done;
    write_all(1, reinterpret_cast<const unsigned char*>(s.data()), s.size(), done);
}
}  // namespace

void console_text(const char* utf8, std::string& out) {
    if (console_utf8)
        out += utf8;
    else
        to_cp932(utf8, out);
}

void print(const char* utf8_template, ...) {
    std::string text;
    va_list ap;
    va_start(ap, utf8_template);
    const char* p = utf8_template;
    while (*p) {
        const char* pct = std::strchr(p, '%');
        std::string literal(p, pct ? static_cast<std::size_t>(pct - p) : std::strlen(p));
        console_text(literal.c_str(), text);
        if (!pct) break;
        char conversion = pct[1];
        if (conversion == 's') {
            text += va_arg(ap, const char*);
        } else if (conversion == 'd' || conversion == 'i') {
            text += std::to_string(va_arg(ap, int));
        } else if (conversion == '%') {
            text += '%';
        } else if (conversion == '\0') {
            text += '%';
            break;
        }
        p = pct + 2;
    }
    va_end(ap);
    console += text;
    flush_console();
}

void flush_console() {
    if (console.empty()) return;
    console_write(console);
    console.clear();
}

// ---- Process exit ------------------------------------------------------------
namespace {
struct exit_request {
    int status;
};
}  // namespace

void exit_process(int status) {
    flush_console();
    throw exit_request{status};
}

int main_entry(int argc, char** argv, void (*body)(int, char**)) {
    console_utf8 = terminal_speaks_utf8();
    int status = 0;
    try {
        body(argc, argv);
    } catch (const exit_request& e) {
        status = e.status;
    }
    flush_console();
    return status;
}

}  // namespace platform
