// The decoder's messages, one place for all of them: one line of English
// each, saying what is wrong with the file. "{}" stands for a value, filled
// in order by say(); numbers come with thousands separators ("4,112").
#pragma once

#include <initializer_list>
#include <string>

namespace magview::text {

inline constexpr char not_mag[] = "not a MAG file (it does not begin with \"MAKI02  \")";
inline constexpr char no_end_byte[] = "no end byte 0x1A after the comment: the header is missing";
inline constexpr char cut_inside[] = "the file ends at byte {}, inside the {} (bytes {} to {})";
inline constexpr char x_order[] = "x1 ({}) is less than x0 ({})";
inline constexpr char y_order[] = "y1 ({}) is less than y0 ({})";
inline constexpr char too_many_pixels[] = "the picture is {} x {} = {} pixels, more than the {} allowed";
inline constexpr char offset_outside[] = "{} offset {} points to byte {}, past the end of the file ({} bytes)";
inline constexpr char body_ends[] = "{} ends at byte {} but the header needs {}";
inline constexpr char reference_outside[] = "line {}, word {}: flag {} copies from {}";

// Parts of the file, and where a reference points.
inline constexpr char identification[] = "machine and user fields";
inline constexpr char header[] = "header";
inline constexpr char palette[] = "palette";
inline constexpr char palette_256[] = "256-colour palette";
inline constexpr char flag_a[] = "flag A";
inline constexpr char flag_b[] = "flag B";
inline constexpr char pixels[] = "pixel data";
inline constexpr char flag_a_data[] = "flag A data";
inline constexpr char flag_b_data[] = "flag B data";
inline constexpr char above[] = "above the first line";
inline constexpr char left[] = "left of the line's first word";

// Writing the PNG (magview_png): the file's name and the system's reason,
// or the PNG library's step and reason.
inline constexpr char cannot_create[] = "cannot create a file beside {}: {}";
inline constexpr char cannot_write[] = "cannot write {}: {}";
inline constexpr char cannot_rename[] = "cannot rename the finished PNG to {}: {}";
inline constexpr char encoder_failed[] = "PNG encoder, {}: {}";
inline constexpr char encoder_memory[] = "PNG encoder: out of memory";
inline constexpr char step_setup[] = "set-up";
inline constexpr char step_start[] = "start";
inline constexpr char step_row[] = "row";
inline constexpr char step_finish[] = "finish";

// The template with each "{}" replaced by the next value.
inline std::string say(const char* templ, std::initializer_list<std::string> values) {
    std::string out;
    auto next = values.begin();
    for (const char* p = templ; *p; ++p) {
        if (p[0] == '{' && p[1] == '}' && next != values.end()) {
            out += *next++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace magview::text
