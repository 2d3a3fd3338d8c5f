// Hostile input for every reader: files cut short at every byte, absurd
// sizes, palette counts and offsets out of range, header sizes of every
// kind, RLE streams that aim outside the image, icon directories that point
// past the end, memo and palette files cut anywhere. Each run either
// converts (clipped RLE pixels, a partial last row) or ends with its message
// and status 1 and leaves nothing but the source. Under the sanitizer build
// these runs also show that no reader touches memory outside its buffers.
//
// The cut loops run the program in-process (thousands of runs); the tables
// run the built program as a user would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/messages.h"
#include "readers/messages.h"
#include "reduce/reduce.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "support/hostile_inputs.h"
#include "test_pictures/mag_decode.h"
#include "support/workspace.h"

namespace {

using test::bytes;
using test::cp932;
namespace img = test::img;
namespace msg = readers::msg;
using strings = std::vector<std::string>;
using test::hostile::icon_of;
using test::hostile::input;
using test::hostile::picture;
using test::hostile::row_read_message;
using test::hostile::target_palette;

struct outcome {
    int status = -1;
    bytes out;
    strings files;
    test::decoded_mag mag;  // when a MAG file is there
};

outcome collect(const test::sandbox& box, int status, bytes out, const std::string& dest) {
    outcome r;
    r.status = status;
    r.out = std::move(out);
    r.files = box.files();
    if (box.exists(dest)) r.mag = test::decode_mag(box.read(dest));
    return r;
}

// The built program, from outside.
outcome run_outside(const test::sandbox& box, const strings& args, const std::string& dest) {
    const test::run_result r = test::run_tulve(box, args);
    return collect(box, r.status, r.out, dest);
}

// The same program in-process, in the sandbox as working directory, with the
// environment the outside runs get (no TMP: scratch files in the sandbox).
outcome run_inside(const test::sandbox& box, const strings& args, const std::string& dest) {
    const test::in_process_result r = test::run_tulve_here(box, args);
    return collect(box, r.status, r.out, dest);
}

bool ends_with(const bytes& s, const bytes& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A refused file: its message ends the console output, status 1, and only
// the source is left (no MAG file, no scratch file).
void expect_refused(const outcome& r, const char* message, const std::string& source) {
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, cp932(message) + "\n"))
        << "expected " << message << ", console ends in "
        << r.out.substr(r.out.size() > 80 ? r.out.size() - 80 : 0);
    EXPECT_EQ(r.files, strings{source});
}

// A converted file: status 0, the source and a MAG file that decodes at the
// working width (x_mag) and the height, no scratch file.
void expect_converted(const outcome& r, int x_mag, int height, const std::string& source,
                      const std::string& dest) {
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 80 ? r.out.size() - 80 : 0);
    strings left = {dest, source};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(r.files, left);
    EXPECT_EQ(r.mag.error, "");
    EXPECT_EQ(r.mag.width, x_mag);
    EXPECT_EQ(r.mag.height, height);
}

// Either of the two, for the few cuts whose outcome rests on stale buffer
// bytes; the message must be one of `messages`.
void expect_clean(const outcome& r, const std::vector<const char*>& messages, int x_mag,
                  int height, const std::string& source, const std::string& dest) {
    if (r.status == 0) return expect_converted(r, x_mag, height, source, dest);
    bool known = false;
    for (const char* m : messages) known = known || ends_with(r.out, cp932(m) + "\n");
    EXPECT_TRUE(known) << r.out.substr(r.out.size() > 80 ? r.out.size() - 80 : 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.files, strings{source});
}

int x_mag_of(int width) { return (width + 3) & ~3; }

// ---- Bitmaps cut short ---------------------------------------------------------

// The layout of an uncompressed bitmap, and what a copy cut to n bytes must
// give: nullptr for a conversion, else the message. Header records cut short
// are refused with their read message; a palette that is there only in part
// is accepted (the rest is black); a partial last row (the top line) is
// accepted, an earlier row that the file cannot give fails its read.
struct bmp_layout {
    uint32_t header;
    int bits, width, height;
    bool os2() const { return header == 12; }
    std::size_t palette_at() const { return 14 + header; }
    std::size_t palette_bytes() const {
        return bits == 24 ? 0 : static_cast<std::size_t>(1 << bits) * (os2() ? 3 : 4);
    }
    std::size_t rows_at() const { return palette_at() + palette_bytes(); }
    std::size_t row() const { return static_cast<std::size_t>(img::row_bytes(bits, width)); }

