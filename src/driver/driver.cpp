// STUB: replaced by the driver implementation.
#include "driver/driver.h"

namespace driver {
char name_input[name_size], name_mag[name_size], name_memo[name_size], name_pallet[name_size];
int16_t memo_flg, mag_color = 16, gamma_flg, view_flg, icon_no = 1;
char* memo;
char machine[16], user[32], tmppath[name_size], name_rgb[name_size], name_pix[name_size],
    name_flb[name_size];
platform::handle fd_s = platform::no_handle, fd_d = platform::no_handle,
                 fd_rgb = platform::no_handle, fd_pix = platform::no_handle,
                 fd_flb = platform::no_handle;
void run(int, char**) {}
void usage() {}
void error(int16_t, const char*) { platform::exit_process(1); }
void kankyo() {}
void get_memo() {}
void get_pallet() {}
}  // namespace driver
