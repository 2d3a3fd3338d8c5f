#include "convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "files.h"
#include "magview.h"
#include "magview_png.h"
#include "tulve_console.h"
#include "messages.h"
#include "picture.h"
#include "text.h"
#include "tulve.h"

namespace anytomag {

namespace fs = std::filesystem;

namespace {

// Extensions tulve reads itself: such a file goes to tulve as it is.
constexpr const char* tulve_extensions[] = {"bmp", "dib", "rle", "ico"};

// Names inside the private folder: short, since tulve holds names in
// 64-byte fields.
constexpr const char* private_mag = "out.mag";
constexpr const char* private_bitmap = "picture.bmp";
constexpr const char* private_memo = "memo.txt";
constexpr const char* private_palette = "palette.txt";

// The input's extension in lower case, when it is a plain one.
std::string extension(const std::string& input) {
    const std::string name = fs::path(input).filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 6) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

bool tulve_reads(const std::string& ext) {
    return std::any_of(std::begin(tulve_extensions), std::end(tulve_extensions),
                       [&](const char* e) { return ext == e; });
}

// The private folder of one conversion; removed with everything in it.
class private_folder {
public:
    explicit private_folder(const std::string& base) {
        std::string templ = base + "/anytomag-XXXXXX";
        if (mkdtemp(templ.data())) path_ = templ;
        else error_ = std::strerror(errno);
    }
    ~private_folder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    private_folder(const private_folder&) = delete;
    private_folder& operator=(const private_folder&) = delete;

