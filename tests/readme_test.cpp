// The README, the reference in docs/ and the manual page, checked against the
// program: their example commands run as written (through bash, in a folder
// holding copies of samples/ and an icon file), every file and section they
// point to exists, and the console lines they quote are what the program
// prints. (The pictures in docs/ are checked with magtopng's tests, which
// read PNG.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/harness.h"
#include "test_pictures/images.h"
#include "test_pictures/mag_decode.h"

namespace {

using test::bytes;
using test::cp932;
using test::sandbox;
using strings = std::vector<std::string>;

const std::string source_dir = TULVE_SOURCE_DIR;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The Markdown documents, as paths from the source folder: the README and
// every file of docs/.
strings documents() {
    strings docs;
    for (const auto& e : std::filesystem::directory_iterator(source_dir + "/docs"))
        if (e.path().extension() == ".md") docs.push_back("docs/" + e.path().filename().string());
    std::sort(docs.begin(), docs.end());
    docs.insert(docs.begin(), "README.md");
    return docs;
}

strings lines_of(const std::string& text) {
    strings out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// ---- Example commands -------------------------------------------------------

// One command line as a shell reads it, far enough to know what it asks of
// the program: leading NAME=value words, the arguments of tulve up to a pipe
// or a comment, and whether its output is piped on.
struct command {
    std::string line;
    std::map<std::string, std::string> env;
    strings args;
    bool piped = false;
};

// NAME=value, NAME being a shell variable name; `eq` is the position of "=".
bool is_assignment(const std::string& w, std::size_t& eq) {
    eq = w.find('=');
    if (eq == 0 || eq == std::string::npos || std::isdigit(static_cast<unsigned char>(w[0])))
        return false;
    for (std::size_t i = 0; i < eq; ++i)
        if (!std::isalnum(static_cast<unsigned char>(w[i])) && w[i] != '_') return false;
    return true;
}

// Splits words the way the shell does for the simple lines of the examples
// (blanks, quotes, backslashes); stops at an unquoted # or |.
bool parse_command(const std::string& line, command& c) {
    strings words;
    std::string w;
    bool in_word = false;
    char quote = 0;
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
        const char ch = line[i];
        if (quote) {
            if (ch == quote)
                quote = 0;
            else
                w += ch;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            quote = ch;
            in_word = true;
        } else if (ch == '\\' && i + 1 < line.size()) {
            w += line[++i];
            in_word = true;
        } else if (ch == ' ' || ch == '\t') {
            if (in_word) words.push_back(w);
            w.clear();
            in_word = false;
        } else if ((ch == '#' && !in_word) || ch == '|') {
            break;
        } else {
            w += ch;
            in_word = true;
        }
    }
    if (in_word) words.push_back(w);
    c.piped = i < line.size() && line[i] == '|';

    std::size_t k = 0;
    for (std::size_t eq; k < words.size() && is_assignment(words[k], eq); ++k)
        c.env[words[k].substr(0, eq)] = words[k].substr(eq + 1);
    if (k >= words.size() || words[k] != "tulve") return false;
    c.line = line;
    c.args.assign(words.begin() + static_cast<std::ptrdiff_t>(k) + 1, words.end());
    return true;
}

// The tulve commands of a document's ```sh blocks, one list per block.
std::vector<std::vector<command>> document_commands(const std::string& document) {
    std::vector<std::vector<command>> blocks;
    bool in_block = false, runnable = false;
    for (const std::string& l : lines_of(document)) {
        if (l.rfind("```", 0) == 0) {
            if (!in_block) {
                runnable = l == "```sh";
                if (runnable) blocks.emplace_back();
            }
            in_block = !in_block;
            continue;
        }
        command c;
        if (in_block && runnable && parse_command(l, c)) blocks.back().push_back(c);
    }
    std::vector<std::vector<command>> nonempty;
    for (auto& b : blocks)
        if (!b.empty()) nonempty.push_back(b);
    return nonempty;
}

// The tulve lines between .EX and .EE of the manual page, with the roff
// escapes of a minus and a backslash undone.
std::vector<command> man_commands(const std::string& page) {
    std::vector<command> out;
    bool in_example = false;
    for (std::string l : lines_of(page)) {
        if (l == ".EX")
            in_example = true;
        else if (l == ".EE")
            in_example = false;
        else if (in_example) {
            for (std::size_t p; (p = l.find("\\-")) != std::string::npos;) l.replace(p, 2, "-");
            for (std::size_t p; (p = l.find("\\e")) != std::string::npos;) l.replace(p, 2, "\\");
            command c;
            if (parse_command(l, c)) out.push_back(c);
        }
    }
    return out;
}

// The icon file that the icon examples take: three icons of 2, 16 and 256
// colours.
struct icon_size {
    int width, height;
};
const icon_size icon_sizes[] = {{16, 16}, {32, 32}, {48, 48}};

void fill_folder(const sandbox& box) {
    for (const char* name : {"sample.bmp", "icons.ico", "memo.txt", "palette.txt"})
        box.write(name, read_file(source_dir + "/samples/" + name));
}

// Runs one line through bash (with pipefail, so a failing tulve fails the
// pipeline) in the folder, with the built program first on the PATH, HOME
// set to the folder and no other environment.
test::run_result run_shell(const sandbox& box, const std::string& line) {
    std::string bin_dir = TULVE_BINARY;
    bin_dir.erase(bin_dir.rfind('/'));
    const std::string path = "PATH=" + bin_dir + ":/usr/bin:/bin";
    const std::string home = "HOME=" + box.dir();
    test::process_options p;
    p.argv = {"/bin/bash", "-o", "pipefail", "-c", line};
    p.env = {path, home};
    p.cwd = box.dir();
    const test::process_result r = test::run_process(p);
    return {r.out, r.status};
}

std::map<std::string, bytes> snapshot(const sandbox& box) {
    std::map<std::string, bytes> m;
    for (const std::string& f : box.files()) m[f] = box.read(f);
    return m;
}

bool has(const bytes& out, const std::string& text) { return out.find(text) != std::string::npos; }

bool is_switch(const std::string& a) { return !a.empty() && (a[0] == '/' || a[0] == '-'); }

// The last switch with this letter (either case), or nullptr.
const std::string* last_switch(const command& c, char letter) {
    const std::string* found = nullptr;
    for (const std::string& a : c.args)
        if (is_switch(a) && a.size() > 1 &&
            std::toupper(static_cast<unsigned char>(a[1])) == letter)
            found = &a;
    return found;
}

std::string padded(const std::string& v, std::size_t n) {
    return (v + std::string(n, ' ')).substr(0, n);
}

// What the examples showed, for the checks across all of them.
struct seen {
    std::set<std::string> kinds;  // "usage", "plain", "/8", "/G", ..., "iconv"
    std::string console;          // every console output, as printed
    long sample_mag_size = -1;    // size of `tulve sample.bmp`'s MAG file
};

// Runs the command and checks it does what its switches promise.
void check_command(const sandbox& box, const command& c, seen& s) {
    SCOPED_TRACE(c.line);
    strings names;
    for (const std::string& a : c.args)
        if (!is_switch(a)) names.push_back(a);
    const bool usage = c.args.empty() || (c.args.size() == 1 && is_switch(c.args[0]) &&
                                          c.args[0].size() > 1 && c.args[0][1] == '?');
    const bool utf8 = c.piped && c.line.find("iconv -f CP932 -t UTF-8") != std::string::npos;
    if (utf8) s.kinds.insert("iconv");
    // Texts of the program as they reach the command's output.
    auto text = [&](const std::string& t) { return utf8 ? t : cp932(t); };

    if (usage) {
        s.kinds.insert("usage");
        const test::run_result r = run_shell(box, c.line);
        s.console += r.out;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(has(r.out, "Usage: TULVE SOURCE.BMP(ICO) [DESTINATION.MAG] [/option]"));
        EXPECT_TRUE(has(r.out, text("/A      入力ﾌｧｲﾙの属性表示のみ")));
        return;
    }
    ASSERT_FALSE(names.empty()) << "an example without a source name";
    const std::string& source = names[0];

    if (last_switch(c, 'A')) {
        s.kinds.insert("/A");
        const auto before = snapshot(box);
        const test::run_result r = run_shell(box, c.line);
        s.console += r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.out, text("ﾌｧｲﾙ名 = ") + source));
        EXPECT_EQ(snapshot(box), before) << "an attribute-only run changed the folder";
        return;
    }

    std::string dest =
        names.size() > 1 ? names.back() : source.substr(0, source.size() - 3) + "mag";
    std::remove(box.path(dest).c_str());
    const test::run_result r = run_shell(box, c.line);
    s.console += r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, text("ﾌｧｲﾙ名 = ") + source));
    EXPECT_TRUE(has(r.out, "done."));
    for (const std::string& f : box.files())
        EXPECT_EQ(f.find("%tulve%"), std::string::npos) << "scratch file left: " << f;
    ASSERT_TRUE(box.exists(dest)) << "no MAG file " << dest;
    const bytes file = box.read(dest);
    const test::decoded_mag m = test::decode_mag(file);
    ASSERT_EQ(m.error, "");

    // The picture's size, by source.
    int width = 320, height = 200;
    if (source == "icons.ico") {
        int number = 1;
        if (const std::string* i = last_switch(c, 'I')) {
            s.kinds.insert("/I");
            number = std::stoi(i->substr(2, 3));
        }
        ASSERT_GE(number, 1);
        ASSERT_LE(number, 3);
        width = icon_sizes[number - 1].width;
        height = icon_sizes[number - 1].height;
    } else {
        ASSERT_EQ(source, "sample.bmp") << "an example source that the test does not provide";
    }
    EXPECT_EQ(m.width, (width + 3) & ~3);
    EXPECT_EQ(m.height, height);

    const bool eight = last_switch(c, '8') != nullptr;
    if (eight) s.kinds.insert("/8");
    if (last_switch(c, 'G')) s.kinds.insert("/G");
    EXPECT_EQ(m.header.screen, eight ? 2 : 0);

    std::string comment = test::default_comment;
    if (const std::string* memo = last_switch(c, 'M')) {
        s.kinds.insert("/M");
        if (memo->size() == 2) {
            comment = " ";
        } else {
            std::string first = lines_of(box.read(memo->substr(2)))[0];
            if (!first.empty() && first.back() == '\r') first.pop_back();
            comment = "  " + first;
        }
    }
    EXPECT_EQ(m.comment, comment);
    if (last_switch(c, 'P')) s.kinds.insert("/P");

    auto env = [&](const char* name) -> const std::string* {
        auto it = c.env.find(name);
        return it == c.env.end() || it->second.empty() ? nullptr : &it->second;
    };
    EXPECT_EQ(m.machine, env("MACHINE") ? padded(*env("MACHINE"), 4) : "PC98");
    EXPECT_EQ(m.user,
              env("USER") ? padded(*env("USER"), 17) : cp932(">謎<") + std::string(13, ' '));

    if (c.args == strings{"sample.bmp"}) {
        s.kinds.insert("plain");
        s.sample_mag_size = static_cast<long>(file.size());
    }
}

