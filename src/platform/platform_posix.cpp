// POSIX implementation of the platform layer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
// Each handle keeps one buffer that holds either bytes read ahead or bytes
// waiting to be written. `start` is the file offset of buffer[0]; the logical
// position is start + pos.
constexpr std::size_t buffer_size = 1 << 16;
constexpr int max_handles = 8;

struct file {
    int fd = -1;
    bool text = false;      // DOS text mode (read_line only)
    bool text_eof = false;  // a Ctrl-Z has been met
    bool failed = false;    // a buffered write was lost: later writes report 0
    bool writing = false;   // buffer holds pending writes, else read-ahead
    unsigned char* buffer = nullptr;
    std::size_t pos = 0;    // next byte in the buffer
    std::size_t len = 0;    // valid bytes in the buffer
    off_t start = 0;
};

file files[max_handles];

file* get(handle h) {
    if (h < 0 || h >= max_handles || files[h].fd < 0) return nullptr;
    return &files[h];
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

// Writes the pending bytes; the buffer is empty afterwards in every case.
bool drain(file& f) {
    bool ok = true;
    if (f.writing && f.len > 0) {
        std::size_t done;
        ok = write_all(f.fd, f.buffer, f.len, done);
        f.start += static_cast<off_t>(done);
        if (!ok) f.failed = true;
    } else if (!f.writing) {
        // Read-ahead is dropped: bring the file position back to the logical one.
        off_t logical = f.start + static_cast<off_t>(f.pos);
        if (f.len != f.pos) ::lseek(f.fd, logical, SEEK_SET);
        f.start = logical;
    }
    f.pos = f.len = 0;
    f.writing = false;
    return ok;
}

handle install(int fd, bool text) {
    for (handle h = 0; h < max_handles; ++h) {
        if (files[h].fd >= 0) continue;
        auto* buf = static_cast<unsigned char*>(std::malloc(buffer_size));
        if (!buf) break;
        files[h] = file{};
        files[h].fd = fd;
        files[h].text = text;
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
    for (;;) {
        ssize_t r = ::read(f.fd, f.buffer, buffer_size);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        f.len = static_cast<std::size_t>(r);
        return r;
    }
}

long fail_after = -1;  // allocation test hook

}  // namespace

handle open_read(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? no_handle : install(fd, false);
}

handle create_rw(const char* path) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? no_handle : install(fd, false);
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
              named.st_ino == opened.st_ino && ::ftruncate(fd, 0) == 0;
    if (!ok) {
        ::close(fd);
        return no_handle;
    }
    return install(fd, false);
}

long read(handle h, void* buf, std::size_t n) {
    file* f = get(h);
    if (!f) return -1;
    auto* out = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        if (f->writing || f->pos == f->len) {
            if (n - got >= buffer_size) {  // large request: read directly
                drain(*f);
                ssize_t r = ::read(f->fd, out + got, n - got);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) return got ? static_cast<long>(got) : -1;
                if (r == 0) break;
                f->start += r;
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

long write(handle h, const void* buf, std::size_t n) {
    file* f = get(h);
    if (!f || f->failed) return 0;
    auto* in = static_cast<const unsigned char*>(buf);
    if (!f->writing) drain(*f);
    f->writing = true;
    if (f->len + n > buffer_size) {
        if (!drain(*f)) return 0;
        f->writing = true;
    }
    if (n >= buffer_size) {  // large block: straight to the file
        std::size_t done;
        bool ok = write_all(f->fd, in, n, done);
        f->start += static_cast<off_t>(done);
        if (!ok) f->failed = true;
        return static_cast<long>(done);
    }
    std::memcpy(f->buffer + f->len, in, n);
    f->len += n;
    return static_cast<long>(n);
}

bool flush(handle h) {
    file* f = get(h);
    if (!f) return false;
    if (f->failed) return false;
    return f->writing ? drain(*f) : true;
}

bool seek(handle h, long offset) {
    file* f = get(h);
    if (!f || offset < 0) return false;
    // A position inside the read-ahead buffer needs no system call.
    if (!f->writing && offset >= f->start && offset <= f->start + static_cast<off_t>(f->len)) {
        f->pos = static_cast<std::size_t>(offset - f->start);
        return true;
    }
    drain(*f);
    if (::lseek(f->fd, offset, SEEK_SET) < 0) return false;
    f->start = offset;
    return true;
}

bool seek_forward(handle h, long offset) {
    file* f = get(h);
    if (!f) return false;
    long here = static_cast<long>(f->start + static_cast<off_t>(f->writing ? f->len : f->pos));
    return seek(h, here + offset);
}

void close(handle h) {
    file* f = get(h);
    if (!f) return;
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

handle open_text(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? no_handle : install(fd, true);
}

long read_line(handle h, char* buf, std::size_t n) {
    file* f = get(h);
    if (!f || n == 0) return -1;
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

void console_write(const std::string& s) {
    std::size_t done;
    write_all(1, reinterpret_cast<const unsigned char*>(s.data()), s.size(), done);
}
}  // namespace

void print(const char* utf8_template, ...) {
    std::string text;
    va_list ap;
    va_start(ap, utf8_template);
    const char* p = utf8_template;
    while (*p) {
        const char* pct = std::strchr(p, '%');
        std::string literal(p, pct ? static_cast<std::size_t>(pct - p) : std::strlen(p));
        to_cp932(literal.c_str(), text);
        if (!pct) break;
        char spec = pct[1];
        if (spec == 's') {
            text += va_arg(ap, const char*);
        } else if (spec == 'd' || spec == 'i') {
            text += std::to_string(va_arg(ap, int));
        } else if (spec == '%') {
            text += '%';
        } else if (spec == '\0') {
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
