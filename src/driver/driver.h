// Command line and driver: the run settings, the file handles of a run, the
// environment settings and the fatal-error exit.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace driver {

// A text field: a zero-terminated byte string of at most 63 characters.
constexpr int name_size = 64;
constexpr int memo_size = 1024;

// ---- Run settings, set to their defaults at the start of every run ---------
extern char name_input[name_size];   // source file name
extern char name_mag[name_size];     // destination file name
extern char name_memo[name_size];    // memo file name (/Mname)
extern char name_pallet[name_size];  // palette file name (/Pname); empty: none
extern int16_t memo_flg;             // 0 default memo, 1 none (/M), -1 from file
extern int16_t mag_color;            // 16, or 8 with /8
extern int16_t gamma_flg;            // /G: 0 off, -1 on
extern int16_t view_flg;             // /A: 0 off, -1 on
extern int16_t icon_no;              // /Innn: 1..999

// ---- State prepared for the other subsystems --------------------------------
extern char* memo;                   // memo_size bytes, zero-filled
extern char machine[16];             // 4-byte machine code for the MAG header
extern char user[32];                // 17-byte user name for the MAG header
extern char tmppath[name_size];      // scratch directory, ends in a separator
extern char name_rgb[name_size];
extern char name_pix[name_size];
extern char name_flb[name_size];

// ---- File handles (platform::no_handle when not open) -----------------------
extern platform::handle fd_s;    // source, read-only
extern platform::handle fd_d;    // destination MAG file
extern platform::handle fd_rgb;  // RGB scratch file
extern platform::handle fd_pix;  // pixel scratch file
extern platform::handle fd_flb;  // flag-B scratch file

// ---- Cleanup levels of error() ----------------------------------------------
// A level tells which of the ten working buffers exist, in the order in which
// readers::alloc obtains them, so that the exit releases exactly those (the
// lowest level that releases each buffer is in readers' table of requests).
// A request that fails ends the run at the level of the buffers before it.
constexpr int16_t level_silent = -1;  // end of an attribute listing: no message, no buffer
constexpr int16_t level_none = 0;     // no working buffer yet
constexpr int16_t level_rgb = 3;      // rgb
constexpr int16_t level_b_mag = 4;    // rgb, b_mag
constexpr int16_t level_fbuf = 5;     // ... fbuf
constexpr int16_t level_b_flg = 6;    // ... b_flg
constexpr int16_t level_b_flg_a = 8;  // ... b_flg_a
constexpr int16_t level_readbuf = 9;  // ... readbuf
constexpr int16_t level_eyr = 10;     // ... eyr
constexpr int16_t level_eyg = 11;     // ... eyg
constexpr int16_t level_eyb = 12;     // ... eyb
constexpr int16_t level_all = 20;     // all ten, sqr too

// ---- Operations --------------------------------------------------------------
// The program: banner, command line, preparation, files, the three phases.
void run(int argc, char** argv);
void usage();
// Fatal-error exit: prints the message (not at level_silent), releases the
// working buffers that exist at `level`, closes and deletes the scratch files
// and the destination, closes the source, ends the run with status 1.
[[noreturn]] void error(int16_t level, const char* msg);
// The direct exit of the steps before any working buffer exists: releases the
// memo buffer and ends the run with `status`. The caller prints its message
// and closes whatever it has opened.
[[noreturn]] void leave(int status);
// Deletes a file of this run and closes its handle; nothing when not open.
void close_and_delete(platform::handle& h, const char* path);
void kankyo();      // MACHINE, USER and TMP from the environment
void get_memo();    // first line of the memo file into `memo`
void get_pallet();  // 32 colour lines of the palette file into both palettes

// The progress line: one mark for every row that is a multiple of 8 and
// below 552, so that at most 69 marks follow a 10-character phase label.
inline bool has_mark(int row) { return row % 8 == 0 && row >= 0 && row < 552; }
inline void progress(int row, const char* mark) {
    if (has_mark(row)) platform::print(mark);
}

}  // namespace driver