    const std::string& error() const { return error_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_, error_;
};

// tulve's switches for the settings; memo and palette by their links in the
// private folder.
std::vector<std::string> tulve_switches(const settings& s) {
    std::vector<std::string> sw;
    if (s.colors == 8) sw.emplace_back("/8");
    if (s.natural) sw.emplace_back("/G");
    if (s.no_memo) sw.emplace_back("/M");
    if (!s.memo.empty()) sw.push_back(std::string("/M") + private_memo);
    if (!s.palette.empty()) sw.push_back(std::string("/P") + private_palette);
    if (s.icon != 1) sw.push_back(format("/I%03d", s.icon));
    return sw;
}

struct attempt {
    bool ok = false;
    bool interrupted = false;
    tulve_console::failure message;  // when tulve failed
    std::string error;      // the reason, when it failed
};

attempt run_conversion(const context& ctx, const private_folder& dir, const std::string& source,
                       const settings& s, std::vector<std::string>& console) {
    std::vector<std::string> args{source, private_mag};
    const std::vector<std::string> sw = tulve_switches(s);
    args.insert(args.end(), sw.begin(), sw.end());
    const tulve_run run = run_tulve(ctx.tulve, dir.path(), args);
    console = tulve_console::screen(run.console);
    attempt a;
    if (!run.start_error.empty()) {
        a.error = format(msg::tulve_start, ctx.tulve.c_str(), run.start_error.c_str());
    } else if (run.signal != 0) {
        a.interrupted = ctx.stop.load();
        a.error = format(msg::tulve_signal, run.signal);
    } else if (run.status != 0) {
        a.message = tulve_console::failure_of(console);
        a.error = !a.message.meaning.empty()
                      ? format(msg::tulve_meaning, a.message.message.c_str(), a.message.meaning.c_str())
                      : format(msg::tulve_failed, a.message.message.c_str());
    } else {
        a.ok = true;
    }
    return a;
}

// Moves the finished MAG file to its place. A rename replaces an earlier file
// at once; across file systems the file is copied under a temporary name in
// the destination folder first, so the old one stays until the new one is
// complete.
std::string publish(const std::string& from, const std::string& to, const context& ctx) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return std::strerror(errno);
    const fs::path target(to);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    if (target.parent_path().empty()) temp = "." + target.filename().string() + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return std::strerror(errno);
    const std::string data = read_file(from);
    std::size_t done = 0;
    while (done < data.size() && !ctx.stop.load()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const int write_errno = errno;
    const bool written = done == data.size() && fchmod(fd, ctx.file_mode) == 0;
    if (close(fd) != 0 || !written || ctx.stop.load() || std::rename(temp.c_str(), to.c_str()) != 0) {
        const int err = written ? errno : write_errno;
        unlink(temp.c_str());
        return ctx.stop.load() ? msg::stopped : std::strerror(err ? err : EIO);
    }
    return {};
}

// libvips names the file it read, the link in the private folder: the user
// knows it by the name given.
std::string shown_as(std::string text, const std::string& link, const std::string& name) {
    for (std::size_t at; (at = text.find(link)) != std::string::npos;) text.replace(at, link.size(), name);
    return text;
}

outcome failure(const job& j, const std::string& reason) {
    outcome o;
    o.line = format(msg::failed, j.input.c_str(), reason.c_str());
    return o;
}

outcome stopped() {
    outcome o;
    o.interrupted = true;
    return o;
}

}  // namespace

namespace {

// Links to the input, memo and palette files under the private folder's
// short names; an error text, or empty.
std::string link_files(const private_folder& dir, const job& j, const std::string& source,
                       const settings& s, const context& ctx) {
    std::error_code ec;
    std::vector<std::pair<std::string, std::string>> links{{fs::absolute(j.input, ec).string(), source}};
    if (!s.memo.empty()) links.emplace_back(s.memo, private_memo);
    if (!s.palette.empty()) links.emplace_back(s.palette, private_palette);
    for (const auto& [target, name] : links)
        if (symlink(target.c_str(), (dir / name).c_str()) != 0)
            return format(msg::no_private, ctx.scratch_base.c_str(), std::strerror(errno));
    return {};
}

// tulve's MAG file in the private folder. A bitmap or icon that tulve takes
// as it is goes to it unchanged; only what it refuses as a kind of file,
// and everything else, is decoded by libvips into a 24-bit bitmap first.
attempt make_mag(const job& j, const settings& s, const context& ctx, const private_folder& dir,
                 const std::string& ext, const std::string& source, std::vector<std::string>& console) {
    if (s.geo.mode == fit_mode::keep && tulve_reads(ext)) {
        const attempt a = run_conversion(ctx, dir, source, s, console);
        if (a.ok || a.interrupted || !a.message.refusal) return a;
    }
    const int page = ext == "ico" ? s.icon - 1 : 0;
    const picture_result pic = write_picture_bitmap(dir / source, page, s, dir / private_bitmap, ctx.stop);
    attempt a;
    a.interrupted = ctx.stop.load();
    if (!pic.error.empty()) a.error = shown_as(pic.error, dir / source, j.input);
    if (a.interrupted || !a.error.empty()) return a;
    return run_conversion(ctx, dir, private_bitmap, s, console);
}

// The MAG file moved into place, the preview written, the result line.
outcome deliver(const job& j, const settings& s, const context& ctx, const private_folder& dir,
                outcome o) {
    int shown_width = 0, shown_height = 0;
    tulve_console::picture_size(o.tulve_console, shown_width, shown_height);
    const auto width = static_cast<unsigned>(shown_width), height = static_cast<unsigned>(shown_height);
    struct stat st {};
    const auto size = static_cast<unsigned long long>(
        stat((dir / private_mag).c_str(), &st) == 0 ? st.st_size : 0);
    // The preview is decoded before the MAG file leaves the private folder,
    // so that a file it cannot decode is not published either.
    magview::picture decoded;
    if (s.preview) {
        const std::string mag = read_file(dir / private_mag);
        const std::string bad =
            magview::decode(reinterpret_cast<const uint8_t*>(mag.data()), mag.size(), decoded);
        if (!bad.empty()) return failure(j, format(msg::mag_unreadable, bad.c_str()));
    }
    const std::string moved = publish(dir / private_mag, j.mag, ctx);
    if (ctx.stop.load() && !moved.empty()) return stopped();
    if (!moved.empty()) return failure(j, format(msg::publish_failed, j.mag.c_str(), moved.c_str()));
    if (s.preview) {
        const std::string png = magview::write_png(decoded, j.png);
        if (!png.empty()) return failure(j, format(msg::preview_failed, j.png.c_str(), png.c_str()));
        o.line = format(msg::converted_preview, j.input.c_str(), j.mag.c_str(), j.png.c_str(),
                        width, height, size);
    } else {
        o.line = format(msg::converted, j.input.c_str(), j.mag.c_str(), width, height, size);
    }
    o.converted = true;
    return o;
}

}  // namespace

outcome convert(const job& j, const settings& s, context& ctx) {
    if (!j.error.empty()) return failure(j, j.error);
    if (ctx.stop.load()) return stopped();
    const int probe = open(j.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return failure(j, format(msg::no_input, std::strerror(errno)));
    close(probe);

    private_folder dir(ctx.scratch_base);
    if (!dir.error().empty())
        return failure(j, format(msg::no_private, ctx.scratch_base.c_str(), dir.error().c_str()));
    const std::string ext = extension(j.input);
    const std::string source = ext.empty() ? "in" : "in." + ext;
    if (const std::string bad = link_files(dir, j, source, s, ctx); !bad.empty()) return failure(j, bad);

    outcome o;
    const attempt a = make_mag(j, s, ctx, dir, ext, source, o.tulve_console);
    if (a.interrupted || ctx.stop.load()) return stopped();
    if (!a.ok) return failure(j, a.error);
    return deliver(j, s, ctx, dir, std::move(o));
}

namespace {

// Where an output goes, as one name for every spelling of it.
std::string identity(const fs::path& p) {
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal().string() : c.string();
}

std::string output_name(const settings& s, const std::string& input, const char* ext) {
    const fs::path in(input);
    std::string stem = in.filename().string();
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    const fs::path dir = s.out_dir.empty() ? in.parent_path() : fs::path(s.out_dir);
    return (dir / (stem + ext)).string();
}

}  // namespace

std::vector<job> plan(const settings& s) {
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const std::string& in : s.inputs) {
        struct stat st {};
        if (stat(in.c_str(), &st) == 0) inputs.insert({st.st_dev, st.st_ino});
    }
    auto is_input = [&](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && inputs.count({st.st_dev, st.st_ino}) > 0;
    };
    std::map<std::string, std::string> written;  // output identity -> its input
    std::vector<job> jobs;
    for (const std::string& in : s.inputs) {
        job j{in, output_name(s, in, ".mag"), output_name(s, in, ".png"), {}};
        std::vector<std::string> outputs{j.mag};
        if (s.preview) outputs.push_back(j.png);
        for (const std::string& out : outputs) {
            if (!j.error.empty()) break;
            const auto earlier = written.find(identity(out));
            if (earlier != written.end())
                j.error = format(msg::same_output, out.c_str(), earlier->second.c_str());
            else if (is_input(out))
                j.error = format(msg::output_is_input, out.c_str());
        }
        if (j.error.empty())
            for (const std::string& out : outputs) written.emplace(identity(out), in);
        jobs.push_back(std::move(j));
    }
    return jobs;
}

}  // namespace anytomag
