// In-process set-up of the later phases: the geometry of an image of a given
// size (bitmap rule), the ten working buffers, the memo buffer and the three
// scratch files in a sandbox, as the reader leaves them after phase 1. The
// program's own cleanup (driver::error) may release and close all of it; the
// destructor frees and closes whatever is still there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/harness.h"

namespace test {

class workspace {
public:
    workspace(const sandbox& box, int xsize, int ysize);
    ~workspace();
    workspace(const workspace&) = delete;
    workspace& operator=(const workspace&) = delete;

    // Replaces the content of the RGB scratch file (rows of x_mag3 bytes).
    void write_rgb(const bytes& content) const;
    // Creates the destination MAG file (driver::fd_d).
    void create_destination() const;
    // Puts another handle into one of the driver's handle slots, closing the
    // one it held.
    static void replace(platform::handle& slot, platform::handle h);
    // The bytes of a scratch or destination file as they stand now.
    bytes pix() const { return box_.read("pix"); }
    bytes flb() const { return box_.read("flb"); }
    bytes mag() const { return box_.read("out.mag"); }

private:
    const sandbox& box_;
};

struct in_process_result {
    int status;  // 0 when the body returned, else the exit status
    bytes out;   // everything printed meanwhile
};

// Runs `body` under platform::main_entry with standard output captured, so
// that the program's fatal exits end the body and come back as a status.
in_process_result run_in_process(const std::function<void()>& body);

// A whole run of `tulve args...` in this process, with the sandbox as
// working directory and the environment the outside runs get (no TMP: the
// scratch files go to the sandbox).
in_process_result run_tulve_here(const sandbox& box, const std::vector<std::string>& args);

}  // namespace test