    const char* cut_outcome(std::size_t n) const {
        if (n < 14) return msg::b1;
        if (n < 18) return msg::b2;
        if (n < palette_at()) return os2() ? msg::b5 : msg::b3;
        if (palette_bytes() > 0 && n == palette_at()) return os2() ? msg::b6 : msg::b4;
        if (n <= rows_at() + static_cast<std::size_t>(height - 1) * row()) return row_read_message(bits);
        return nullptr;
    }
};

// The cuts of a file: every byte below `whole` (the bitmap file header,
// header size and first fields; the icon header and directory) and of the
// first and last 8 bytes of the palette; the rest of the headers, every
// 16-entry block of the palette and every row are cut at their start, one
// byte in, their middle and one byte before their end (all cuts within one
// such record are alike).
std::vector<std::size_t> cut_points(std::size_t size, std::size_t whole, std::size_t palette_at,
                                    std::size_t rows_at, std::size_t row) {
    std::vector<std::size_t> cuts;
    auto in_record = [](std::size_t k, std::size_t record) {
        k %= record;
        return k <= 1 || k == record / 2 || k == record - 1;
    };
    for (std::size_t n = 0; n < size; ++n) {
        if (n >= rows_at) {
            if (in_record(n - rows_at, row)) cuts.push_back(n);
        } else if (n >= palette_at) {
            if (n <= palette_at + 8 || n + 8 >= rows_at || in_record(n - palette_at, 64))
                cuts.push_back(n);
        } else if (n < whole || in_record(n - whole, palette_at - whole)) {
            cuts.push_back(n);
        }
    }
    return cuts;
}

// Removes what a run left besides the source, so that the sandbox serves
// the next cut.
void clear_run(const test::sandbox& box, const std::string& source) {
    for (const std::string& f : box.files())
        if (f != source) ::unlink(box.path(f).c_str());
}

TEST(HostileBitmap, CutShortAtEveryByte) {
    for (uint32_t header : {40u, 108u, 124u, 12u}) {
        for (int bits : {1, 4, 8, 24}) {
            const bmp_layout l{header, bits, 13, 3};
            const bytes file =
                bits == 24 ? img::bmp_picture(24, 13, 3, picture(13, 3, 0xFFFFFF), {}, header)
                           : img::bmp_picture(bits, 13, 3, picture(13, 3, 1 << bits),
                                              target_palette(1 << bits), header);
            ASSERT_EQ(file.size(), l.rows_at() + 3 * l.row());
            test::sandbox box;
            for (std::size_t n : cut_points(file.size(), 22, l.palette_at(), l.rows_at(), l.row())) {
                SCOPED_TRACE(testing::Message() << "header " << header << ", " << bits
                                                << " bits, cut to " << n << " bytes");
                clear_run(box, "src.bmp");
                box.write("src.bmp", file.substr(0, n));
                const outcome r = run_inside(box, {"src.bmp"}, "src.mag");
                if (const char* m = l.cut_outcome(n))
                    expect_refused(r, m, "src.bmp");
                else
                    expect_converted(r, x_mag_of(13), 3, "src.bmp", "src.mag");
                if (HasFailure()) return;
            }
        }
    }
}

