// The icon reader: header, directory listing, /A, selection by number, and
// the row decoders.
#include <gtest/gtest.h>

#include <utility>

#include "readers/messages.h"
#include "support/harness.h"
#include "test_pictures/images.h"
#include "support/phase1.h"

namespace {

using test::bytes;
using test::cp932;
namespace img = test::img;
namespace msg = readers::msg;

bytes line(const std::string& utf8) { return cp932(utf8) + "\n"; }
bytes count_line(int n) { return line("ICOﾌｧｲﾙ  含まれるｱｲｺﾝの数 = " + std::to_string(n)); }
bytes attr_line(int i, int w, int h, int colors) {
    return line(std::to_string(i) + "番目のｱｲｺﾝ  画像ｻｲｽﾞ= " + std::to_string(w) + "×" +
                std::to_string(h) + ", 色数 = " + std::to_string(colors));
}

// An icon whose every pixel differs from its neighbours, with a palette of
// its own (seeded so that icons of a file differ).
img::icon_fields make_icon(int w, int h, uint16_t colors, int seed) {
    img::icon_fields s;
    s.width = w;
    s.height = h;
    s.color_count = colors;
    const int entries = img::icon_entries(colors);
    for (int i = 0; i < entries; ++i)
        s.palette.push_back({static_cast<uint8_t>(seed + i), static_cast<uint8_t>(3 * i + seed),
                             static_cast<uint8_t>(255 - i)});
    for (int p = 0; p < w * h; ++p)
        s.pixels.push_back(static_cast<uint32_t>((p * 5 + seed) % (entries ? entries : 1)));
    return s;
}

// The scratch file an icon must give: x_mag pixels a row (the width rounded
// up to a multiple of 4), the columns past the width from the zero
// alignment bits, i.e. palette entry 0.
bytes expected_scratch(const img::icon_fields& s) {
    const int x_mag = (s.width + 3) / 4 * 4;
    bytes out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < x_mag; ++x) {
            const uint32_t index = x < s.width ? s.pixels[static_cast<std::size_t>(y * s.width + x)] : 0;
            const img::rgb c = s.palette[index];
            out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        }
    return out;
}

test::phase1_result decode(const bytes& file, int icon_no = 1) {
    test::phase1_options o;
    o.icon = true;
    o.icon_no = icon_no;
    return test::run_phase1(file, o);
}

using outcome = test::reader_run;

outcome run_program(const bytes& file, std::vector<std::string> switches = {}) {
    return test::run_reader("src.ico", file, std::move(switches));
}

const std::vector<img::icon_fields> three = {
    make_icon(32, 32, 16, 1), make_icon(16, 16, 2, 2), make_icon(48, 48, 256, 3)};

// Each icon is found behind the images before it (32 x 32 16 colours: 744
// bytes; 16 x 16 2 colours: 176) and decoded with its own palette.
TEST(Icon, SelectsEachIconByNumber) {
    const bytes file = img::ico(three);
    // The first palette right behind the directory and the info header, the
    // second 744 bytes further.
    EXPECT_EQ(static_cast<uint8_t>(file[6 + 16 * 3 + 40 + 2]), three[0].palette[0].r);
    EXPECT_EQ(static_cast<uint8_t>(file[6 + 16 * 3 + 744 + 40 + 2]), three[1].palette[0].r);
    for (int n = 1; n <= 3; ++n) {
        const img::icon_fields& s = three[static_cast<std::size_t>(n - 1)];
        const test::phase1_result r = decode(file, n);
        EXPECT_EQ(r.status, 0) << "icon " << n;
        EXPECT_EQ(r.out, count_line(3) + attr_line(n, s.width, s.height, s.color_count) +
                             "Phase 1/3 " + bytes(static_cast<std::size_t>(s.height / 8), '.'))
            << "icon " << n;
        EXPECT_EQ(r.rgb, expected_scratch(s)) << "icon " << n;
    }
}

TEST(Icon, ColourCountsAndWidths) {
    const img::icon_fields rows[] = {
        make_icon(32, 32, 8, 4),   // 8 colours: 4 bits, 16 entries
        make_icon(10, 3, 2, 5),    // width not a multiple of 8: x_mag 12
        make_icon(20, 2, 16, 6),
        make_icon(255, 2, 256, 7),
    };
    for (const img::icon_fields& s : rows) {
        // Behind a 2-colour icon of odd width, to check its size as well.
        const bytes file = img::ico({make_icon(9, 5, 2, 9), s});
        const test::phase1_result r = decode(file, 2);
        EXPECT_EQ(r.status, 0) << s.width << " x " << s.height << ", " << s.color_count;
        EXPECT_EQ(r.rgb, expected_scratch(s)) << s.width << " x " << s.height << ", " << s.color_count;
    }
}

TEST(Icon, AttributeRunListsEveryIcon) {
    for (const char* number : {"/I001", "/I005"}) {  // the number is not checked
        const outcome o = run_program(img::ico(three), {"/A", number});
        EXPECT_EQ(o.out, count_line(3) + attr_line(1, 32, 32, 16) + attr_line(2, 16, 16, 2) +
                             attr_line(3, 48, 48, 256));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.files, std::vector<std::string>{"src.ico"});
    }
}

