// The command line, parsed by CLI11.
#pragma once

#include "settings.h"

namespace anytomag {

// Fills `s` from the command line. Returns -1 to go on, otherwise the exit
// status to end with: 0 after --help or --version, 2 after a usage error
// (already reported).
int parse_command_line(int argc, char** argv, settings& s);

}  // namespace anytomag