TEST(HostileBitmap, CutPointsWithTheirWholeConsoleText) {
    const bytes file = img::bmp_picture(8, 5, 2, picture(5, 2, 256), target_palette(256));
    const bytes head = test::banner() + test::env_line() + cp932("ﾌｧｲﾙ名 = src.bmp\n");
    const bytes attributes =
        cp932("BMPﾌｧｲﾙ (Windowsﾀｲﾌﾟ)  ﾋﾞｯﾄ幅 = 8, 画像ｻｲｽﾞ= 5×2, ﾊﾟﾚｯﾄ数 = 256\n");
    struct {
        std::size_t n;
        bytes tail;
    } cases[] = {
        {0, cp932(msg::b1)},   // empty: no label
        {14, cp932(msg::b2)},  // file header only
        {30, cp932(std::string(msg::windows_type) + msg::b3)},  // label, then the message
        {54, cp932(std::string(msg::windows_type) + msg::b4)},
        // a palette of one entry and a half, no rows
        {60, attributes + "Phase 1/3 " + cp932(msg::b11)},
        // the bottom row whole, the top row in part: accepted
        {54 + 1024 + 8 + 1, attributes + "Phase 1/3 ." + cp932(driver::msg::phase2) + "o" +
                                cp932(driver::msg::phase3) + "O" + driver::msg::writing +
                                driver::msg::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        test::sandbox box;
        box.write("src.bmp", file.substr(0, c.n));
        const outcome r = run_outside(box, {"src.bmp"}, "src.mag");
        const bool done = ends_with(c.tail, driver::msg::done);
        EXPECT_EQ(r.out, head + c.tail + (done ? "" : "\n"));
        EXPECT_EQ(r.files, done ? (strings{"src.bmp", "src.mag"}) : strings{"src.bmp"});
    }
}

// ---- RLE streams cut short -------------------------------------------------------

// A stream as a list of codes, so that the outcome of every cut is known:
// the end of the file at a code ends the image quietly; inside delta or
// absolute-run data it fails that read when nothing of the data came, and is
// accepted when part of it did. A code of which only its first byte arrives
// is obeyed with the stale second byte of the input buffer: for an encoded
// run that is harmless, for the other codes the outcome rests on that byte.
struct rle_piece {
    enum kind { run, end_code, delta, absolute } k;
    bytes data;
};

TEST(HostileRle, CutShortAtEveryByte) {
    for (int bits : {4, 8}) {
        std::vector<rle_piece> pieces;
        auto add = [&](rle_piece::kind k, const img::rle& code) {
            pieces.push_back({k, code.str()});
        };
        add(rle_piece::run, img::rle(bits).run(3, 0x12));
        add(rle_piece::absolute, img::rle(bits).absolute({1, 2, 3, 4, 5}));
        add(rle_piece::end_code, img::rle(bits).eol());
        add(rle_piece::delta, img::rle(bits).delta(2, 1));
        add(rle_piece::run, img::rle(bits).run(20, 0x34));  // crosses x_mag
        add(rle_piece::end_code, img::rle(bits).eol());
        add(rle_piece::absolute, img::rle(bits).absolute({7, 6, 5, 4, 3, 2, 1}));
        add(rle_piece::end_code, img::rle(bits).eob());
        add(rle_piece::run, img::rle(bits).run(9, 0x0F));  // after the end: never read

        bytes stream;
        for (const rle_piece& p : pieces) stream += p.data;
        const bytes file = img::rle_bmp(bits, 6, 4, stream, target_palette(1 << bits));
        const std::size_t stream_at = file.size() - stream.size();
        const char* delta_msg = bits == 4 ? msg::b18 : msg::b24;
        const char* abs_msg = bits == 4 ? msg::b19 : msg::b25;

        test::sandbox box;
        for (std::size_t n = stream_at - 1; n <= file.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "RLE" << bits << " cut to " << n << " bytes");
            clear_run(box, "src.bmp");
            box.write("src.bmp", file.substr(0, n));
            const outcome r = run_inside(box, {"src.bmp"}, "src.mag");
            // Where the cut falls: piece and bytes into it.
            std::size_t at = stream_at, k = 0;
            const rle_piece* piece = nullptr;
            for (const rle_piece& p : pieces) {
                if (n < at + p.data.size()) {
                    piece = &p;
                    k = n - at;
                    break;
                }
                at += p.data.size();
            }
            if (n < stream_at || !piece || k == 0 ||
                (piece->k == rle_piece::run && k == 1) || k >= 3) {
                // No stream at all, a cut at a code, a run code or data in part.
                expect_converted(r, 8, 4, "src.bmp", "src.mag");
            } else if (k == 2) {
                expect_refused(r, piece->k == rle_piece::delta ? delta_msg : abs_msg, "src.bmp");
            } else {
                expect_clean(r, {delta_msg, abs_msg}, 8, 4, "src.bmp", "src.mag");
            }
            if (HasFailure()) return;
        }
    }
}

// ---- Icons cut short -------------------------------------------------------------

