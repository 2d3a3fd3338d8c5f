/*
 * Gives tests a scratch directory, a way to run the program in it, and the expected console bytes
 * to compare with. A sandbox owns its directory from constructor to destructor, so a test writes
 * its input, calls run_tulve with the same object, and reads the results back before the sandbox
 * goes out of scope. run_tulve translates its options into those of run_process. Text expectations
 * pass through convert, which keeps them in the console's code page.
 */
#include "support/harness.h"

#include "driver/messages.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

sandbox::sandbox() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tulve-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the
    // template. The finished name is then taken from that buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
}

// Runs from the destructor, so failures are ignored instead of thrown. lstat makes a link to a
// directory count as a link: it is unlinked, and its target is left alone.
static void remove_tree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken away the directory's permissions; without them restored, its
        // entries could not be listed or removed.
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                remove_tree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

sandbox::~sandbox() { remove_tree(dir_); }

void sandbox::write(const std::string& name, const bytes& content) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) throw std::runtime_error("cannot write " + name);
}

bytes sandbox::read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + name);
    std::ostringstream s;
    // Inserting an empty file sets failbit on s, which is not consulted, so the result is an empty
    // string.
    s << f.rdbuf();
    return s.str();
}

bool sandbox::exists(const std::string& name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> sandbox::files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

run_result run_tulve(const sandbox& box, const std::vector<std::string>& args,
                     const run_options& options) {
    // mkdtemp creates the directory for its owner alone (0700), so a child that drops to nobody
    // could not create its output there.
    if (options.as_nobody && geteuid() == 0) chmod(box.dir().c_str(), 0777);
    process_options p;
    p.argv = options.program.empty() ? std::vector<std::string>{TULVE_BINARY} : options.program;
    p.argv.insert(p.argv.end(), args.begin(), args.end());
    p.env = options.env;
    p.cwd = box.dir();
    p.stdin_text = options.stdin_text;
    p.terminal = options.terminal;
    p.file_size_limit = options.file_size_limit;
    p.ignore_file_size_signal = true;
    p.as_nobody = options.as_nobody;
    const process_result r = run_process(p);
    return {r.out, r.status};
}

// One conversion of glibc's iconv; every input byte must convert.
static std::string convert(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    // Three bytes of output for each input byte covers the worst case, a half-width katakana,
    // which is one byte in CP932 and three in UTF-8. The other way, that character gives a buffer
    // of 3 * 3 + 16 = 25 bytes; one is written, 24 stay in out_left, and the resize leaves one.
    std::string out(text.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* o = &out[0];
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) throw std::runtime_error("not convertible: " + text);
    out.resize(out.size() - out_left);
    return out;
}

bytes cp932(const std::string& utf8) { return convert("CP932", "UTF-8", utf8); }

std::string utf8_of_cp932(const bytes& cp932_bytes) { return convert("UTF-8", "CP932", cp932_bytes); }

bytes banner() {
    return std::string(driver::msg::banner) + cp932(driver::msg::author);
}

bytes env_line(const std::string& tmp) {
    return "MACHINE=TEST, USER=tester           , TMP=" + tmp + "\n";
}

}  // namespace test
