// Buffered handles: the part of the file layer that every operating system
// shares. The system's own calls are those of os.h.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "platform/platform.h"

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
    os::file fd = -1;
    bool text_eof = false;  // a Ctrl-Z has been met
    bool failed = false;    // a buffered write was lost: later writes report 0
    bool writing = false;   // buffer holds pending writes, else read-ahead
    unsigned char* buffer = nullptr;
    std::size_t pos = 0;    // logical position in the window
    std::size_t len = 0;    // end of the valid bytes
    std::size_t lo = 0;     // start of the pending bytes (writing)
    os::offset start = 0;
    os::offset kernel = 0;       // the system file's own position; -1 when not known
    // Bytes that write() may append without further checks: set only while
    // the position is the end of a pending range, cleared by every other call.
    std::size_t room = 0;
};

file files[max_handles];

file* get(handle h) {
    if (h < 0 || h >= max_handles || files[h].fd < 0) return nullptr;
    return &files[h];
}

// Moves the file's own position to `where` unless it is there already.
bool place(file& f, os::offset where) {
    if (f.kernel == where) return true;
    if (!os::seek(f.fd, where)) {
        f.kernel = -1;
        return false;
    }
    f.kernel = where;
    return true;
}

// Writes n bytes at the file offset `where`: one positioned write, which
// leaves the file's own position alone; files that cannot be positioned
// (pipes, FIFOs) take an ordinary write.
bool write_at(file& f, os::offset where, const unsigned char* p, std::size_t n, std::size_t& done) {
    const long w = os::write_at(f.fd, where, p, n);
    if (w != os::unpositioned) {
        done = static_cast<std::size_t>(w);
        return done == n;
    }
    done = 0;
    if (!place(f, where)) return false;
    done = os::write(f.fd, p, n);
    const bool ok = done == n;
    f.kernel = ok ? where + static_cast<os::offset>(done) : -1;
    return ok;
}

// Writes the pending bytes; afterwards the window is empty and starts at the
// logical position, in every case.
bool drain(file& f) {
    bool ok = true;
    if (f.writing && f.len > f.lo) {
        std::size_t done;
        ok = write_at(f, f.start + static_cast<os::offset>(f.lo), f.buffer + f.lo, f.len - f.lo, done);
        if (!ok) f.failed = true;
    }
    f.start += static_cast<os::offset>(f.pos);
    f.pos = f.len = f.lo = 0;
    f.writing = false;
    return ok;
}

// An empty window for writing n bytes (n below the buffer size) from `where`
// on. Moving backwards, to before the data just written (from `behind`), the
// window ends there, so that the writes to come can run on backwards in it.
void open_window(file& f, os::offset where, os::offset behind, std::size_t n) {
    os::offset begin = where;
    if (where + static_cast<os::offset>(n) <= behind) {
        begin = behind - static_cast<os::offset>(buffer_size);
        if (begin < 0) begin = 0;
        if (where < begin) begin = where;
    }
    f.start = begin;
    f.pos = static_cast<std::size_t>(where - begin);
    f.len = f.lo = f.pos;
    f.writing = true;
}

}  // namespace

handle adopt(os::file fd) {
    for (handle h = 0; h < max_handles; ++h) {
        if (files[h].fd >= 0) continue;
        auto* buf = static_cast<unsigned char*>(std::malloc(buffer_size));
        if (!buf) break;
        files[h] = file{};
        files[h].fd = fd;
        files[h].buffer = buf;
        return h;
    }
    os::close(fd);
    return no_handle;
}

os::file native(handle h) {
    file* f = get(h);
    return f ? f->fd : -1;
}

namespace {

// Fills the read-ahead buffer; returns bytes now available, -1 on error.
long fill(file& f) {
    if (f.writing) drain(f);
    if (f.pos < f.len) return static_cast<long>(f.len - f.pos);
    f.start += static_cast<os::offset>(f.len);
    f.pos = f.len = 0;
    if (!place(f, f.start)) return -1;
    const long r = os::read(f.fd, f.buffer, buffer_size);
    if (r < 0) {
        f.kernel = -1;
        return -1;
    }
    f.kernel += r;
    f.len = static_cast<std::size_t>(r);
    return r;
}

}  // namespace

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
                f->start += static_cast<os::offset>(f->len);
                f->pos = f->len = 0;
                if (!place(*f, f->start)) return got ? static_cast<long>(got) : -1;
                const long r = os::read(f->fd, out + got, n - got);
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
        const os::offset here = f->start + static_cast<os::offset>(f->pos);
        drain(*f);
        open_window(*f, here, here, n);
    }
    const os::offset here = f->start + static_cast<os::offset>(f->pos);
    const bool pending = f->len > f->lo;
    const bool fits = f->pos + n <= buffer_size;
    // Bytes that touch or overlap the pending range, or go into an empty
    // window, join the buffer.
    const bool joins = !pending || (f->pos <= f->len && f->pos + n >= f->lo);
    if (!(fits && joins)) {
        const os::offset behind = f->start + static_cast<os::offset>(f->lo);
        if (!drain(*f)) return 0;
        if (n >= buffer_size) {  // large block: straight to the file
            std::size_t done;
            const bool ok = write_at(*f, here, in, n, done);
            if (!ok) f->failed = true;
            f->start = here + static_cast<os::offset>(done);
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

std::size_t write_items(handle h, const void* buf, std::size_t size, std::size_t count) {
    auto* in = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < count) {
        file* f = get(h);
        // The items that write() would each append to the pending range.
        if (f && !f->failed && size != 0 && f->room >= size) {
            const std::size_t k = std::min(count - done, f->room / size);
            std::memcpy(f->buffer + f->pos, in + done * size, k * size);
            f->pos = f->len = f->pos + k * size;
            f->room -= k * size;
            done += k;
            continue;
        }
        if (write(h, in + done * size, size) != static_cast<long>(size)) break;
        ++done;
    }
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
    if (!f->writing && offset >= f->start && offset <= f->start + static_cast<os::offset>(f->len)) {
        f->pos = static_cast<std::size_t>(offset - f->start);
        return true;
    }
    if (f->writing && offset >= f->start && offset <= f->start + static_cast<os::offset>(buffer_size)) {
        f->pos = static_cast<std::size_t>(offset - f->start);
        if (!f->failed && f->pos == f->len && f->len > f->lo) f->room = buffer_size - f->pos;
        return true;
    }
    const bool writing = f->writing;
    const os::offset behind = f->start + static_cast<os::offset>(f->lo);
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
    return seek(h, static_cast<long>(f->start + static_cast<os::offset>(f->pos)) + offset);
}

void close(handle h) {
    file* f = get(h);
    if (!f) return;
    f->room = 0;
    drain(*f);
    os::close(f->fd);
    std::free(f->buffer);
    *f = file{};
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

}  // namespace platform
