// Program entry: the whole run is the driver's; the platform layer turns its
// exit into the process's exit status.
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) { return platform::main_entry(argc, argv, driver::run); }
