// magtopng's console texts, one place for all of them. Every message is one
// line on standard error: "magtopng: FILE: what is wrong".
#pragma once

namespace magtopng::text {

// Starts each error line and the --version output, and is the name CLI11 shows in the usage line.
inline constexpr char program[] = "magtopng";
inline constexpr char description[] =
    "Writes each MAG file as a paletted PNG in the colours a PC-98 shows: FILE.mag becomes "
    "FILE.mag.png, beside it or in DIR.";
inline constexpr char footer[] =
    "Exit status: 0 when every file was converted, 1 when any failed, 2 for a usage error.\n"
    "Example: magtopng -o png --aspect *.mag";

inline constexpr char opt_files[] = "MAG files to convert";
inline constexpr char opt_out[] = "write the PNG files into DIR, made if missing, instead of beside each input";
inline constexpr char opt_aspect[] =
    "show a 200-line picture at its displayed shape, each line twice";
// At 5 wide to 6 tall, 400 lines become 400 * 6 / 5 = 480; 200 lines are doubled to 400 first.
inline constexpr char opt_monitor[] =
    "show the picture as the PC-98's monitor does: its pixels 5 wide to 6 tall, a 200-line picture's "
    "lines twice as tall (640x400 and 640x200 both become 640x480), resampled by libvips into an "
    "RGB PNG; anytomag --monitor --preview writes the same";
inline constexpr char no_vips[] = "libvips cannot start";
inline constexpr char opt_stored[] =
    "write the palette's stored bytes (8 bits a component) instead of the colours a PC-98 shows";
// 143 is 0x8F: its top 4 bits are 8, and 8 * 17 = 136.
inline constexpr char opt_pc98[] =
    "show the colours a PC-98 shows, the default: in 16- and 8-colour pictures the top 4 bits of "
    "each component, times 17 (a stored 143 shows as 136)";
// The default is spelled out here but set from magview::limits, so a change there must be repeated
// in this text.
inline constexpr char opt_max[] =
    "refuse pictures of more than N pixels (default 67108864, that is 64 Mi)";
inline constexpr char opt_version[] = "print the version and exit";
inline constexpr char no_input[] = "no MAG file named";
// Also the answer to a number beyond 64 bits, which strtoull reports through errno.
inline constexpr char bad_max[] = "must be a whole number of pixels, 1 or more";
inline constexpr char two_colourings[] =
    "--pc98-colors and --stored-colors ask for different colours: give one";
// Starts with a space because it is appended directly to usage errors, which exit with 2; a
// failing input's message goes without it.
inline constexpr char see_help[] = " (see magtopng --help)";

inline constexpr char no_out_dir[] = "cannot make the folder";
inline constexpr char two_shapes[] = "--aspect and --monitor ask for different shapes: give one";
inline constexpr char no_memory[] = "not enough memory for this picture";
// Chosen by device and inode, so a symlink at the PNG's name that leads back to the input is
// caught too.
inline constexpr char same_file[] = "the PNG would replace the input itself";
// "the PNG would be DIR/NAME.png, which an earlier input already wrote"
inline constexpr char taken_before[] = "the PNG would be ";
// Starts with a comma, as the output path is joined on directly before it.
inline constexpr char taken_after[] = ", which an earlier input already wrote";

}  // namespace magtopng::text
