// One input of the batch, from its name to the MAG file (and PNG preview)
// in place, through a private folder that is removed afterwards.
#pragma once

#include <string>
#include <vector>

#include "palette.h"
#include "settings.h"

namespace anytomag {

struct job {
    std::string input;  // as given on the command line
    std::string mag;    // the MAG file to write, as shown
    std::string png;    // its preview (written with --preview)
    std::string error;  // a reason found before converting: nothing is done
    std::string skip;   // why it is no picture to convert: a MAG file or a preview
};

// What every conversion of the batch shares.
struct context {
    std::string tulve;       // the program
    std::string scratch;     // the batch's folder, where private folders go
    std::string scratch_error;  // why there is none: every input fails
    std::string scratch_base;   // TMPDIR or /tmp, as shown in messages
    shared_palette shared;      // with --shared-palette, chosen before the workers start
};

struct outcome {
    bool converted = false;
    bool preview_missing = false; // converted, but its preview could not be made
    bool interrupted = false;     // the batch was stopped meanwhile: no line for it
    std::string line;             // the console line: result or reason
    std::vector<std::string> tulve_console;  // tulve's own, in UTF-8 (-v)
};

outcome convert(const job& j, const settings& s, const context& ctx);

// The picture of a job as its conversion hands it to tulve, for the shared
// palette: through the same checks and a private folder of its own. False
// when the conversion will fail (and say why).
bool load_pixels(const job& j, const settings& s, const context& ctx, sized_picture& out);

// The jobs of the inputs, in order: MAG files and previews (NAME.mag.png)
// skipped, each output named, and the second of two inputs that would write
// the same file, or an output that is an input of the run, refused.
std::vector<job> plan(const settings& s);

}  // namespace anytomag
