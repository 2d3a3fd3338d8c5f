// Runs the built anytomag as a user would, from outside: in a given folder,
// with a controlled environment, standard output and error captured apart;
// and the pictures the tests feed it, written by libvips from pixels made in
// the test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"

namespace anytomag_test {

struct result {
    std::string out, err;
    int status = -1;  // exit status; 128 + signal when killed by one
    int signal = 0;   // the signal that ended it, if one did
};

// The environment of every run: tulve's header fields fixed, PATH without
// any tulve, TMPDIR the given folder.
std::vector<std::string> environment(const std::string& tmpdir);

// Runs anytomag ARGS in `cwd`. `meanwhile`, when given, is called with the
// process id (the leader of its own process group) while it runs.
result run(const std::string& cwd, const std::vector<std::string>& args,
           const std::vector<std::string>& env,
           const std::function<void(pid_t)>& meanwhile = nullptr);
// The same with standard output on a pseudo-terminal (standard error still
// a pipe).
result run_on_terminal(const std::string& cwd, const std::vector<std::string>& args,
                       const std::vector<std::string>& env);
// The same under a file-size limit of `bytes` (RLIMIT_FSIZE), SIGXFSZ at
// its default as a shell's `ulimit -f` leaves it.
result run_with_file_limit(const std::string& cwd, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, long bytes);
// The same for another copy of the program; `file_limit` in bytes, -1 for
// none.
result run_program(const std::string& program, const std::string& cwd,
                   const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::function<void(pid_t)>& meanwhile = nullptr, bool terminal = false,
                   long file_limit = -1);

// The bytes of a file.
std::string read_file(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir);

// A picture of `bands` interleaved 8-bit channels, top line first.
struct pixels {
    int width = 0, height = 0, bands = 3;
    std::vector<uint8_t> data;
    void set(int x, int y, std::initializer_list<uint8_t> v);
};
pixels filled(int width, int height, std::initializer_list<uint8_t> v);
// Two halves side by side, the left one `left`, the right one `right`.
pixels halves(int width, int height, std::initializer_list<uint8_t> left,
              std::initializer_list<uint8_t> right);
// Red across, green down and a pattern of both in blue; `seed` shifts the
// green and the blue, so that pictures of one size differ.
pixels gradient(int width, int height, int seed);
// Sky, hills and grass with grain from a fixed sequence: a photograph's
// gradients and noise.
pixels photo(int width, int height, unsigned seed);

// Starts libvips in the test process (once; the writers below do it too).
void start_vips();

// Writes the picture with libvips; the format follows the name's extension
// (".png", ".jpg", ".gif", ".webp", ".tif"). `orientation`, when not 0, is
// stored as the EXIF orientation tag.
void write_picture(const std::string& path, const pixels& p, int orientation = 0);
// The same, 16 bits a component (each 8-bit value v as 257 v).
void write_picture16(const std::string& path, const pixels& p);
// The file libvips writes for the picture, e.g. ".png".
std::string encoded(const pixels& p, const std::string& suffix);

// The decoded MAG picture, as colours.
struct mag_picture {
    std::string error;
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, top line first
    uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};
mag_picture decode(const std::string& mag_bytes);

}  // namespace anytomag_test

namespace anytomag_test {

// The state letter of a process ("R", "S", "T" stopped, "Z"), or "gone".
std::string process_state(long pid);
// The processes whose parent is `pid`.
std::vector<long> children_of(long pid);
// Waits (bounded, a minute) until `ready` holds; false when it never did.
bool eventually(const std::function<bool()>& ready);
// Waits for the program to end (without reaping it), kills its process
// group when it has not ended within two minutes, and tells which happened.
bool ended_in_time(pid_t pid);

}  // namespace anytomag_test