TEST(Readme, ExampleCommandsWorkAsWritten) {
    seen s;
    std::string all;
    for (const std::string& doc : documents()) {
        SCOPED_TRACE(doc);
        const std::string text = read_file(source_dir + "/" + doc);
        all += text;
        for (const auto& block : document_commands(text)) {
            sandbox box;
            fill_folder(box);
            for (const command& c : block) check_command(box, c, s);
        }
    }
    // The examples the documents must show, so that a lost block cannot go
    // unnoticed.
    for (const char* kind : {"usage", "plain", "/8", "/G", "/M", "/P", "/A", "/I", "iconv"})
        EXPECT_TRUE(s.kinds.count(kind)) << "the documents show no example of " << kind;

    // The console lines that the documents quote from the examples.
    int quotes = 0;
    for (const std::string& l : lines_of(all)) {
        const std::string nth_icon = "番目のｱｲｺﾝ";
        const std::size_t digits = l.find_first_not_of("0123456789");
        const bool quoted = l.rfind("BMPﾌｧｲﾙ", 0) == 0 || l.rfind("ICOﾌｧｲﾙ", 0) == 0 ||
                            (digits > 0 && digits != std::string::npos &&
                             l.compare(digits, nth_icon.size(), nth_icon) == 0);
        if (!quoted) continue;
        ++quotes;
        EXPECT_TRUE(has(s.console, cp932(l))) << "the examples never print: " << l;
    }
    EXPECT_GE(quotes, 3);

    // The size of the demo's MAG file, which `tulve sample.bmp` also writes.
    const std::string readme = read_file(source_dir + "/README.md");
    const std::string size_text = "sample.mag (";
    const std::size_t at = readme.find(size_text);
    ASSERT_NE(at, std::string::npos) << "the README shows no size of the demo's MAG file";
    const std::size_t digits = at + size_text.size();
    const std::size_t end = readme.find(" bytes)", digits);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(readme.substr(digits, end - digits), std::to_string(s.sample_mag_size));
}

