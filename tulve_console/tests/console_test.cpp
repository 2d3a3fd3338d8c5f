// The console reader on what the built tulve prints: the screen a terminal
// shows, the failure and whether it refuses the kind of file, the picture's
// size and the icon list; and its meanings against the table in docs/tulve.md.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "test_pictures/images.h"
#include "tulve_console.h"

namespace {

using test::bytes;
namespace img = test::img;
using strings = std::vector<std::string>;

strings screen_of(const std::string& name, const bytes& file, strings switches = {}) {
    test::sandbox box;
    box.write(name, file);
    switches.insert(switches.begin(), name);
    return tulve_console::screen(test::run_tulve(box, switches).out);
}

// A conversion's console as a terminal shows it: the progress line drawn
// over until "done.", the Japanese texts in UTF-8.
TEST(TulveConsole, ScreenOfAConversion) {
    const strings lines = screen_of("src.bmp", img::bmp_picture(24, 40, 30, {}));
    const strings expected = {
        "BMP & ICO to MAG converter 'TULVE' Ver" TULVE_VERSION,
        "Free software for PC-98 picture preparation",
        "MACHINE=TEST, USER=tester           , TMP=",
        "ﾌｧｲﾙ名 = src.bmp",
        "BMPﾌｧｲﾙ (Windowsﾀｲﾌﾟ)  ﾋﾞｯﾄ幅 = 24, 画像ｻｲｽﾞ= 40×30, ﾊﾟﾚｯﾄ数 = 0",
        "done.",
    };
    EXPECT_EQ(lines, expected);
    int w = 0, h = 0;
    ASSERT_TRUE(tulve_console::picture_size(lines, w, h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
}

// A redraw covers only as many columns as it writes; the rest of the line
// stays, as on a terminal. A double-byte character takes two columns.
TEST(TulveConsole, RedrawsCoverColumnsAsATerminal) {
    EXPECT_EQ(tulve_console::screen("Phase 1/3 .....\x1b[80DPhase 2/3 oo\n"),
              strings{"Phase 2/3 oo..."});
    EXPECT_EQ(tulve_console::screen(test::cp932("画像") + "\x1b[80D" + "ab\x1b[80Dx"),
              strings{"xb像"});
}

// Failures from real runs: the message without the marks before it, a
// meaning, and whether another decoder may try.
TEST(TulveConsole, FailuresAndRefusals) {
    img::bmp_fields top_down;
    top_down.width = 8;
    top_down.height = -4;
    top_down.data = bytes(96, '\0');
    img::bmp_fields no_height = top_down;
    no_height.height = 0;
    img::bmp_fields sixteen = top_down;
    sixteen.height = 4;
    sixteen.bits = 16;
    img::icon_fields three;
    three.color_count = 3;
    const bytes whole = img::bmp_picture(24, 40, 30, {});
    const struct {
        const char* what;
        std::string name;
        bytes file;
        strings switches;
        std::string message;
        bool refusal;
    } cases[] = {
        {"not a bitmap", "src.bmp", bytes(80, 'P'), {}, "BMPﾌｧｲﾙではありません。", true},
        {"16 bits", "src.bmp", img::bmp(sixteen), {}, "ｻﾎﾟｰﾄしていない画像形式です。", true},
        {"top-down", "src.bmp", img::bmp(top_down), {}, "ﾒﾓﾘが足りません。(a2)", true},
        {"height 0", "src.bmp", img::bmp(no_height), {}, "ﾒﾓﾘが足りません。(a2)", false},
        {"too wide", "src.bmp", img::bmp_picture(24, 10924, 1, {}), {}, "画像ｻｲｽﾞが大きすぎます。", true},
        {"icon of 3 colours", "src.ico", img::ico({three}), {}, "ｻﾎﾟｰﾄしていない色数のｱｲｺﾝです。", true},
        {"not an icon", "src.ico", img::ico({three}, 2), {}, "ICOﾌｧｲﾙではありません。(i2)", true},
        {"cut rows", "src.bmp", whole.substr(0, 54 + 300), {}, "ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b13)", false},
        {"no memo file", "src.bmp", whole, {"/Mnone.txt"}, "none.txt がｵｰﾌﾟﾝ出来ませんでした。", false},
        {"no such icon", "src.ico", img::ico({img::icon_fields{}}), {"/I002"}, "指定された番号のｱｲｺﾝはありません。(i4)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tulve_console::failure f = tulve_console::failure_of(screen_of(c.name, c.file, c.switches));
        EXPECT_EQ(f.message, c.message);
        EXPECT_NE(f.meaning, "");
        EXPECT_EQ(f.refusal, c.refusal);
    }
    // The meaning names the file the message names.
    const tulve_console::failure memo = tulve_console::failure_of(screen_of("src.bmp", whole, {"/Mnone.txt"}));
    EXPECT_EQ(memo.meaning.substr(0, 26), "\"Could not open none.txt\":");
    // A line that is no message of tulve's has no meaning.
    const tulve_console::failure other = tulve_console::failure_of({"something else", ""});
    EXPECT_EQ(other.message, "something else");
    EXPECT_EQ(other.meaning, "");
    EXPECT_FALSE(other.refusal);
}

TEST(TulveConsole, IconsListedByA) {
    img::icon_fields a, b;
    a.width = 16;
    a.height = 24;
    a.color_count = 2;
    b.width = 48;
    b.height = 32;
    b.color_count = 256;
    const std::vector<tulve_console::icon> icons =
        tulve_console::icons(screen_of("src.ico", img::ico({a, b}), {"/A"}));
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].number, 1);
    EXPECT_EQ(icons[0].width, 16);
    EXPECT_EQ(icons[0].height, 24);
    EXPECT_EQ(icons[0].colors, 2);
    EXPECT_EQ(icons[1].number, 2);
    EXPECT_EQ(icons[1].width, 48);
    EXPECT_EQ(icons[1].height, 32);
    EXPECT_EQ(icons[1].colors, 256);
    EXPECT_EQ(icons[1].line, "2番目のｱｲｺﾝ  画像ｻｲｽﾞ= 48×32, 色数 = 256");
}

// The reference's table as plain text: backticks and bold marks dropped, a
// link's text kept.
std::string plain(const std::string& cell) {
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell.compare(i, 2, "**") == 0) {
            ++i;
        } else if (cell[i] == '`') {
            continue;
        } else if (cell[i] == ']' && i + 1 < cell.size() && cell[i + 1] == '(') {
            i = cell.find(')', i);
        } else if (cell[i] != '[') {
            out += cell[i];
        }
    }
    return out;
}

