// The platform layer on Windows: file handles, opening and removing files,
// the environment block and the console window.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

// ---- System files ------------------------------------------------------------
namespace os {
namespace {

HANDLE native_handle(file f) { return reinterpret_cast<HANDLE>(f); }

// One call moves at most this much, whatever the request.
constexpr std::size_t max_chunk = std::size_t{1} << 30;

DWORD chunk(std::size_t n) { return static_cast<DWORD>(n < max_chunk ? n : max_chunk); }

bool set_position(HANDLE h, offset where) {
    LARGE_INTEGER at;
    at.QuadPart = where;
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

long read(file f, void* buf, std::size_t n) {
    DWORD got = 0;
    if (!ReadFile(native_handle(f), buf, chunk(n), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // a closed pipe is its end
    return static_cast<long>(got);
}

std::size_t write(file f, const void* buf, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        DWORD w = 0;
        if (!WriteFile(native_handle(f), p + done, chunk(n - done), &w, nullptr) || w == 0) break;
        done += w;
    }
    return done;
}

// A write with an offset moves the handle's own position on Windows, so the
// position is put back afterwards.
long write_at(file f, offset where, const void* buf, std::size_t n) {
    HANDLE h = native_handle(f);
    if (GetFileType(h) != FILE_TYPE_DISK) return unpositioned;
    LARGE_INTEGER zero, here;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return 0;
    auto* p = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const offset at = where + static_cast<offset>(done);
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
        ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
        DWORD w = 0;
        if (!WriteFile(h, p + done, chunk(n - done), &w, &ov) || w == 0) break;
        done += w;
    }
    set_position(h, here.QuadPart);
    return static_cast<long>(done);
}

bool seek(file f, offset where) { return set_position(native_handle(f), where); }

void close(file f) { CloseHandle(native_handle(f)); }

// ---- Memory --------------------------------------------------------------------
void* zalloc(std::size_t n) { return std::calloc(n, 1); }
void release(void* p) { std::free(p); }

}  // namespace os

// ---- Opening and removing ------------------------------------------------------
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

handle adopt_handle(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) return no_handle;
    return adopt(reinterpret_cast<os::file>(h));
}

// The identity of the file a path names: volume serial number and file
// index. A directory can be asked too.
bool identity_of(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileA(path, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool empty_the_file(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) {
    if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) return true;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

}  // namespace

// Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, so a
// directory named as the source, memo or palette fails here.
handle open_read(const char* path) {
    return adopt_handle(CreateFileA(path, GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

handle create_rw(const char* path) {
    return adopt_handle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Opened without sharing reads or writes, so a second run that names the
// same file fails to open it while this run lives; deleting is shared, so
// the clean-up can delete the file while it is still open. A reparse point
// (symbolic link, junction) at the name is opened as itself and refused.
handle create_scratch(const char* path) {
    HANDLE h =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return no_handle;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok =
        GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
        empty_the_file(h, info);
    if (!ok) {
        CloseHandle(h);
        return no_handle;
    }
    return adopt_handle(h);
}

// Only files (and links) are removed: a destination named NUL, or a
// directory, survives the clean-up of a failed run.
bool remove(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return DeleteFileA(path) != 0;
}

bool same_file(handle h, const char* path) {
    const os::file f = native(h);
    BY_HANDLE_FILE_INFORMATION open, named;
    return f != -1 && GetFileInformationByHandle(reinterpret_cast<HANDLE>(f), &open) &&
           identity_of(path, named) && same_identity(open, named);
}

bool same_path(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return identity_of(a, x) && identity_of(b, y) && same_identity(x, y);
}

// ---- The destination under a temporary name ------------------------------------
namespace os {
namespace {

// What differs from run to run; CREATE_NEW, not chance, is what keeps
// another file's name from being taken.
std::uint64_t run_seed() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
           static_cast<std::uint64_t>(now.QuadPart);
}

// What CREATE_ALWAYS refuses (read-only, hidden and system files), and a
// link, whose target a new file would not replace, are written in place.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                  FILE_ATTRIBUTE_REPARSE_POINT;

}  // namespace

destination_kind classify_destination(const char* path, std::string& target) {
    target = path;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? destination_kind::fresh
                                                      : destination_kind::in_place;
    BY_HANDLE_FILE_INFORMATION info;
    const bool replace = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & kept_attributes);
    CloseHandle(h);
    return replace ? destination_kind::replace : destination_kind::in_place;
}

bool create_beside(const std::string& target, bool, file& f, std::string& temp) {
    const std::size_t end = target.find_last_of("\\/:");
    const std::string folder = end == std::string::npos ? "" : target.substr(0, end + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "%tulve%." + temporary_suffix(run_seed());
        HANDLE h = CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            f = reinterpret_cast<file>(h);
            return true;
        }
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool rename_over(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool rename_new(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

}  // namespace os

// ---- Environment -------------------------------------------------------------
// The process's own block, "NAME=value" entries one after another, in its
// order (the runtime's copy may be sorted or filtered).
char** environment() {
    static char* block = nullptr;
    static std::vector<char*> entries;
    if (block) FreeEnvironmentStringsA(block);
    block = GetEnvironmentStringsA();
    entries.clear();
    for (char* e = block; e && *e; e += std::strlen(e) + 1) entries.push_back(e);
    entries.push_back(nullptr);
    return entries.data();
}

// ---- Console -----------------------------------------------------------------
namespace os {
namespace {

HANDLE standard_output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool is_console_window(HANDLE h) {
    DWORD mode;
    return GetConsoleMode(h, &mode) != 0;
}

// A console window shows the code page 932 bytes whatever its own code page:
// they go to it as UTF-16. The cursor's return to the line start is a
// carriage return there, which every console understands.
std::wstring window_text(const std::string& bytes) {
    constexpr UINT code_page_932 = 932;
    std::string text = bytes;
    const std::string line_start = "\x1b[80D";
    for (std::size_t at; (at = text.find(line_start)) != std::string::npos;)
        text.replace(at, line_start.size(), "\r");
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(code_page_932, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return L"";
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(code_page_932, 0, text.data(), size, &wide[0], n);
    return wide;
}

void write_to_window(HANDLE h, const std::wstring& text) {
    for (std::size_t done = 0; done < text.size();) {
        DWORD w = 0;
        const DWORD rest = static_cast<DWORD>(text.size() - done);
        if (!WriteConsoleW(h, text.data() + done, rest, &w, nullptr) || w == 0) break;
        done += w;
    }
}

}  // namespace

// Redirected output (a file, a pipe) gets the code page 932 bytes unchanged,
// line ends included; a console window is told apart when writing.
encoding console_encoding() { return encoding::cp932; }

void console_write(const std::string& bytes) {
    HANDLE h = standard_output();
    if (is_console_window(h))
        write_to_window(h, window_text(bytes));
    else
        write(reinterpret_cast<file>(h), bytes.data(), bytes.size());
}

}  // namespace os
}  // namespace platform
