/*
 * Reads inputs whole or in pieces through a checked descriptor, and puts outputs in place by
 * renaming within one folder. A staged_file gets its temporary name from create() or set_aside(),
 * may be filled by take() and flushed by sync(), and ends in commit(), swap_in() or put_back().
 * While temp_ is not empty, discard() and the destructor unlink that name, so a step that gives
 * the name up clears it. Failures travel as a step and an errno, which describe() turns into
 * words. Output claims compare paths through canonical_name().
 */
#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "messages.h"

namespace safe_files {

namespace fs = std::filesystem;

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
    // `other` is emptied before the old descriptor is closed, so the new one has a single owner.
    if (this != &other) reset(other.release());
    return *this;
}

int unique_fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void unique_fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int unique_fd::close() {
    if (fd_ < 0) return 0;
    // The number is forgotten even when the close fails: closing it again later could hit a
    // descriptor opened since under the same number.
    const int result = ::close(release());
    return result == 0 ? 0 : errno;
}

std::string describe(const failure& f) {
    const char* what = "";
    switch (f.step) {
    case failure::none: return {};
    case failure::not_regular: return text::not_a_file;
    case failure::open: what = text::cannot_open; break;
    case failure::read: what = text::cannot_read; break;
    case failure::create: what = text::cannot_create; break;
    case failure::write: what = text::cannot_write; break;
    case failure::rename: what = text::cannot_rename; break;
    }
    // A step that left errno at 0 is described as EIO, so the line never gives success as its
    // reason.
    return std::string(what) + ": " + std::strerror(f.error ? f.error : EIO);
}

failure open_regular(const std::string& path, unique_fd& fd, struct stat& st) {
    // O_NONBLOCK changes nothing for the reads of a regular file.
    fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return {failure::open, errno};
    // Asked of the open descriptor, not the path, so the file checked is the file read even if the
    // name changes meanwhile.
    if (fstat(fd.get(), &st) != 0) return {failure::read, errno};
    if (!S_ISREG(st.st_mode)) {
        fd.reset();
        return {failure::not_regular, 0};
    }
    return {};
}

failure read_file(const std::string& path, std::string& data, struct stat* status) {
    unique_fd fd;
    struct stat st {};
    if (const failure f = open_regular(path, fd, st)) return f;
    if (status) *status = st;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // A file that grows while it is read is read to its end.
    for (;;) {
        // Room is needed even at the expected end, since a read of 0 bytes would look like the end
        // of the file. For 10 bytes: the first read fills 10, the buffer grows to 65546, the next
        // read returns 0, and the size goes back to 10.
        if (got == data.size()) data.resize(got + 65536);
        const ssize_t n = read_some(fd.get(), &data[got], data.size() - got);
        if (n < 0) return {failure::read, errno};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return {};
}

ssize_t read_some(int fd, void* data, std::size_t size) {
    ssize_t n;
    // Only EINTR is retried; a short count is returned as it is, so callers loop until 0.
    while ((n = ::read(fd, data, size)) < 0 && errno == EINTR) {
    }
    return n;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno; EIO gives the caller a reason, and stopping here
            // avoids an endless loop.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n, size -= static_cast<std::size_t>(n);
    }
    return true;
}

// "out/cat.mag" with pid 12 and n 0 gives "out/.cat.mag.12.0". Staying in the same folder lets the
// final rename work without a copy.
std::string staged_name(const std::string& path, long pid, unsigned n) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // The name cut to 100 bytes, so that a long one still leaves room.
    const std::string name = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 100);
    return dir + "." + name + "." + std::to_string(pid) + "." + std::to_string(n);
}

failure staged_file::create(const std::string& path) {
    discard();
    path_ = path;
    // A folder of that name would refuse the rename only at the end, after
    // the whole file (and whatever is published with it) was written.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {failure::rename, EISDIR};
    for (unsigned n = 0; n < staged_tries; ++n) {
        const std::string temp = staged_name(path, static_cast<long>(getpid()), n);
        // O_EXCL refuses a name already taken, and the next n is tried. discard() left fd_ empty,
        // so reset() closes nothing here and errno is still open's.
        fd_.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd_) {
            temp_ = temp;
            return {};
        }
        if (errno != EEXIST) break;
    }
    return {failure::create, errno};
}