const char* icon_row_message(uint16_t colours) {
    return colours == 2 ? msg::i6 : colours == 256 ? msg::i10 : msg::i8;
}

std::size_t image_bytes(const img::icon_fields& s) {
    return 40 + 4 * static_cast<std::size_t>(img::icon_entries(s.color_count)) +
           static_cast<std::size_t>(s.height) *
               static_cast<std::size_t>(img::row_bytes(img::icon_bits(s.color_count), s.width) +
                                       img::row_bytes(1, s.width));
}

bool has_layout(uint16_t c) { return c == 2 || c == 8 || c == 16 || c == 256; }

TEST(HostileIcon, CutShortAtEveryByte) {
    struct icon_case {
        std::vector<img::icon_fields> icons;
        int selected;
    };
    // One icon of each colour count; and two icons of one count with the
    // second selected, so that a partial second entry mixes with the first
    // and the skip over the first image counts.
    const icon_case cases[] = {
        {{icon_of(13, 3, 2)}, 1},
        {{icon_of(8, 3, 8)}, 1},
        {{icon_of(5, 2, 256)}, 1},
        {{icon_of(16, 2, 16), icon_of(9, 3, 16)}, 2},
    };
    for (const icon_case& c : cases) {
        const bytes file = img::ico(c.icons);
        const img::icon_fields& sel = c.icons[static_cast<std::size_t>(c.selected - 1)];
        const std::size_t count = c.icons.size();
        const std::size_t dir_end = 6 + 16 * count;
        std::size_t palette_at = dir_end + 40;
        for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(c.selected); ++i)
            palette_at += image_bytes(c.icons[i]);
        const std::size_t rows_at =
            palette_at + 4 * static_cast<std::size_t>(img::icon_entries(sel.color_count));
        const auto row =
            static_cast<std::size_t>(img::row_bytes(img::icon_bits(sel.color_count), sel.width));

        test::sandbox box;
        for (std::size_t n : cut_points(file.size(), dir_end, palette_at, rows_at, row)) {
            SCOPED_TRACE(testing::Message() << sel.color_count << " colours, icon " << c.selected
                                            << ", cut to " << n << " bytes");
            clear_run(box, "src.ico");
            box.write("src.ico", file.substr(0, n));
            const outcome r = run_inside(box, {"src.ico", "/I00" + std::to_string(c.selected)},
                                         "src.mag");
            const char* expected = nullptr;
            if (n == 0) {
                expected = msg::i1;
            } else if (n < 3) {
                expected = msg::i2;  // idType still 0
            } else if (n < 5) {
                expected = msg::i4;  // idCount still 0
            } else if (n < dir_end) {
                // A read of a directory entry that gets nothing fails; a
                // partial last entry is taken with the rest as it was.
                const std::size_t k = (n - 6) % 16, entry = (n - 6) / 16;
                if (n < 6 || k == 0 || entry + 1 < count) {
                    expected = msg::i3;
                } else {
                    bytes e = entry > 0 ? file.substr(6 + 16 * (entry - 1), 16) : bytes(16, '\0');
                    e.replace(0, k, file.substr(6 + 16 * entry, k));
                    const uint16_t colours = static_cast<uint16_t>(
                        static_cast<uint8_t>(e[2]) | static_cast<uint8_t>(e[3]) << 8);
                    expected = has_layout(colours) ? msg::i5 : msg::bad_color_count;
                }
            } else if (n <= palette_at) {
                expected = msg::i5;
            } else if (n <= rows_at + static_cast<std::size_t>(sel.height - 1) * row) {
                expected = icon_row_message(sel.color_count);
            }
            if (expected)
                expect_refused(r, expected, "src.ico");
            else
                expect_converted(r, x_mag_of(sel.width), sel.height, "src.ico", "src.mag");
            if (HasFailure()) return;
        }
    }
}

// ---- Memo and palette files cut short ------------------------------------------

