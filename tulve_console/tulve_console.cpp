#include "tulve_console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cp932.h"
#include "driver/messages.h"
#include "mag/messages.h"
#include "readers/messages.h"
#include "reduce/messages.h"

namespace tulve_console {

namespace {

// tulve moves the cursor back to the start of its progress line with this.
constexpr std::string_view line_start = "\x1b[80D";

namespace d = driver::msg;
namespace r = readers::msg;
namespace m = mag::msg;

// Set by the longest row of the table, m3 to m15. A row with more texts than this does not
// compile, so raise it together with such a row.
constexpr std::size_t most_texts = 13;

// The texts stand at the front of the array, and the slots a row leaves out become null, so the
// first null ends the list.
struct entry {
    const char* texts[most_texts];  // tulve's templates; the rest null
    const char* meaning;
};

// tulve's messages and their English meanings, one entry per row of the
// table of console messages in docs/tulve.md, in its order.
constexpr entry entries[] = {
    {{d::bad_parameter},
     "\"The parameters are wrong\": an unknown switch (/X, a lone /, /? with other arguments) or more than 9 arguments. The usage text follows."},
    {{d::no_pallet_name},
     "\"There is no palette file name\": /P without a name."},
    {{d::bad_icon_no},
     "\"The icon number is wrong\": /I not followed by three digits, or /I000."},
    {{d::name_too_long},
     "\"The file name is too long (up to 63 bytes)\": a source, destination, memo or palette name."},
    {{d::bad_source_name},
     "\"The input file name has no extension, or a wrong one\": no source name, or it does not end in a dot and three characters."},
    {{d::no_memo_area},
     "\"Could not get memory for the memo\" (1 KiB)."},
    {{d::file_open},
     "\"Could not open %s\": the memo or palette file."},
    {{d::file_read},
     "\"Could not read %s\": the memo file is empty (or starts with Ctrl-Z), or the palette file has fewer than 32 data lines."},
    {{d::pallet_format},
     "\"The format of %s is wrong\": a palette line does not hold three numbers r,g,b, or one is outside 0 to 255. The faulty line is printed after the message."},
    {{d::pallet_notice},
     "Notice, not an error: \"the palette uses the data of %s\"."},
    {{d::memo_line},
     "Notice, not an error: the comment read from the memo file."},
    {{d::source_open},
     "\"Cannot open the source file.\""},
    {{d::dest_create},
     "\"Cannot create the destination file.\""},
    {{d::dest_is_source},
     "\"The destination file is the same as the source file\" (by any name or link, for instance tulve pict.mag without a destination). Nothing was written; the source is intact."},
    {{d::temp_open},
     "\"Cannot open the temporary files\": the TMP folder is missing or not writable, the scratch path is longer than 63 bytes, a symbolic link stands at a scratch name, or another run is using the same TMP. The files created so far stay behind, empty."},
    {{d::bad_extension},
     "\"Unsupported extension\": not .bmp, .dib, .rle or .ico."},
    {{r::not_bmp},
     "\"Not a BMP file\": it does not begin with BM."},
    {{r::bad_header_size},
     "\"Unsupported header format\": an info header of another size than 12, 40, 108 or 124 bytes."},
    {{r::bad_data_form},
     "\"Unsupported data format\": the header claims more than 256 palette entries."},
    {{r::bad_image_form},
     "\"Unsupported image format\": a depth other than 1, 4, 8 and 24 bits (16- and 32-bit bitmaps), or a palette area larger than 1024 bytes or negative. The attribute line before it shows the depth."},
    {{r::too_large},
     "\"The image is too large\" for the 16-bit geometry (see Limits)."},
    {{r::a[0], r::a[1], r::a[2], r::a[3], r::a[4], r::a[5], r::a[6], r::a[7], r::a[8],
      r::a[9]},
     "\"Not enough memory\" for working buffer 1 to 10 (the whole-picture arrays are (a2) and (a4)). (a1) also comes with a width of 0, (a2) with a height of 0 or a negative height (a top-down bitmap)."},
    {{r::b1, r::b2, r::b3, r::b5},
     "\"A file read error occurred\": the file ends inside the file header (b1), the header size (b2), the Windows info header (b3) or the OS/2 core header (b5)."},
    {{r::b4, r::b6},
     "The palette could not be read (Windows b4, OS/2 b6)."},
    {{r::b7, r::b9, r::b11, r::b13},
     "A pixel row of a 1-, 4-, 8- or 24-bit bitmap could not be read: the file ends before its last row."},
    {{r::b8, r::b10, r::b12, r::b14},
     "\"The temporary space is too small, or a file write error occurred\" while writing a row of a 1-, 4-, 8- or 24-bit bitmap to %tulve%.rgb."},
    {{r::b15, r::b16, r::b17, r::b20, r::b21},
     "The same, for an RLE4 bitmap: clearing the scratch file (b15), a run (b16, b17), an absolute run (b20, b21)."},
    {{r::b22, r::b23, r::b26},
     "The same, for an RLE8 bitmap: clearing (b22), a run (b23), an absolute run (b26)."},
    {{r::b18, r::b19, r::b24, r::b25},
     "An RLE stream ends inside a delta (b18 RLE4, b24 RLE8) or inside an absolute run (b19, b25). A stream that simply ends is no error: the rest of the picture is black."},
    {{r::i1, r::i3},
     "An icon file ends inside its header (i1) or its directory (i3)."},
    {{r::i2},
     "\"Not an ICO file\": the type field is not 1 (a cursor file renamed to .ico, for instance)."},
    {{r::i4},
     "\"There is no icon with the given number\": /I is larger than the count shown above it."},
    {{r::bad_color_count},
     "\"An icon of an unsupported colour count\": the selected icon (or one before it) has a colour count other than 2, 8, 16 or 256. Today's editors write 0 for 256-colour and true-colour icons."},
    {{r::i5, r::i6, r::i8, r::i10},
     "The icon's palette (i5) or a row of a 2-, 16- or 256-colour icon (i6, i8, i10) could not be read."},
    {{r::i7, r::i9, r::i11},
     "A row of a 2-, 16- or 256-colour icon could not be written to %tulve%.rgb."},
    {{reduce::msg::phase2_read},
     "A row of %tulve%.rgb could not be read back in phase 2."},
    {{m::m1, m::m2},
     "%tulve%.pix (m1) or %tulve%.flb (m2) could not be written."},
    {{m::m3, m::m4, m::m5, m::m6, m::m7, m::m8, m::m9, m::m10, m::m11, m::m12, m::m13,
      m::m14, m::m15},
     "\"A file write error occurred\" while writing the MAG file: the signature (m3), machine code (m4, m5), user name (m6), comment (m7 to m10), end byte (m11), header (m12), palette (m13), flag A (m14, m15)."},
    {{m::m16, m::m18, m::m20, m::m22},
     "%tulve%.flb (m16, m18) or %tulve%.pix (m20, m22) could not be read back."},
    {{m::m17, m::m19, m::m21, m::m23},
     "Writing flag B (m17, m19) or the pixel data (m21, m23) to the MAG file failed."},
};

// The messages that refuse a kind of file rather than a fault in it.
constexpr const char* refusals[] = {
    r::not_bmp, r::bad_header_size, r::bad_data_form, r::bad_image_form, r::too_large,
    r::bad_color_count, r::i2,
};

// A template's first line.
std::string_view first_line(std::string_view templ) { return templ.substr(0, templ.find('\n')); }

// How many bytes of `line` the template matches where it is found: the
// template's first line, "%s" matching any text; 0 when absent.
std::size_t match_length(std::string_view line, const char* text) {
    // A line from screen holds no newline, so a template of two lines can be recognised by its
    // first line alone.
    const std::string_view templ = first_line(text);
    const std::size_t hole = templ.find("%s");
    if (hole == std::string_view::npos)
        return line.find(templ) == std::string_view::npos ? 0 : templ.size();
    // The length counts the fixed text and leaves out what "%s" stands for, so a long file name
    // does not make a match look better. With "ab %s cd" on the line "xab f cd", the head is found
    // at 1, the tail is searched from 4 and found at 5, and the result is 3 + 3 = 6.
    const std::string_view head = templ.substr(0, hole), tail = templ.substr(hole + 2);
    const std::size_t at = line.find(head);
    if (at == std::string_view::npos) return 0;
    // Searching from the end of the head keeps the two parts in order and stops them from sharing
    // characters.
    return line.find(tail, at + head.size()) == std::string_view::npos ? 0 : head.size() + tail.size();
}

// The template that matches most of `line`, and its entry.
struct found {
    const char* text = nullptr;
    // Points into the constant table, so it stays valid after the search; null means that no
    // template matched.
    const entry* row = nullptr;
};
found best_match(std::string_view line) {
    found best;
    std::size_t best_length = 0;
    for (const entry& e : entries)
        for (const char* t : e.texts) {
            if (!t) break;
            const std::size_t n = match_length(line, t);
            // The longest match wins, so a template that is contained in a more specific one does
            // not hide it. On equal lengths the earlier row stays, and a length of 0 is not taken.
            if (n > best_length) best = {t, &e}, best_length = n;
        }
    return best;
}

// One line as the terminal shows it: each ESC [80D starts it again from the
// first column, and what the new text does not cover stays. Code page 932
// bytes are terminal columns (a double-byte character takes two), so the
// line is drawn before it becomes UTF-8.
std::string redrawn(std::string_view line) {
    std::string shown;
    for (std::size_t column = 0;;) {
        // Searching bytes is sound here: the second byte of a double-byte character in code page
        // 932 is 0x40 or above, so it cannot be mistaken for ESC.
        const std::size_t back = line.find(line_start);
        const std::string_view piece = line.substr(0, back);
        // Overwrites as many bytes as the piece has and grows the line when the piece is longer.
        // After "Phase 1/3 ....." (15 bytes), the piece "Phase 2/3 oo" (12 bytes) leaves the last
        // three dots, which gives "Phase 2/3 oo...".
        shown.replace(column, std::min(piece.size(), shown.size() - column), piece);
        if (back == std::string_view::npos) break;
        line.remove_prefix(back + line_start.size());
        column = 0;
    }
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\r')) shown.pop_back();
    return magview::cp932_to_utf8(shown);
}

// Compares addresses, not characters. This works because the table and the refusals name the same
// constants; a copy of the text held elsewhere would not be recognised.
bool is_refusal(const char* text) {
    for (const char* t : refusals)
        if (t == text) return true;
    return false;
}

// A signed decimal number at `p`; false when there is none.
bool number_at(const char*& p, int& value) {
    char* end = nullptr;
    // strtol skips blanks before the number and accepts a sign, so padded fields and the negative
    // height of a top-down bitmap are both read.
    const long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    value = static_cast<int>(v);
    p = end;
    return true;
}

// The numbers of a line that follows `templ`'s "%d" fields: the fixed text
// between them must be there, the text before the first one anywhere.
bool read_fields(const std::string& line, std::string_view templ, int* out, int count) {
    // `count` must not exceed the number of "%d" fields in the template. On false, `out` may
    // already hold the first numbers, so callers pass a scratch array.
    templ = first_line(templ);
    std::size_t hole = templ.find("%d");
    const std::size_t at = line.find(templ.substr(0, hole));
    if (at == std::string::npos || hole == std::string_view::npos) return false;
    // `hole` is also the length of the text before the first field, so this lands on the first
    // number.
    const char* p = line.c_str() + at + hole;
    for (int i = 0; i < count; ++i) {
        if (!number_at(p, out[i])) return false;
        const std::size_t next = templ.find("%d", hole + 2);
        const std::string_view between = templ.substr(hole + 2, next == std::string_view::npos
                                                                    ? std::string_view::npos
                                                                    : next - hole - 2);
        // The text after the last wanted field is not compared, so a caller may ask for just the
        // leading fields. strncmp stops at the line's terminating null, so a short line fails here
        // without being read past its end.
        if (i + 1 < count && std::strncmp(p, between.data(), between.size()) != 0) return false;
        p += i + 1 < count ? between.size() : 0;
        hole = next;
    }
    return true;
}

// The meaning with its "%s" (the file a message names) filled in with what
// the message has in the template's "%s".
std::string filled(const char* meaning, std::string_view templ, const std::string& message) {
    std::string out = meaning;
    const std::size_t hole = templ.find("%s"), slot = out.find("%s");
    if (hole == std::string_view::npos || slot == std::string::npos) return out;
    const std::string_view tail = templ.substr(hole + 2);
    const std::size_t end = tail.empty() ? message.size() : message.find(tail, hole);
    if (message.compare(0, hole, templ.substr(0, hole)) != 0 || end == std::string::npos) return out;
    return out.replace(slot, 2, message.substr(hole, end - hole));
}

}  // namespace

std::vector<std::string> screen(const std::string& cp932) {
    std::vector<std::string> lines;
    std::string_view rest = cp932;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.push_back(redrawn(rest.substr(0, end)));
        // The test for npos is needed: npos + 1 wraps to 0, and the loop would take the same last
        // line again without end. A newline at the very end adds no empty line, while blank lines
        // in between are kept as empty strings.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return lines;
}

failure failure_of(const std::vector<std::string>& lines) {
    std::string last, below;
    found f;
    for (auto line = lines.rbegin(); line != lines.rend() && !f.row; ++line) {
        if (line->empty()) continue;
        f = best_match(*line);
        if (!f.row && last.empty()) last = *line;
        if (!f.row) continue;
        below = last;
        last = *line;
    }
    if (!f.row) return {last, "", false, {}};
    // Only the message, without the attribute label or progress marks that
    // share its line.
    const std::string_view templ = first_line(f.text);
    const std::size_t at = last.find(templ.substr(0, templ.find("%s")));
    failure out{last.substr(at), filled(f.row->meaning, templ, last.substr(at)), is_refusal(f.text), {}};
    if (std::strstr(f.text, "\n%s")) out.detail = below;
    // A top-down bitmap (negative height) fails at the picture's array: not
    // a fault of the file, a kind that tulve does not read. A height of 0
    // fails there too, and that file is broken.
    int width = 0, height = 0;
    if (f.text == r::a[1] && picture_size(lines, width, height) && height < 0) out.refusal = true;
    return out;
}

bool picture_size(const std::vector<std::string>& lines, int& width, int& height) {
    for (const std::string& l : lines) {
        int wh[2];
        // The first line that fits decides. The numbers go through a local array, so `width` and
        // `height` keep their old values when no line fits.
        if (read_fields(l, r::attr_size, wh, 2)) {
            width = wh[0], height = wh[1];
            return true;
        }
    }
    return false;
}

std::vector<icon> icons(const std::vector<std::string>& lines) {
    std::vector<icon> out;
    for (const std::string& l : lines) {
        int f[4];
        // The fields are taken by position: "2番目のｱｲｺﾝ  画像ｻｲｽﾞ= 48×32, 色数 = 256" gives number 2,
        // width 48, height 32 and 256 colours. Lines that do not fit are skipped.
        if (read_fields(l, r::icon_attr, f, 4))
            out.push_back({f[0], f[1], f[2], f[3], l});
    }
    return out;
}

std::vector<documented> documented_messages() {
    std::vector<documented> out;
    // Keeps the order of the table, which the test relies on when it compares entry and README row
    // by index. The pointers refer to constant texts, so the caller frees nothing.
    for (const entry& e : entries) {
        documented doc{{}, e.meaning};
        for (const char* t : e.texts)
            if (t) doc.texts.push_back(t);
        out.push_back(doc);
    }
    return out;
}

}  // namespace tulve_console