TEST(Readme, ManualPageExamplesWorkAsWritten) {
    const std::vector<command> examples = man_commands(read_file(source_dir + "/tulve.1"));
    EXPECT_GE(examples.size(), 5u);
    sandbox box;
    fill_folder(box);
    seen s;
    for (const command& c : examples) check_command(box, c, s);
}

// GitHub's anchor of a heading: lower case, punctuation dropped, blanks
// become hyphens.
std::string anchor_of(const std::string& heading) {
    std::string a;
    for (const char c : heading) {
        const auto ch = static_cast<unsigned char>(c);
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch >= 0x80)
            a += static_cast<char>(std::tolower(ch));
        else if (ch == ' ')
            a += '-';
    }
    return a;
}

// The anchors of a document's headings.
std::set<std::string> anchors_in(const std::string& text) {
    std::set<std::string> anchors;
    bool in_block = false;
    for (const std::string& l : lines_of(text)) {
        if (l.rfind("```", 0) == 0) in_block = !in_block;
        const std::size_t hashes = l.find_first_not_of('#');
        if (!in_block && hashes > 0 && hashes != std::string::npos && l[hashes] == ' ')
            anchors.insert(anchor_of(l.substr(hashes + 1)));
    }
    return anchors;
}

// The folder part of a path from the source folder: "docs/" for
// "docs/tulve.md", "" for "README.md".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The link and picture targets of a document, "](target)".
strings link_targets(const std::string& text) {
    strings out;
    for (std::size_t at = 0; (at = text.find("](", at)) != std::string::npos;) {
        at += 2;
        const std::size_t end = text.find_first_of(") \n", at);
        const std::string target = text.substr(at, end - at);
        if (!target.empty() && target.rfind("http", 0) != 0) out.push_back(target);
    }
    return out;
}

