// The palette file (/Pname): 32 data lines "r,g,b" in the number forms of
// C's %i, comment lines beginning with "/", 255-byte reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/messages.h"
#include "platform/platform.h"
#include "reduce/reduce.h"
#include "support/harness.h"

namespace {

using strings = std::vector<std::string>;

// With the default line this gives n valid data lines. The cases below count on it, since a full
// file needs exactly 32 of them.
std::string data_lines(int n, const std::string& line = "1,2,3\n") {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// What the console shows once the palette has been accepted. PICT.TXT then fails on its extension,
// so even a good palette file ends in status 1 and only the text tells the outcomes apart.
std::string rest_of_run() {
    return test::env_line() + test::cp932("ﾌｧｲﾙ名 = PICT.TXT\n") +
           test::cp932(driver::msg::bad_extension) + "\n";
}

std::string notice(const std::string& name) {
    return test::cp932("ﾊﾟﾚｯﾄは ") + name + test::cp932(" のﾃﾞｰﾀを使用します。\n");
}

// The rejected line is echoed together with its own line end, so `line` must carry its "\n"; the
// one added here leaves an empty line after it.
std::string format_error(const std::string& line) {
    return "p.txt" + test::cp932(" の書式が誤っています。\n") + line + "\n";
}

// Expected when the data ends before the 32nd data line.
const std::string read_error = "p.txt" + test::cp932(" が読み込めませんでした。\n");

test::run_result run_with_pallet(const std::string& content, const strings& switches = {"/Pp.txt"}) {
    test::sandbox box;
    box.write("PICT.TXT", "x");
    box.write("p.txt", content);
    strings args = {"PICT.TXT"};
    args.insert(args.end(), switches.begin(), switches.end());
    return test::run_tulve(box, args);
}

// Each row pins the exact console text. In the Ctrl-Z row 32 data lines are present, but only the
// 20 before the mark count. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and pass as a
// valid component, so the row checks that it is refused.
TEST(Pallet, Console) {
    // The slash and 254 letters fill one read with no room for a line end, so the text after them
    // is taken as a line of its own: "1,2,3" counts as data and "junk" is an error.
    std::string long_comment = "/" + std::string(254, 'c');  // one 255-byte read
    struct {
        std::string content, shown;  // shown: the console after the banner
    } cases[] = {
        {"/first\n" + data_lines(16) + "/between\n" + data_lines(16) + "/after\n", notice("p.txt")},
        {data_lines(31), read_error},
        {data_lines(20) + "\x1A" + data_lines(12), read_error},  // Ctrl-Z ends the file
        {data_lines(31, "1,2,3\r\n") + "10, 20, 30\r\n", notice("p.txt")},
        {data_lines(31) + "255,255,255 white\n" + "junk\n\n", notice("p.txt")},
        // The rest of a line longer than 255 bytes is the next line.
        {long_comment + "1,2,3\n" + data_lines(31), notice("p.txt")},
        {data_lines(31) + long_comment + "junk\n", format_error("junk\n")},
        {data_lines(5) + "\n" + data_lines(26), format_error("\n")},
        {data_lines(5) + " /x\n" + data_lines(26), format_error(" /x\n")},
        {"10 ,20,30\n" + data_lines(31), format_error("10 ,20,30\n")},
        {"1,2\n" + data_lines(31), format_error("1,2\n")},
        {"256,0,0\n" + data_lines(31), format_error("256,0,0\n")},
        {data_lines(31) + "0,-1,0\n", format_error("0,-1,0\n")},
        {"0x100,0,0\n" + data_lines(31), format_error("0x100,0,0\n")},
        {"4294967297,0,0\n" + data_lines(31), format_error("4294967297,0,0\n")},
    };
    for (auto& c : cases) {
        auto r = run_with_pallet(c.content);
        std::string expected = test::banner() + c.shown;
        // Only an accepted palette lets the run go on to the source file; after an error message
        // nothing more may appear.
        if (c.shown == notice("p.txt")) expected += rest_of_run();
        EXPECT_EQ(r.out, expected) << testing::PrintToString(c.content.substr(0, 60));
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Pallet, FileMissingAndLastSwitchWins) {
    auto r = run_with_pallet(data_lines(32), {"/Pnone.txt"});
    EXPECT_EQ(r.out, test::banner() + "none.txt" + test::cp932(" がｵｰﾌﾟﾝ出来ませんでした。\n"));
    EXPECT_EQ(r.status, 1);
    // Output is compared whole, so a message about none.txt would fail the test. This also covers
    // "-" and a lower-case p as the switch form.
    r = run_with_pallet(data_lines(32), {"/Pnone.txt", "-pp.txt"});
    EXPECT_EQ(r.out, test::banner() + notice("p.txt") + rest_of_run());
}

// In-process: the values that reach the palette tables.
class PalletValues : public testing::Test {
protected:
    // Reads `content` as the palette file; returns the exit status (0 when
    // get_pallet returns).
    int load(const std::string& content) {
        box_.write("p.txt", content);
        std::string path = box_.path("p.txt");
        // The path has to fit with its terminating zero, or snprintf would cut it and another name
        // would be opened.
        EXPECT_LT(path.size(), sizeof driver::name_pallet);
        std::snprintf(driver::name_pallet, sizeof driver::name_pallet, "%s", path.c_str());
        // The tables are globals and a test may call load many times, so each load begins with a
        // reset.
        reduce::reset();
        // Going through main_entry turns a failure in get_pallet into a returned status, so the
        // test can go on to inspect the tables.
        return platform::main_entry(0, nullptr, [](int, char**) { driver::get_pallet(); });
    }
    test::sandbox box_;
};

TEST_F(PalletValues, EntriesOfBothPalettes) {
    std::string lines = "/ the 16-colour palette\n0x1F,017,9\n064,+5,\t 0\n255,255,255 white\n";
    for (int k = 4; k <= 32; ++k) {
        lines += std::to_string(k) + "," + std::to_string(k + 100) + "," +
                 std::to_string(200 - k) + "\n";
    }
    // A 33rd line that is no valid data must not matter, as reading stops after the 32nd.
    lines += "anything\n";
    ASSERT_EQ(load(lines), 0);
    struct {
        int16_t* r;
        int16_t* g;
        int16_t* b;
        int entry, red, green, blue;
    } cases[] = {
        {reduce::mag16_r, reduce::mag16_g, reduce::mag16_b, 0, 31, 15, 9},
        {reduce::mag16_r, reduce::mag16_g, reduce::mag16_b, 1, 52, 5, 0},
        {reduce::mag16_r, reduce::mag16_g, reduce::mag16_b, 2, 255, 255, 255},
        {reduce::mag16_r, reduce::mag16_g, reduce::mag16_b, 15, 16, 116, 184},
        {reduce::mag8_r, reduce::mag8_g, reduce::mag8_b, 0, 17, 117, 183},
        {reduce::mag8_r, reduce::mag8_g, reduce::mag8_b, 15, 32, 132, 168},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.r[c.entry], c.red) << c.entry;
        EXPECT_EQ(c.g[c.entry], c.green) << c.entry;
        EXPECT_EQ(c.b[c.entry], c.blue) << c.entry;
    }
}

// The first data line is read as sscanf("%i,%i,%i") of this C library reads
// it, for every line whose components it finds in 0..255.
TEST_F(PalletValues, NumberFormsAsScanfReadsThem) {
    // No results are listed because sscanf supplies them. For example, "08,1,2" fails since the
    // octal number stops before the 8 where a comma is due, while "1,2,08" gives 1,2,0.
    const char* lines[] = {
        "0x,1,2",  "1,2,0x",       "1,2,0xg",      "08,1,2",     "1,2,08",
        "-0,+0,0", "0X1f,017,9",   "1,2,- 3",      "1,2,",       "1,2,x",
        " 1, 2, 3", "1 ,2,3",      "0x 1,2,3",     "00012,0x00ff,0", "+0x10,-0,010",
        "1,,2",    "1,2,3,4",      "0xFFF,1,2",    "1e2,1,2",    "\v\f 7,\t8,\t9",
        "",        "12",           "0xfF,0Xa,0b",
    };
    for (const char* line : lines) {
        int v[3];
        bool accepted = std::sscanf(line, "%i,%i,%i", &v[0], &v[1], &v[2]) == 3;
        for (int x : v) accepted = accepted && x >= 0 && x <= 255;
        // Hidden behind a comment so that an empty or "/" line is still the
        // first data line.
        int status = load(std::string("/c\n") + line + "\n" + data_lines(31));
        // Checked in both directions: a line refused here must also be refused by get_pallet, with
        // a status other than 0.
        EXPECT_EQ(status == 0, accepted) << '"' << line << '"';
        if (accepted && status == 0) {
            EXPECT_EQ(reduce::mag16_r[0], v[0]) << line;
            EXPECT_EQ(reduce::mag16_g[0], v[1]) << line;
            EXPECT_EQ(reduce::mag16_b[0], v[2]) << line;
        }
    }
}

// A line that fails leaves the lines before it in place.
TEST_F(PalletValues, EntriesAreStoredLineByLine) {
    // The status comes from the third line; entries 0 and 1 must already hold their values by
    // then.
    EXPECT_EQ(load("9,8,7\n6,5,4\nbad\n"), 1);
    EXPECT_EQ(reduce::mag16_r[0], 9);
    EXPECT_EQ(reduce::mag16_b[1], 4);
}

}  // namespace