// Needs a successful create() with nothing written yet: the copy starts at the descriptor's
// current offset.
failure staged_file::take(const std::string& from) {
    if (std::rename(from.c_str(), temp_.c_str()) == 0) {
        // The descriptor still refers to the file the rename replaced. Once it is dropped, fd() is
        // -1 and commit() has nothing to close.
        fd_.reset();
        return {};
    }
    if (errno != EXDEV) return {failure::write, errno};
    // Across file systems: copied in pieces, so a large MAG file is never
    // held in memory whole.
    unique_fd in;
    struct stat st {};
    if (const failure f = open_regular(from, in, st)) return f;
    std::vector<char> piece(1 << 20);
    for (;;) {
        const ssize_t n = read_some(in.get(), piece.data(), piece.size());
        if (n < 0) return {failure::read, errno};
        if (n == 0) break;
        if (!write_all(fd_.get(), piece.data(), static_cast<std::size_t>(n))) return {failure::write, errno};
    }
    // The copy takes the mode a new file gets, as a rename keeps the
    // original's; both are 0666 less the umask for the files written here.
    return {};
}

failure staged_file::commit() {
    // Closed before the rename, so a write error reported only now leaves the earlier file in
    // place.
    if (const int err = fd_.close()) return {failure::write, err};
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) return {failure::rename, errno};
    temp_.clear();
    return {};
}

failure staged_file::sync() {
    // After take() or release_fd() no descriptor is held, so the file is opened again by its
    // temporary name. That name must still be this file's: call this before commit() or swap_in().
    unique_fd fd(fd_ ? -1 : ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC));
    const int at = fd_ ? fd_.get() : fd.get();
    if (at < 0 || fsync(at) != 0) return {failure::write, errno};
    return {};
}

failure staged_file::swap_in() {
    if (const int err = fd_.close()) return {failure::write, err};
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) return {};
    // ENOENT from the exchange is taken to mean no earlier file. Should one appear before the next
    // call, RENAME_NOREPLACE fails rather than overwrite it.
    if (errno != ENOENT) return {failure::rename, errno};
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0)
        return {failure::rename, errno};
    replaced_none_ = true;
    return {};
}

failure staged_file::swap_back() {
    // With no earlier file there is nothing to exchange with, so a plain rename takes the output
    // back to its temporary name.
    const bool back = replaced_none_
                          ? std::rename(path_.c_str(), temp_.c_str()) == 0
                          : renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0;
    if (!back) return {failure::rename, errno};
    replaced_none_ = false;
    return {};
}

failure staged_file::set_aside(const std::string& path) {
    discard();
    path_ = path;
    struct stat st {};
    // lstat sees a link itself, so even one with a missing target is moved aside.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? failure{} : failure{failure::rename, errno};
    if (S_ISDIR(st.st_mode)) return {};
    for (unsigned n = 0; n < staged_tries; ++n) {
        const std::string temp = staged_name(path, static_cast<long>(getpid()), n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, temp.c_str(), RENAME_NOREPLACE) == 0) {
            temp_ = temp;
            return {};
        }
        // The file went away after lstat: the same as nothing there, and temp_ stays empty so
        // put_back() does nothing.
        if (errno == ENOENT) return {};
        if (errno != EEXIST) break;
    }
    return {failure::rename, errno};
}

failure staged_file::put_back() {
    if (temp_.empty()) return {};
    // A file that has since appeared at the path is not overwritten; the call fails and temp_
    // still names the one set aside.
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0)
        return {failure::rename, errno};
    temp_.clear();
    return {};
}

void staged_file::discard() {
    fd_.reset();
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

std::string canonical_folder(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return fs::path(path).lexically_normal().string();
    // weakly_canonical accepts a folder that does not exist yet: links are resolved in the part
    // that exists, the rest is only normalised.
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : canonical.string();
}

std::string canonical_name(const std::string& path) {
    const fs::path p(path);
    const fs::path name = p.filename();
    // "out/", "." and ".." end in no file name of their own, so the whole path is resolved as a
    // folder.
    if (name.empty() || name == "." || name == "..") return canonical_folder(path);
    const fs::path folder = p.parent_path();
    return (fs::path(canonical_folder(folder.empty() ? "." : folder.string())) / name).string();
}

const std::string* output_claims::claimed_by(const std::string& path) const {
    const auto found = by_name_.find(canonical_name(path));
    // The pointer goes into the map, whose later insertions do not move it.
    return found == by_name_.end() ? nullptr : &found->second;
}

void output_claims::claim(const std::string& path, const std::string& input) {
    // emplace keeps an existing entry, so the first input to claim a name stays its owner.
    by_name_.emplace(canonical_name(path), input);
}

std::error_code make_folder(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return {};
    fs::create_directories(dir, ec);
    // Looked at again, so that no error means a folder really is there.
    if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
}

}  // namespace safe_files