TEST(Icon, Refusals) {
    const bytes file = img::ico(three);
    const std::size_t directory_end = 6 + 16 * 3;
    img::icon_fields odd = make_icon(8, 8, 16, 1);
    odd.color_count = 272;  // bytes 16 and 1
    img::icon_fields none = make_icon(8, 8, 16, 1);
    none.color_count = 0;

    struct row {
        const char* what;
        bytes file;
        std::vector<std::string> switches;
        bytes expected;
    } rows[] = {
        {"empty file", "", {}, line(msg::i1)},
        {"idType 2", img::ico(three, 2), {}, line(msg::i2)},
        {"no icons", img::ico({}), {}, count_line(0) + line(msg::i4)},
        {"no icons, /A", img::ico({}), {"/A"}, count_line(0)},
        {"number above the count", file, {"/I004"}, count_line(3) + line(msg::i4)},
        {"directory cut short", file.substr(0, 6 + 16), {},
         count_line(3) + attr_line(1, 32, 32, 16) + line(msg::i3)},
        {"directory cut short, /A", file.substr(0, 6 + 16), {"/A"},
         count_line(3) + attr_line(1, 32, 32, 16) + line(msg::i3)},
        // A partial entry is accepted (its first 8 bytes hold every field
        // used); the next read meets the end of the file.
        {"directory cut inside an entry, /A", file.substr(0, 6 + 16 + 8), {"/A"},
         count_line(3) + attr_line(1, 32, 32, 16) + attr_line(2, 16, 16, 2) + line(msg::i3)},
        {"palette missing", file.substr(0, directory_end + 40), {},
         count_line(3) + attr_line(1, 32, 32, 16) + line(msg::i5)},
        {"zero width", img::ico({make_icon(0, 8, 16, 1)}), {},
         count_line(1) + attr_line(1, 0, 8, 16) + line(msg::a[0])},
        {"zero height", img::ico({make_icon(8, 0, 16, 1)}), {},
         count_line(1) + attr_line(1, 8, 0, 16) + line(msg::a[1])},
        {"colour count 272", img::ico({odd}), {}, count_line(1) + attr_line(1, 8, 8, 272) +
                                                      line(msg::bad_color_count)},
        {"colour count 272, /A", img::ico({odd, three[0]}), {"/A"},
         count_line(2) + attr_line(1, 8, 8, 272) + attr_line(2, 32, 32, 16)},
        {"colour count 0 ahead", img::ico({none, three[0]}), {"/I002"},
         count_line(2) + attr_line(2, 32, 32, 16) + line(msg::bad_color_count)},
    };
    for (const row& r : rows) {
        const outcome o = run_program(r.file, r.switches);
        EXPECT_EQ(o.out, r.expected) << r.what;
        EXPECT_EQ(o.status, 1) << r.what;
        EXPECT_EQ(o.files, std::vector<std::string>{"src.ico"}) << r.what;
    }
}

// A file cut inside the colour rows: each decoder's read code, the rows
// before it written.
TEST(Icon, TruncatedRows) {
    struct row {
        uint16_t colors;
        const char* code;
    } rows[] = {{2, msg::i6}, {16, msg::i8}, {256, msg::i10}};
    for (const row& r : rows) {
        const img::icon_fields s = make_icon(8, 16, r.colors, 1);
        const bytes file = img::ico({s});
        const std::size_t rows_at = 6 + 16 + 40 + 4 * static_cast<std::size_t>(img::icon_entries(r.colors));
        const std::size_t stride = static_cast<std::size_t>(img::row_bytes(img::icon_bits(r.colors), 8));
        const test::phase1_result res = decode(file.substr(0, rows_at + 9 * stride));
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, count_line(1) + attr_line(1, 8, 16, r.colors) + "Phase 1/3 ." +
                               line(r.code))
            << r.colors;
        // Rows 15 to 7 are written; 0 to 6 are not.
        const bytes all = expected_scratch(s);
        EXPECT_EQ(res.rgb.substr(7 * 24), all.substr(7 * 24)) << r.colors;
        EXPECT_EQ(res.rgb.substr(0, 7 * 24), bytes(7 * 24, '\0')) << r.colors;
    }
}

TEST(Icon, WriteFailureOfTheScratchFile) {
    test::sandbox box;
    box.write("src.ico", img::ico({make_icon(255, 64, 256, 1)}));
    test::run_options opt;
    opt.file_size_limit = 1000;
    const test::run_result r = test::run_tulve(box, {"src.ico"}, opt);
    EXPECT_EQ(r.status, 1);
    const bytes out = test::after_name_line(r.out, "src.ico");
    EXPECT_EQ(out.substr(0, count_line(1).size() + attr_line(1, 255, 64, 256).size() + 10),
              count_line(1) + attr_line(1, 255, 64, 256) + "Phase 1/3 ");
    EXPECT_EQ(out.substr(out.size() - line(msg::i11).size()), line(msg::i11));
    EXPECT_EQ(box.files(), std::vector<std::string>{"src.ico"});
}

}  // namespace
