/*
 * Makes sense of what tulve printed: the picture's size, and the reason for a failure in English.
 * `console_lines` comes first, turning the code page 932 bytes into UTF-8 lines as a terminal
 * would finally show them. `picture_size` and `failure_message` then search those lines for
 * tulve's own message templates, taken from its message headers, so a change of wording there
 * carries over to the search. Only a new message needs a new entry in the table here.
 */
#include "tulve_messages.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/messages.h"
#include "mag/messages.h"
#include "magview_png.h"
#include "readers/messages.h"
#include "reduce/messages.h"

namespace anytomag {

namespace {

// tulve moves the cursor back to the start of its progress line with this.
constexpr std::string_view line_start = "\x1b[80D";

// `refusal` marks messages that turn down the kind of input, such as a wrong signature or bit
// depth. Files cut short and failed reads or writes leave it false.
struct meaning {
    const char* text;  // tulve's template; "%s" stands for a file name
    const char* english;
    bool refusal = false;
};

// Meanings shared by several templates, which differ by the place in tulve that prints them.
constexpr const char* headers_cut = "the file ends inside its headers";
constexpr const char* palette_cut = "the palette cannot be read: the file is cut short";
constexpr const char* row_cut = "a pixel row cannot be read: the file ends before its last row";
constexpr const char* rle_cut = "the RLE stream ends inside a delta or an absolute run";
constexpr const char* scratch_write = "a scratch file cannot be written: no space in the private folder";
constexpr const char* scratch_read = "a scratch file cannot be read back";
constexpr const char* mag_write = "the MAG file cannot be written: no space where it goes";
constexpr const char* memory = "not enough memory for a working buffer";

namespace d = driver::msg;
namespace r = readers::msg;
namespace m = mag::msg;

// The English meanings of tulve's failure messages (README, console messages).
constexpr meaning meanings[] = {
    {d::bad_parameter, "the parameters are wrong"},
    {d::no_pallet_name, "there is no palette file name"},
    {d::bad_icon_no, "the icon number is wrong"},
    {d::name_too_long, "a file name is longer than 63 bytes"},
    {d::bad_source_name, "the input file name has no extension, or a wrong one"},
    {d::no_memo_area, "no memory for the memo"},
    {d::source_open, "cannot open the source file"},
    {d::dest_create, "cannot create the destination file"},
    {d::dest_is_source, "the destination file is the source file"},
    {d::temp_open, "cannot open the scratch files"},
    {d::bad_extension, "unsupported extension"},
    {d::file_open, "the memo or palette file cannot be opened"},
    {d::file_read, "the memo file is empty, or the palette file has fewer than 32 data lines"},
    {d::pallet_format, "a line of the palette file is not three numbers 0 to 255"},
    {r::not_bmp, "not a BMP file", true},
    {r::bad_data_form, "more than 256 palette entries", true},
    {r::bad_image_form, "a bit depth other than 1, 4, 8 and 24, or a palette area it cannot take", true},
    {r::bad_header_size, "an info header of an unsupported size", true},
    {r::too_large, "the picture is too large", true},
    {r::bad_color_count, "an icon of a colour count other than 2, 8, 16 and 256", true},
    {r::a[0], "not enough memory, or a width of 0", true},
    {r::a[1], "not enough memory for the picture, or a height of 0 or a top-down bitmap", true},
    {r::a[2], memory}, {r::a[3], memory}, {r::a[4], memory}, {r::a[5], memory},
    {r::a[6], memory}, {r::a[7], memory}, {r::a[8], memory}, {r::a[9], memory},
    {r::b1, headers_cut}, {r::b2, headers_cut}, {r::b3, headers_cut}, {r::b5, headers_cut},
    {r::b4, palette_cut}, {r::b6, palette_cut},
    {r::b7, row_cut}, {r::b9, row_cut}, {r::b11, row_cut}, {r::b13, row_cut},
    {r::b8, scratch_write}, {r::b10, scratch_write}, {r::b12, scratch_write},
    {r::b14, scratch_write}, {r::b15, scratch_write}, {r::b16, scratch_write},
    {r::b17, scratch_write}, {r::b20, scratch_write}, {r::b21, scratch_write},
    {r::b22, scratch_write}, {r::b23, scratch_write}, {r::b26, scratch_write},
    {r::b18, rle_cut}, {r::b19, rle_cut}, {r::b24, rle_cut}, {r::b25, rle_cut},
    {r::i1, "the icon file ends inside its header or directory"},
    {r::i3, "the icon file ends inside its header or directory"},
    {r::i2, "not an ICO file", true},
    {r::i4, "there is no icon with that number"},
    {r::i5, palette_cut}, {r::i6, row_cut}, {r::i8, row_cut}, {r::i10, row_cut},
    {r::i7, scratch_write}, {r::i9, scratch_write}, {r::i11, scratch_write},
    {reduce::msg::phase2_read, scratch_read},
    {m::m1, scratch_write}, {m::m2, scratch_write},
    {m::m3, mag_write}, {m::m4, mag_write}, {m::m5, mag_write}, {m::m6, mag_write},
    {m::m7, mag_write}, {m::m8, mag_write}, {m::m9, mag_write}, {m::m10, mag_write},
    {m::m11, mag_write}, {m::m12, mag_write}, {m::m13, mag_write}, {m::m14, mag_write},
    {m::m15, mag_write}, {m::m17, mag_write}, {m::m19, mag_write}, {m::m21, mag_write},
    {m::m23, mag_write},
    {m::m16, scratch_read}, {m::m18, scratch_read}, {m::m20, scratch_read},
    {m::m22, scratch_read},
};

// How many bytes of `line` the template matches where it is found: the
// template up to its first line end, "%s" matching any text; 0 when absent.
std::size_t match_length(std::string_view line, std::string_view templ) {
    // The console is compared line by line, so only the template's first line can match. One that
    // starts with a line end becomes empty, counts 0 and is never chosen.
    templ = templ.substr(0, templ.find('\n'));
    const std::size_t hole = templ.find("%s");
    if (hole == std::string_view::npos)
        return line.find(templ) == std::string_view::npos ? 0 : templ.size();
    // The length counts the fixed text and not the file name, so a long name cannot make a vaguer
    // template win. With "open %s now", the line "open a.bmp now" gives 5 + 4 = 9.
    const std::string_view head = templ.substr(0, hole), tail = templ.substr(hole + 2);
    const std::size_t at = line.find(head);
    if (at == std::string_view::npos) return 0;
    // The search for the tail starts behind the head, so the two cannot share bytes. An empty
    // tail, from a template ending in "%s", is found at once.
    return line.find(tail, at + head.size()) == std::string_view::npos
               ? 0 : head.size() + tail.size();
}

// Trailing blanks, which the redraws leave, go.
std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    // A copy is needed, because the view points into text that is local to `console_lines`.
    return std::string(s);
}

}  // namespace

