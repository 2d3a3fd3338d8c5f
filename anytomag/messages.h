// Console texts of anytomag, in English and UTF-8; printf templates.
#pragma once

namespace anytomag::msg {

// Keeps the program's wording in one place as inline constexpr pointers, so every source that
// includes it shares one definition. Most texts are templates that callers fill through format(),
// so the number, order and type of the placeholders must match the arguments at each call; a
// std::string goes in as c_str(). Others are used as they stand or make up part of a longer line,
// so they carry neither the "anytomag: " prefix nor a final newline, which usage_error and the
// parser's failure message add.
inline constexpr const char* description =
    "Converts pictures (PNG, JPEG, GIF, WebP, TIFF, bitmaps, icons, ...) to MAG\n"
    "files with tulve, those larger than the PC-98 screen fitted into it, many at once.";
// Handed to the parser as it is, not through format(). The shell's numbers are 128 plus the
// signal: SIGINT is 2, hence 130, SIGTERM 15, hence 143, and SIGHUP 1, hence 129.
inline constexpr const char* footer =
    "Exit status: 0 all converted, 1 any failed (or only its preview), 2 usage\n"
    "error. Stopped by SIGINT (Ctrl-C), SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 or\n"
    "SIGUSR2, it cleans up and ends by that signal (a shell shows 130, 143 or\n"
    "129). The preview of NAME.mag is NAME.mag.png.";

// Command line
inline constexpr const char* bad_box = "%s: expected WIDTHxHEIGHT, e.g. 640x400";
// Used once both numbers have parsed: 0x400 ends here, while 1234567x400, with more than six
// digits, gets bad_box.
inline constexpr const char* box_limits =
    "%s: tulve takes pictures of 1 to %d pixels wide and 1 to %d lines high";
// The list is joined from colour_names, so a colour added there shows up here by itself.
inline constexpr const char* bad_colour = "%s: expected #rrggbb or one of %s";
inline constexpr const char* usage_hint = "Run with --help for more information.";
// The word typed comes first, then what option_for_switch makes of it: /Pname gives --palette
// name.
inline constexpr const char* tulve_switch = "%s is a switch of tulve; anytomag's option is %s";
// Tested before option_for_switch, which has no case for A and would return empty, leaving the
// word without this explanation.
inline constexpr const char* tulve_attributes =
    "%s is tulve's switch to show a file's attributes, which anytomag has not: run tulve FILE /A";
// The option fills two places, then its type name cut at the colon: "-o needs a value after it: -o
// DIR".
inline constexpr const char* needs_value = "%s needs a value after it: %s %s";
inline constexpr const char* no_out_dir = "-o %s: cannot make the folder: %s";
// Replaces the parser's own text for an ExtrasError only. The word is cut at '=', so --colrs=8 is
// shown as --colrs, with --colors proposed.
inline constexpr const char* nearest_option = "%s is no option of anytomag; did you mean %s?";
inline constexpr const char* dash_hint =
    "%s is taken as an option; to convert a file of that name, put -- before it: anytomag -- %s";

// The batch
inline constexpr const char* no_worker = "cannot start a conversion process: %s";
inline constexpr const char* no_worker_at_all = "no conversion process could start; nothing converted";
inline constexpr const char* no_vips = "libvips cannot start";

// tulve itself
inline constexpr const char* no_tulve =
    "tulve not found: looked beside anytomag (%s) and on PATH; install tulve with anytomag";

// One line per input
inline constexpr const char* converted = "%s -> %s (%u x %u, %llu bytes)";
inline constexpr const char* converted_preview = "%s -> %s, %s (%u x %u, %llu bytes)";
inline constexpr const char* enlarged_sharp = "enlarged sharp, as pixel art (--kernel lanczos3 smooths it)";
inline constexpr const char* enlarged_smooth = "enlarged smoothly (--kernel nearest keeps pixels sharp)";
inline constexpr const char* with_note = "%s, %s";
inline constexpr const char* without_preview = "%s, but no preview: %s";
inline constexpr const char* earlier_preview_removed = "the earlier one removed";
inline constexpr const char* profile_ignored = "its %s colour profile does not fit its colours and is ignored";
inline constexpr const char* failed = "%s: %s";
inline constexpr const char* summary = "%u converted, %u failed";
inline constexpr const char* summary_skipped = "%u converted, %u failed, %u skipped";
// The second number is part of the first, and failures move to third place, so this cannot be
// swapped with summary without changing the arguments.
inline constexpr const char* summary_partial = "%u converted (%u without its preview), %u failed";
inline constexpr const char* summary_partial_skipped = "%u converted (%u without its preview), %u failed, %u skipped";
inline constexpr const char* skipped = "%s: skipped, %s";
// Completes skipped, as in "a.mag: skipped, a MAG file".
inline constexpr const char* skip_mag = "a MAG file";
inline constexpr const char* skip_preview = "the preview of a MAG file";
inline constexpr const char* interrupted = "interrupted: %u converted, %u failed, %u not converted";

// Reasons of a failed input
inline constexpr const char* folder_hint = "%s but a folder; for the pictures in it give %s";
// The output comes first, then the earlier input that claimed it.
inline constexpr const char* same_output = "would write %s, which %s writes already";
inline constexpr const char* output_is_input = "would write %s, which is an input of this run";
inline constexpr const char* no_private = "cannot make a private folder in %s: %s";
inline constexpr const char* load_failed = "cannot read the picture: %s";
// The limit needs %llu: --max-pixels goes up to 2^40, beyond 32 bits.
inline constexpr const char* too_many_pixels =
    "the picture is %d x %d, more than the %llu pixels of --max-pixels";
inline constexpr const char* too_large =
    "the picture is %d x %d; tulve takes at most %d x %d (scale it with --fit, --fill or --size)";
inline constexpr const char* bitmap_write = "cannot write the bitmap for tulve: %s";
inline constexpr const char* palette_failed = "cannot choose the palette: %s";
inline constexpr const char* bitmap_read = "cannot read back the bitmap made of the picture: %s";
inline constexpr const char* tulve_failed = "tulve: %s";
inline constexpr const char* tulve_meaning = "tulve: %s (%s)";
inline constexpr const char* tulve_detail = "tulve: %s (%s) The line: %s";
inline constexpr const char* tulve_signal = "tulve ended by signal %d";
inline constexpr const char* tulve_start = "cannot run %s: %s";
inline constexpr const char* worker_signal = "its conversion process ended by signal %d";
inline constexpr const char* not_published = "stopped by a signal before its files were written";
inline constexpr const char* no_worker_left = "no conversion process is left to take it";
inline constexpr const char* worker_ended = "its conversion process ended before the conversion";
// "it" is the palette, so this reads properly only after a text that names it, such as
// palette_failed.
inline constexpr const char* chooser_signal = "the process choosing it ended by signal %d";
inline constexpr const char* chooser_ended = "the process choosing it ended without one";
inline constexpr const char* memo_unreadable = "cannot read the memo %s: %s";
inline constexpr const char* memo_empty = "the memo %s has no line for the comment (it is empty or begins with Ctrl-Z)";
inline constexpr const char* mag_write = "cannot write the MAG file: %s";
inline constexpr const char* mag_unreadable = "tulve's MAG file cannot be decoded: %s";
inline constexpr const char* publish_failed = "cannot write %s: %s";
// The path that failed, the reason, then the earlier file, which is no longer in its place; in
// published_apart the third is a new file that stays behind.
inline constexpr const char* earlier_preview_lost = "cannot write %s: %s; the earlier %s could not be put back";
inline constexpr const char* published_apart = "cannot write %s: %s; the new %s could not be taken back";
inline constexpr const char* preview_failed = "preview %s: %s";

// The console
inline constexpr const char* choosing = "choosing the shared palette: %s";
// With SIGPIPE ignored in main, writing to a closed pipe returns an error, which can be reported
// here, instead of ending the process.
inline constexpr const char* output_error = "standard output: %s";

}  // namespace anytomag::msg