TEST(HostileMemo, CutAnywhere) {
    const bytes bitmap = img::bmp_picture(24, 4, 2, picture(4, 2, 0xFFFFFF));
    for (const bytes& memo : {bytes("a\rmemo line\r\nsecond\r\n"), bytes("ab\x1a" "cd\r\n")})
    for (std::size_t n = 0; n <= memo.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "memo cut to " << n << " bytes");
        test::sandbox box;
        box.write("src.bmp", bitmap);
        box.write("memo.txt", memo.substr(0, n));
        const outcome r = run_inside(box, {"src.bmp", "/Mmemo.txt"}, "src.mag");
        if (n == 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(ends_with(r.out, "memo.txt " + cp932("が読み込めませんでした。\n")));
            EXPECT_EQ(r.files, (strings{"memo.txt", "src.bmp"}));
            continue;
        }
        // The first line as text mode reads it, less its last byte.
        bytes line;
        for (char ch : memo.substr(0, n)) {
            if (ch == '\x1a') break;
            if (ch == '\r') continue;
            line += ch;
            if (ch == '\n') break;
        }
        if (!line.empty()) line.pop_back();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.mag.error, "");
        EXPECT_EQ(r.mag.comment, "  " + line);
        EXPECT_EQ(r.files, (strings{"memo.txt", "src.bmp", "src.mag"}));
    }
}

TEST(HostilePalette, CutAnywhere) {
    bytes pal = "/ thirty-two colours\n";
    for (int i = 0; i < 32; ++i) {
        pal += std::to_string(i * 8) + "," + std::to_string(255 - i * 8) + "," + std::to_string(i) + "\n";
        if (i == 30) pal += "/ a comment before the last\n";
    }
    const bytes bitmap = img::bmp_picture(24, 4, 2, picture(4, 2, 0xFFFFFF));
    const bytes unreadable = "pal.txt " + cp932("が読み込めませんでした。\n");
    const bytes bad_format = "pal.txt " + cp932("の書式が誤っています。\n");
    for (std::size_t n = 0; n <= pal.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "palette file cut to " << n << " bytes");
        test::sandbox box;
        box.write("src.bmp", bitmap);
        box.write("pal.txt", pal.substr(0, n));
        const outcome r = run_inside(box, {"src.bmp", "/Ppal.txt"}, "src.mag");
        // The data lines that the cut leaves, the last one perhaps in part;
        // a partial line is still a colour when its third number has begun.
        const bytes cut = pal.substr(0, n);
        std::vector<bytes> lines;
        for (std::size_t at = 0; at < cut.size();) {
            const std::size_t end = std::min(cut.find('\n', at), cut.size());
            if (cut[at] != '/') lines.push_back(cut.substr(at, end - at));
            at = end + 1;
        }
        auto colour = [](const bytes& l) {
            const std::size_t c1 = l.find(','), c2 = l.find(',', c1 + 1);
            return c1 != bytes::npos && c2 != bytes::npos && c2 + 1 < l.size();
        };
        const std::size_t used = std::min<std::size_t>(lines.size(), 32);
        const bool bad = used > 0 && !colour(lines[used - 1]);
        if (bad) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(bad_format), bytes::npos);
            EXPECT_EQ(r.files, (strings{"pal.txt", "src.bmp"}));
        } else if (used < 32) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(ends_with(r.out, unreadable));
            EXPECT_EQ(r.files, (strings{"pal.txt", "src.bmp"}));
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.mag.error, "");
            EXPECT_EQ(r.files, (strings{"pal.txt", "src.bmp", "src.mag"}));
        }
        if (HasFailure()) return;
    }
}

// ---- Absurd sizes, palettes, offsets and header sizes --------------------------

void run_table(const std::vector<input>& cases, const std::string& source,
               const strings& switches = {}) {
    for (const input& c : cases) {
        SCOPED_TRACE(c.what);
        test::sandbox box;
        box.write(source, c.file);
        strings args = {source};
        args.insert(args.end(), switches.begin(), switches.end());
        const std::string dest = source.substr(0, source.size() - 3) + "mag";
        const outcome r = run_outside(box, args, dest);
        if (c.message)
            expect_refused(r, c.message, source);
        else
            expect_converted(r, c.x_mag, c.height, source, dest);
    }
}

TEST(HostileBitmap, AbsurdSizes) { run_table(test::hostile::absurd_sizes(), "src.bmp"); }

TEST(HostileBitmap, PaletteCountsOffsetsAndHeaderSizes) {
    run_table(test::hostile::palettes_offsets_and_header_sizes(), "src.bmp");
}

