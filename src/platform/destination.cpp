// The destination of a run, written under a temporary name beside the file
// it replaces: the part every operating system shares. The system's own
// calls (what a name leads to, the new file, the renaming) are those of os.h.
#include <cstdint>
#include <string>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {
namespace {

// The one destination of the run. An empty `temp` means the file is written
// in place, under its own name.
struct pending_destination {
    handle h = no_handle;
    std::string temp;
    std::string target;
    bool existed = false;
};

pending_destination pending;

bool is_pending(handle h) { return h != no_handle && h == pending.h && !pending.temp.empty(); }

}  // namespace

namespace os {

std::string temporary_suffix(std::uint64_t seed) {
    static std::uint64_t calls = 0;
    std::uint64_t v = seed ^ (++calls * 0x9E3779B97F4A7C15u);
    v ^= v >> 31;
    v *= 0xBF58476D1CE4E5B9u;
    v ^= v >> 27;
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 6; ++i, v /= 36) s += letters[v % 36];
    return s;
}

}  // namespace os

handle create_destination(const char* path) {
    pending = pending_destination{};
    std::string target;
    const os::destination_kind kind = os::classify_destination(path, target);
    if (kind != os::destination_kind::in_place) {
        const bool existed = kind == os::destination_kind::replace;
        os::file f;
        std::string temp;
        if (os::create_beside(target, existed, f, temp)) {
            const handle h = adopt(f);
            if (h == no_handle) {
                remove(temp.c_str());
                return no_handle;
            }
            pending = pending_destination{h, temp, target, existed};
            return h;
        }
    }
    // A folder that takes no new file may still hold a file this user may
    // write: that is written in place, as it always was.
    return create_rw(path);
}

bool keep_destination(handle h) {
    if (h == no_handle) return true;
    close(h);
    if (!is_pending(h)) return true;
    const bool kept = os::rename_over(pending.temp, pending.target);
    if (!kept) remove(pending.temp.c_str());
    pending = pending_destination{};
    return kept;
}

// The name goes first, while the file is still open, as with the scratch
// files.
void drop_destination(handle h, const char* path) {
    if (h == no_handle) return;
    remove(is_pending(h) ? pending.temp.c_str() : path);
    close(h);
    if (h == pending.h) pending = pending_destination{};
}

void leave_destination(handle h) {
    if (h == no_handle) return;
    close(h);
    if (is_pending(h)) {
        if (pending.existed || !os::rename_new(pending.temp, pending.target))
            remove(pending.temp.c_str());
    }
    if (h == pending.h) pending = pending_destination{};
}

}  // namespace platform