std::vector<std::string> console_lines(const std::string& cp932) {
    const std::string text = magview::cp932_to_utf8(cp932);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        // A last line without a line end is still taken, since npos makes `substr` run to the end.
        // Empty lines are kept.
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Only what follows the last return to the line start counts: "10%", the sequence and
        // "20%" leave "20%".
        const std::size_t start = line.rfind(line_start);
        if (start != std::string_view::npos) line = line.substr(start + line_start.size());
        lines.push_back(trimmed(line));
    }
    return lines;
}

// Takes the first line that has the label and two numbers after it. When none does, it returns
// false and leaves `width` and `height` untouched.
bool picture_size(const std::vector<std::string>& lines, unsigned& width, unsigned& height) {
    // "画像ｻｲｽﾞ= %d×%d, ", in the bitmap's attribute line and the icon's.
    const std::string_view templ = readers::msg::attr_size;
    // The fixed text before the first number, cut from tulve's template.
    const std::string label(templ.substr(0, templ.find("%d")));
    // This sign is two bytes in UTF-8, so it is compared and skipped by its size.
    const std::string times = "×";
    for (const std::string& l : lines) {
        const std::size_t at = l.find(label);
        if (at == std::string::npos) continue;
        char* end = nullptr;
        const char* p = l.c_str() + at + label.size();
        const unsigned long w = std::strtoul(p, &end, 10);
        // `strtoul` leaves `end` at `p` when it finds no digits. From "640×400, " it reads 640,
        // stops at the sign, then reads 400 and stops at the comma.
        if (end == p || std::strncmp(end, times.c_str(), times.size()) != 0) continue;
        p = end + times.size();
        const unsigned long h = std::strtoul(p, &end, 10);
        if (end == p) continue;
        width = static_cast<unsigned>(w), height = static_cast<unsigned>(h);
        return true;
    }
    return false;
}

// Takes the last line that is not empty as the one tulve stopped with.
tulve_message failure_message(const std::vector<std::string>& lines) {
    std::string last;
    for (const std::string& l : lines)
        if (!l.empty()) last = l;
    const meaning* best = nullptr;
    std::size_t best_length = 0;
    for (const meaning& m : meanings) {
        const std::size_t n = match_length(last, m.text);
        // The longest match wins, so a template contained in another one does not hide it. Equal
        // lengths keep the earlier entry of the table.
        if (n > best_length) best = &m, best_length = n;
    }
    // An unknown message is passed on as it stands, with a null `english` that the caller must
    // allow for. If the console was empty, the text is empty too.
    if (!best) return {last, nullptr, false};
    // Only the message, without the attribute label or progress marks that
    // share its line.
    std::string_view templ = best->text;
    // The same cut as in `match_length`, so the text before "%s" is sure to be found again and
    // `at` is a valid position.
    templ = templ.substr(0, templ.find('\n'));
    const std::size_t at = last.find(templ.substr(0, templ.find("%s")));
    return {last.substr(at), best->english, best->refusal};
}

}  // namespace anytomag