TEST(Readme, EveryFileAndSectionItNamesExists) {
    int checked = 0;
    for (const std::string& doc : documents()) {
        SCOPED_TRACE(doc);
        const std::string text = read_file(source_dir + "/" + doc);
        // Link and picture targets, relative to the document's folder; a
        // section after "#", in this document or in the Markdown file named.
        for (const std::string& target : link_targets(text)) {
            ++checked;
            const std::size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const std::string path = file.empty() ? doc : folder_of(doc) + file;
            if (!exists(source_dir + "/" + path)) {
                ADD_FAILURE() << "no file " << target;
                continue;
            }
            if (hash == std::string::npos) continue;
            const std::set<std::string> anchors = anchors_in(read_file(source_dir + "/" + path));
            EXPECT_TRUE(anchors.count(target.substr(hash + 1))) << "no section " << target;
        }
        // Paths into the repository's folders, and its top-level files,
        // wherever they are written: always from the source folder.
        const char* const folders[] = {"samples/", "docs/",  "tools/", "tests/",
                                       "src/",     "bench/", ".ci/"};
        const char* const top_files[] = {"tulve.1", "ARCHITECTURE.md", "Makefile"};
        auto path_char = [](char ch) {
            return ch != '\0' &&
                   (std::isalnum(static_cast<unsigned char>(ch)) || std::strchr("_./%-", ch));
        };
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (at > 0 && !std::strchr(" \t\n`([", text[at - 1])) continue;
            std::string name;
            for (const char* f : folders)
                if (text.compare(at, std::strlen(f), f) == 0) {
                    std::size_t end = at;
                    while (end < text.size() && path_char(text[end])) ++end;
                    name = text.substr(at, end - at);
                    while (!name.empty() && std::strchr("./", name.back())) name.pop_back();
                    if (name.size() <= std::strlen(f) - 1) name.clear();  // the folder alone
                }
            for (const char* f : top_files)
                if (text.compare(at, std::strlen(f), f) == 0 &&
                    !path_char(text[at + std::strlen(f)]))
                    name = f;
            if (name.empty()) continue;
            ++checked;
            EXPECT_TRUE(exists(source_dir + "/" + name)) << "no file " << name;
        }
    }
    EXPECT_GE(checked, 20);
}

// Every file of the reference is reachable from the README.
TEST(Readme, LinksEveryDocument) {
    std::set<std::string> linked;
    for (const std::string& target : link_targets(read_file(source_dir + "/README.md")))
        linked.insert(target.substr(0, target.find('#')));
    for (const std::string& doc : documents()) {
        if (doc == "README.md") continue;
        EXPECT_TRUE(linked.count(doc)) << "the README does not link " << doc;
    }
}

}  // namespace