// The codes "(b1)" of a cell, in order.
strings codes_in(const std::string& cell) {
    strings codes;
    for (std::size_t at = 0; (at = cell.find('(', at)) != std::string::npos; ++at) {
        const std::size_t end = cell.find(')', at);
        const std::string inside = cell.substr(at + 1, end - at - 1);
        if (inside.size() >= 2 && std::string("abim").find(inside[0]) != std::string::npos &&
            inside.find_first_not_of("0123456789", 1) == std::string::npos)
            codes.push_back(inside);
    }
    return codes;
}

// A cell without the blanks around it.
std::string trimmed(const std::string& s) {
    const std::size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
    return from == std::string::npos ? "" : s.substr(from, to - from + 1);
}

struct readme_row {
    strings codes;
    std::string meaning;
};

// The rows of the tables under "## Console messages".
std::vector<readme_row> readme_rows() {
    std::ifstream in(std::string(TULVE_SOURCE_DIR) + "/docs/tulve.md");
    std::vector<readme_row> rows;
    bool inside = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("## ", 0) == 0) inside = l == "## Console messages";
        if (!inside || l.rfind("| ", 0) != 0 || l.rfind("| code ", 0) == 0) continue;
        strings cells;
        for (std::size_t at = 1, end; (end = l.find('|', at)) != std::string::npos; at = end + 1)
            cells.push_back(trimmed(l.substr(at, end - at)));
        if (cells.size() < 3) continue;
        readme_row r;
        r.codes = codes_in(cells[0]);
        r.meaning = plain(cells[2]);
        rows.push_back(r);
    }
    return rows;
}

// The code at the end of a template, "" when it has none.
std::string code_of(const std::string& text) {
    const strings codes = codes_in(text);
    return !codes.empty() && text.back() == ')' ? codes.back() : "";
}

// Every row of the reference's table is an entry of the reader's, in order,
// with the same meaning and the same codes; each template resolves to its
// own entry.
TEST(TulveConsole, MeaningsAreTheReferencesTable) {
    const std::vector<readme_row> rows = readme_rows();
    const std::vector<tulve_console::documented> entries = tulve_console::documented_messages();
    ASSERT_EQ(rows.size(), entries.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].meaning);
        EXPECT_EQ(entries[i].meaning, rows[i].meaning);
        strings codes;
        for (const char* t : entries[i].texts) {
            std::string line = std::string(t).substr(0, std::string(t).find('\n'));
            if (!code_of(line).empty()) codes.push_back(code_of(line));
            const std::size_t hole = line.find("%s");
            if (hole != std::string::npos) line.replace(hole, 2, "x.txt");
            // The meaning names the file the message names. A message that
            // begins with the name comes before any phase, on a line of its
            // own.
            std::string meaning = rows[i].meaning;
            if (hole != std::string::npos && meaning.find("%s") != std::string::npos)
                meaning.replace(meaning.find("%s"), 2, "x.txt");
            const std::string marks = hole == 0 ? "" : "Phase 1/3 ...";
            EXPECT_EQ(tulve_console::failure_of({marks + line}).meaning, meaning) << line;
        }
        EXPECT_EQ(codes, rows[i].codes);
    }
}

}  // namespace