// ---- RLE streams that aim outside the image ------------------------------------

// Runs the stream on a 6 x 4 image (x_mag 8) whose palette is the target
// palette, and returns the decoded indexes of the visible columns, top line
// first ('.' for index 0).
std::vector<std::string> rle_picture(int bits, const bytes& stream) {
    test::sandbox box;
    box.write("src.bmp", img::rle_bmp(bits, 6, 4, stream, target_palette(1 << bits)));
    const outcome r = run_outside(box, {"src.bmp"}, "src.mag");
    expect_converted(r, 8, 4, "src.bmp", "src.mag");
    std::vector<std::string> rows;
    if (!r.mag.error.empty() || r.mag.width != 8) return rows;
    for (int y = 0; y < 4; ++y) {
        std::string line;
        for (int x = 0; x < 6; ++x) line += "0123456789abcdef"[r.mag.at(x, y)];
        for (char& ch : line) ch = ch == '0' ? '.' : ch;
        rows.push_back(line);
    }
    return rows;
}

TEST(HostileRle, StreamsThatAimOutsideTheImage) {
    using R = img::rle;
    auto many = [](int n, const bytes& code) {
        bytes s;
        for (int i = 0; i < n; ++i) s += code;
        return s;
    };
    const strings black = {"......", "......", "......", "......"};
    struct {
        const char* what;
        int bits;
        bytes stream;
        strings rows;
    } cases[] = {
        {"a run of 255 on the bottom line", 8, R(8).run(255, 5).eob().str(),
         {"......", "......", "......", "555555"}},
        {"runs past x_mag write nothing until the end of line", 8,
         R(8).run(8, 3).run(4, 9).eol().run(2, 6).eob().str(),
         {"......", "......", "66....", "333333"}},
        {"delta past the right edge", 8,
         R(8).delta(255, 0).run(3, 7).eol().run(2, 9).eob().str(),
         {"......", "......", "99....", "......"}},
        {"a thousand deltas on one line", 8,
         R(8).raw(many(1000, R(8).delta(255, 0).str())).run(2, 4).eol().run(1, 2).eob().str(),
         {"......", "......", "2.....", "......"}},
        {"delta past the top", 8, R(8).delta(1, 255).run(4, 3).eol().run(4, 3).eob().str(), black},
        {"delta to the top line, then one line more", 8,
         R(8).delta(2, 3).run(2, 4).eol().run(6, 8).delta(0, 200).run(6, 8).eob().str(),
         {"..44..", "......", "......", "......"}},
        {"five thousand ends of line, then runs", 8,
         R(8).raw(many(5000, R(8).eol().str())).run(4, 2).absolute({1, 2, 3}).eob().str(), black},
        {"an absolute run across x_mag", 8,
         R(8).delta(5, 0).absolute({1, 2, 3, 4, 5, 6, 7}).eol().absolute({9, 10, 11}).eob().str(),
         {"......", "......", "9ab...", ".....1"}},
        {"absolute runs of 255 on every line", 8,
         R(8).raw(many(6, R(8).absolute(std::vector<uint8_t>(255, 12)).eol().str())).eob().str(),
         {"cccccc", "cccccc", "cccccc", "cccccc"}},
        {"RLE4 run of 255 with two nibbles", 4, R(4).run(255, 0x1E).eob().str(),
         {"......", "......", "......", "1e1e1e"}},
        {"RLE4 delta past the top, then an absolute run", 4,
         R(4).eol().eol().eol().eol().absolute({1, 2, 3, 4}).eob().str(), black},
        {"RLE4 absolute run of 255", 4,
         R(4).delta(3, 1).absolute(std::vector<uint8_t>(255, 13)).eob().str(),
         {"......", "......", "...ddd", "......"}},
        {"nothing but the end of the bitmap", 8, R(8).eob().str(), black},
        {"no stream at all", 4, "", black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rle_picture(c.bits, c.stream), c.rows);
    }
}

// ---- Icons ---------------------------------------------------------------------

TEST(HostileIcon, DirectoriesAndColourCounts) {
    for (const test::hostile::table& t : test::hostile::icon_directories())
        run_table(t.cases, t.source, t.switches);
}

}  // namespace
