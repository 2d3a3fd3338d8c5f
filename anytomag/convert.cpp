#include "convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "driver/sources.h"
#include "dos_names.h"
#include "files.h"
#include "identification.h"
#include "mag256.h"
#include "monitor_view.h"
#include "magview.h"
#include "magview_png.h"
#include "messages.h"
#include "palette.h"
#include "picture.h"
#include "stop.h"
#include "text.h"
#include "tulve.h"
#include "tulve_console.h"

namespace anytomag {

namespace fs = std::filesystem;
namespace cf = safe_files;

namespace {

// Names inside the private folder: short, since tulve holds names in
// 64-byte fields.
constexpr const char* private_mag = "out.mag";
constexpr const char* private_bitmap = "picture.bmp";
constexpr const char* private_memo = "memo.txt";
constexpr const char* private_palette = "palette.txt";
constexpr const char* private_indexed = "indexed.bmp";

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

// The input's name in the private folder: its extension kept, which both
// tulve and libvips go by.
std::string source_name(const std::string& ext) { return ext.empty() ? "in" : "in." + ext; }

// The picture libvips takes from the file: the chosen icon of an icon file.
int page_of(const std::string& ext, const settings& s) {
    return driver::reader_for("." + ext) == driver::reader::icon ? s.icon - 1 : 0;
}

// Such a file goes to tulve as it is.
bool tulve_reads(const std::string& ext) { return driver::reader_for("." + ext) != driver::reader::none; }

// The private folder of one conversion; removed with everything in it.
class private_folder {
public:
    explicit private_folder(const std::string& base) {
        std::string templ = base + "/XXXXXX";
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

// The names the private folder gives the user's files, and the user's
// names for them.
using renaming = std::vector<std::pair<std::string, std::string>>;

bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '/';
}

// `text` with each private name that stands on its own (not inside a longer
// name) told by the user's name, in one pass, so that a user's name is
// never renamed again.
std::string told_with_user_names(const std::string& text, const renaming& names) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [ours, theirs] : names) {
            const std::size_t end = at + ours.size();
            if (ours.empty() || text.compare(at, ours.size(), ours) != 0) continue;
            if ((at > 0 && name_char(text[at - 1])) || (end < text.size() && name_char(text[end]))) continue;
            out += theirs;
            at = end;
            replaced = true;
            break;
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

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
    tulve_console::failure message;  // when tulve failed
    std::string error;      // the reason, when it failed
    std::string note;       // how the picture was enlarged, for the result line
    int width = 0, height = 0;  // the size of a MAG file written here, not by tulve
};

// tulve's failure in its words, with the user's names for the private
// folder's files, and its meaning.
std::string tulve_reason(const tulve_console::failure& f, const renaming& names) {
    const std::string text = told_with_user_names(f.message, names);
    const std::string meaning = told_with_user_names(f.meaning, names);
    if (f.meaning.empty()) return format(msg::tulve_failed, text.c_str());
    if (!f.detail.empty()) return format(msg::tulve_detail, text.c_str(), meaning.c_str(), f.detail.c_str());
    return format(msg::tulve_meaning, text.c_str(), meaning.c_str());
}

[[nodiscard]] attempt run_conversion(const context& ctx, const private_folder& dir, const std::string& source,
                       const settings& s, const renaming& names, std::vector<std::string>& console) {
    std::vector<std::string> args{source, private_mag};
    const std::vector<std::string> sw = tulve_switches(s);
    args.insert(args.end(), sw.begin(), sw.end());
    const tulve_run run = run_tulve(ctx.tulve, dir.path(), args);
    console = tulve_console::screen(run.console);
    attempt a;
    if (!run.start_error.empty()) {
        a.error = format(msg::tulve_start, ctx.tulve.c_str(), run.start_error.c_str());
    } else if (run.signal != 0) {
        a.error = format(msg::tulve_signal, run.signal);
    } else if (run.status != 0) {
        a.message = tulve_console::failure_of(console);
        a.error = tulve_reason(a.message, names);
    } else {
        a.ok = true;
    }
    return a;
}

outcome failure(const job& j, const std::string& reason) {
    outcome o;
    o.line = format(msg::failed, shown_name(j.input).c_str(), reason.c_str());
    return o;
}


// The file behind an open descriptor of this process, for libvips and
// tulve to open: the very file that was checked, whatever has since been
// renamed over its name. Its name when /proc is not there.
std::string held_file(int fd, const std::string& name) {
    const std::string held = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    if (access(held.c_str(), R_OK) == 0) return held;
    std::error_code ec;
    return fs::absolute(name, ec).string();
}

// Links to the input (its checked descriptor), memo and palette files
// under the private folder's short names; an error text, or empty.
[[nodiscard]] std::string link_files(const private_folder& dir, const job& j, int input, const std::string& source,
                       const settings& s, const context& ctx) {
    std::vector<std::pair<std::string, std::string>> links{{held_file(input, j.input), source}};
    if (!s.memo.empty()) links.emplace_back(s.memo, private_memo);
    if (!s.palette.empty()) links.emplace_back(s.palette, private_palette);
    for (const auto& [target, name] : links)
        if (symlink(target.c_str(), (dir / name).c_str()) != 0)
            return format(msg::no_private, ctx.scratch_base.c_str(), std::strerror(errno));
    return {};
}

// A bitmap or icon goes to tulve as it is when no palette is chosen for it
// and its size is to be kept: always with --keep-size, and by default when
// it fits the screen, which only tulve's console tells.
bool passes_through(const settings& s, const std::string& ext) {
    return tulve_reads(ext) && !chooses_palette(s) && !s.geo.monitor &&
           (s.geo.mode == fit_mode::keep || s.geo.mode == fit_mode::shrink);
}

bool fits(const settings& s, const std::vector<std::string>& console) {
    int width = 0, height = 0;
    if (s.geo.mode == fit_mode::keep || !tulve_console::picture_size(console, width, height)) return true;
    return !screen_fit::place(s.geo.mode, s.geo.width, s.geo.height, width, std::abs(height)).scaled;
}

// The comment tulve would write for the settings; false when the memo
// file holds no line tulve reads, with the reason in `error`.
bool comment_for(const settings& s, std::string& comment, std::string& error) {
    if (s.no_memo) return comment = mag256::tulve_comment(mag256::comment::none), true;
    if (s.memo.empty()) return comment = mag256::tulve_comment(mag256::comment::standard), true;
    // Only as much as tulve reads: the file may be of any size.
    cf::unique_fd fd;
    struct stat st {};
    cf::failure f = cf::open_regular(s.memo, fd, st);
    std::string head;
    for (bool more = !f; more;) {
        char piece[4096];
        const ssize_t n = cf::read_some(fd.get(), piece, sizeof piece);
        if (n < 0) f = {cf::failure::read, errno};
        more = n > 0 && mag256::memo_wants_more(head, piece, static_cast<std::size_t>(n));
    }
    if (f) return error = format(msg::memo_unreadable, s.memo_name.c_str(), cf::describe(f).c_str()), false;
    const std::optional<std::string> memo = mag256::memo_text(head);
    if (!memo) return error = format(msg::memo_empty, s.memo_name.c_str()), false;
    comment = mag256::tulve_comment(mag256::comment::memo, *memo);
    return true;
}

// --colors 256: the MAG file written here (tulve writes 16 or 8 colours),
// with the identification tulve would give it. `pixels` are the picture's,
// or a large picture's sample (the whole picture is then in the bitmap).
[[nodiscard]] attempt write_mag_256(const settings& s, const context& ctx, const private_folder& dir,
                                    const sized_picture& pixels, const picture_result& pic) {
    attempt a;
    mag256::fields f = mag256::tulve_fields(std::getenv("MACHINE"), std::getenv("USER"));
    if (!comment_for(s, f.comment, a.error)) return a;
    autopalette::indexed_picture indexed;
    const bool sampled = pic.rows_width != pic.width || pic.rows_height != pic.height;
    a.error = sampled ? indexed_256_lines(s, pixels, ctx.shared, dir / private_bitmap, pic.width, pic.height, indexed)
                      : indexed_256(s, pixels, ctx.shared, indexed);
    if (!a.error.empty()) return a;
    mag256::picture p;
    a.width = pic.width, a.height = pic.height;
    p.width = static_cast<uint32_t>(pic.width);
    p.height = static_cast<uint32_t>(pic.height);
    p.pixels = std::move(indexed.indices);
    std::copy(indexed.palette.begin(), indexed.palette.end(), p.palette.begin());
    // Written as it is encoded: a large picture's file is never held whole.
    cf::unique_fd fd(open((dir / private_mag).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return a.error = format(msg::mag_write, std::strerror(errno)), a;
    int err = 0;
    const std::string bad = mag256::encode(p, f, [&](const char* data, std::size_t size) {
        if (err == 0 && !cf::write_all(fd.get(), data, size)) err = errno ? errno : EIO;
    });
    if (!bad.empty()) return a.error = format(msg::mag_write, bad.c_str()), a;
    if (const int closed = fd.close(); err == 0) err = closed;
    if (err != 0) return a.error = format(msg::mag_write, std::strerror(err)), a;
    a.ok = true;
    return a;
}

// tulve's MAG file in the private folder. A bitmap or icon that tulve takes
// as it is goes to it unchanged; only what it refuses as a kind of file,
// and everything else, is decoded by libvips into a 24-bit bitmap first.
[[nodiscard]] attempt make_mag(const job& j, const settings& s, const context& ctx, const private_folder& dir,
                 const std::string& ext, const std::string& source, std::vector<std::string>& console) {
    renaming names{{source, shown_name(j.input)}, {private_memo, s.memo_name}, {private_palette, s.palette_name}};
    if (passes_through(s, ext)) {
        const attempt a = run_conversion(ctx, dir, source, s, names, console);
        if ((a.ok && fits(s, console)) || (!a.ok && !a.message.refusal)) return a;
    }
    // libvips takes a page past an icon file's last for its first: tulve,
    // which counts the icons, says when there is no such one.
    if (!passes_through(s, ext) && ext == "ico" && s.icon > 1) {
        const attempt a = run_conversion(ctx, dir, source, s, names, console);
        if (!a.ok && !a.message.refusal) return a;
        console.clear();
    }
    // A large picture whose dither is tulve's, or the chooser's to pick,
    // has its colours chosen on a sample and is dithered by tulve as it
    // reads it: its memory stays that of a fixed palette's conversion. With
    // 256 colours it is diffused a line at a time here.
    const bool may_sample = s.dither_mode == settings::dither::unset || s.dither_mode == settings::dither::tulve;
    sized_picture pixels;
    const picture_result pic = write_picture_bitmap(dir / source, page_of(ext, s), s, dir / private_bitmap,
                                                    chooses_palette(s) ? &pixels.rgb : nullptr, may_sample);
    attempt a;
    if (!pic.error.empty()) {
        a.error = told_with_user_names(pic.error, {{dir / source, shown_name(j.input)}});
        return a;
    }
    names[0].first = private_bitmap;
    auto noted = [&pic](attempt done) {
        done.note = pic.note;
        return done;
    };
    if (!chooses_palette(s)) return noted(run_conversion(ctx, dir, private_bitmap, s, names, console));
    pixels.width = pic.rows_width, pixels.height = pic.rows_height;
    if (s.colors == autopalette::colors_256) return noted(write_mag_256(s, ctx, dir, pixels, pic));
    settings chosen = s;
    if (pic.rows_width != pic.width) chosen.dither_mode = settings::dither::tulve;
    settings run = s;
    std::string bitmap = private_bitmap;
    a.error = hand_palette(chosen, pixels, dir.path(), private_palette, private_indexed, ctx.shared, run, bitmap);
    if (!a.error.empty()) return a;
    names[0].first = bitmap;
    return noted(run_conversion(ctx, dir, bitmap, run, names, console));
}

// tulve's MAG file decoded: its size for the console line, its picture
// for the preview. An error text, or empty.
[[nodiscard]] std::string decode_mag(const std::string& mag, const settings& s, magview::picture& decoded) {
    std::string data;
    if (const cf::failure f = cf::read_file(mag, data))
        return format(msg::mag_unreadable, cf::describe(f).c_str());
    magview::limits lim;
    lim.max_pixels = std::max<uint64_t>(s.max_pixels, uint64_t{max_width} * max_height);
    const std::string bad =
        magview::decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), decoded, lim);
    return bad.empty() ? bad : format(msg::mag_unreadable, bad.c_str());
}

// The preview written into its staged file, created already; why it could
// not be, or empty.
[[nodiscard]] std::string stage_preview(const job& j, const settings& s, magview::picture& decoded,
                                        cf::staged_file& png) {
    // The preview shows the colours as a PC-98 does.
    decoded.palette = magview::pc98_colours(decoded);
    if (s.geo.monitor) {
        // The monitor's shape: what magtopng --monitor writes of the file.
        std::string why;
        try {
            const std::string bytes = monitor_view::png(decoded);
            if (!cf::write_all(png.fd(), bytes.data(), bytes.size())) why = std::strerror(errno);
        } catch (const vips::VError& e) {
            why = e.what();
        }
        if (const cf::failure f = png.sync(); f && why.empty()) why = cf::describe(f);
        return why.empty() ? why : format(msg::preview_failed, shown_name(j.png).c_str(), why.c_str());
    }
    std::FILE* file = fdopen(png.fd(), "wb");
    if (!file) return format(msg::publish_failed, shown_name(j.png).c_str(), std::strerror(errno));
    png.release_fd();
    std::string why = magview::write_png(decoded, file, j.png);
    if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
    if (const cf::failure f = png.sync(); f && why.empty()) why = cf::describe(f);
    return why.empty() ? why : format(msg::preview_failed, shown_name(j.png).c_str(), why.c_str());
}

// The staged MAG file (and preview) renamed into place together: the
// preview is swapped with the file it replaces, the MAG file renamed, and
// should that fail the preview is swapped back. A MAG file whose preview
// could not be made goes alone, and an earlier preview, which would show
// another picture, is set aside first and removed once it is in place.
// Only the renames wait for a stop signal, so that what was published is
// reported. False when nothing was: `error` says why, or is empty after a
// stop signal.
[[nodiscard]] bool publish(const job& j, const settings& s, bool with_preview, cf::staged_file& mag,
                           cf::staged_file& png, std::string& error) {
    stop::publishing guard;
    if (stop::requested()) return false;
    const bool alone = s.preview && !with_preview;
    cf::failure f = with_preview ? png.swap_in() : alone ? png.set_aside(j.png) : cf::failure{};
    if (f) {
        error = format(msg::publish_failed, shown_name(j.png).c_str(), cf::describe(f).c_str());
        return false;
    }
    if ((f = mag.commit())) {
        const bool apart = with_preview && png.swap_back();
        const bool lost = alone && png.put_back();
        if (apart || lost) guard.keep();
        error = format(apart ? msg::published_apart : lost ? msg::earlier_preview_lost : msg::publish_failed,
                       shown_name(j.mag).c_str(), cf::describe(f).c_str(), shown_name(j.png).c_str());
        return false;
    }
    guard.keep();
    return true;
}

// The MAG file and its preview published together: both are written under
// temporary names beside their places, each through to the disk, and
// renamed only once both are complete, so a failure leaves every earlier
// output as it was.
outcome deliver(const job& j, const settings& s, const private_folder& dir, const attempt& made, outcome o) {
    // The size tulve tells (the MAG header's is rounded up to whole bytes
    // of pixels), or when it tells none, the header's. A file written here
    // is not read back for it: a large one would take its size in memory.
    int shown_width = made.width, shown_height = made.height;
    if (shown_width == 0) tulve_console::picture_size(o.tulve_console, shown_width, shown_height);
    auto width = static_cast<unsigned>(shown_width), height = static_cast<unsigned>(shown_height);
    magview::picture decoded;
    std::string no_preview;  // why the preview could not be made
    if (s.preview || width == 0 || height == 0) {
        const std::string bad = decode_mag(dir / private_mag, s, decoded);
        if (!bad.empty() && (width == 0 || height == 0)) return failure(j, bad);
        if (!bad.empty()) no_preview = format(msg::preview_failed, shown_name(j.png).c_str(), bad.c_str());
        if (width == 0 || height == 0) width = decoded.width, height = decoded.height;
    }
    struct stat st {};
    if (stat((dir / private_mag).c_str(), &st) != 0)
        return failure(j, format(msg::mag_unreadable, std::strerror(errno)));
    const auto size = static_cast<unsigned long long>(st.st_size);
    cf::staged_file mag, png;
    // A place the preview cannot take fails both; a preview that cannot be
    // made leaves the MAG file to go alone.
    if (s.preview && no_preview.empty()) {
        if (const cf::failure f = png.create(j.png))
            return failure(j, format(msg::publish_failed, shown_name(j.png).c_str(), cf::describe(f).c_str()));
        no_preview = stage_preview(j, s, decoded, png);
        if (!no_preview.empty()) png.discard();
    }
    const bool with_preview = s.preview && no_preview.empty();
    cf::failure f = mag.create(j.mag);
    if (!f) f = mag.take(dir / private_mag);
    if (!f) f = mag.sync();
    if (f) return failure(j, format(msg::publish_failed, shown_name(j.mag).c_str(), cf::describe(f).c_str()));
    if (std::string bad; !publish(j, s, with_preview, mag, png, bad))
        return failure(j, bad.empty() ? msg::not_published : bad);
    if (with_preview) {
        o.line = format(msg::converted_preview, shown_name(j.input).c_str(), shown_name(j.mag).c_str(),
                        shown_name(j.png).c_str(), width, height, size);
    } else {
        o.line = format(msg::converted, shown_name(j.input).c_str(), shown_name(j.mag).c_str(), width, height, size);
    }
    if (!made.note.empty()) o.line = format(msg::with_note, o.line.c_str(), made.note.c_str());
    if (s.preview && !with_preview) {
        o.line = format(msg::without_preview, o.line.c_str(), no_preview.c_str());
        // The earlier preview, set aside, is removed now that the MAG file is in place.
        if (!png.temporary().empty()) o.line = format(msg::with_note, o.line.c_str(), msg::earlier_preview_removed);
        png.discard();
        o.preview_missing = true;
    }
    o.converted = true;
    return o;
}

// What every use of an input checks first: the reason it is refused
// before its conversion, or empty.
// `fd` gets the input, opened once and used for all that follows.
std::string refusal(const job& j, const context& ctx, cf::unique_fd& fd) {
    if (!j.error.empty()) return j.error;
    // A FIFO, a device or a folder is refused at once, never waited for or
    // read forever.
    struct stat st {};
    if (const cf::failure f = cf::open_regular(j.input, fd, st)) {
        // A folder: the user meant the pictures in it.
        if (f.step == cf::failure::not_regular && S_ISDIR(st.st_mode)) {
            const std::string inside = (fs::path(j.input) / "*").string();
            return format(msg::folder_hint, cf::describe(f).c_str(), inside.c_str());
        }
        return cf::describe(f);
    }
    if (ctx.scratch.empty()) return format(msg::no_private, ctx.scratch_base.c_str(), ctx.scratch_error.c_str());
    return {};
}

// The private folder of a job with its links; the reason when there is none.
std::string enter(const private_folder& dir, const job& j, int input, const std::string& source, const settings& s,
                  const context& ctx) {
    if (!dir.error().empty()) return format(msg::no_private, ctx.scratch_base.c_str(), dir.error().c_str());
    return link_files(dir, j, input, source, s, ctx);
}

// Why an input is no picture to convert, or empty: a MAG file (by its
// first bytes, whatever its name), or a preview, named NAME.mag.png. A
// second run over a folder meets the outputs of the first among its inputs.
std::string skip_reason(const std::string& input) {
    if (cf::is_preview_name(input)) return msg::skip_preview;
    cf::unique_fd fd;
    struct stat st {};
    if (cf::open_regular(input, fd, st)) return {};
    uint8_t head[magview::signature_size];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = cf::read_some(fd.get(), head + got, sizeof head - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return magview::is_mag(head, got) ? msg::skip_mag : std::string();
}

}  // namespace

outcome convert(const job& j, const settings& s, const context& ctx) {
    cf::unique_fd input;
    if (const std::string bad = refusal(j, ctx, input); !bad.empty()) return failure(j, bad);
    private_folder dir(ctx.scratch);
    const std::string ext = extension(j.input);
    const std::string source = source_name(ext);
    if (const std::string bad = enter(dir, j, input.get(), source, s, ctx); !bad.empty()) return failure(j, bad);

    outcome o;
    const attempt a = make_mag(j, s, ctx, dir, ext, source, o.tulve_console);
    if (!a.ok) return failure(j, a.error);
    return deliver(j, s, dir, a, std::move(o));
}

bool load_pixels(const job& j, const settings& s, const context& ctx, sized_picture& out) {
    cf::unique_fd input;
    if (!refusal(j, ctx, input).empty()) return false;
    private_folder dir(ctx.scratch);
    const std::string ext = extension(j.input);
    const std::string source = source_name(ext);
    if (!enter(dir, j, input.get(), source, s, ctx).empty()) return false;
    const picture_result pic =
        write_picture_bitmap(dir / source, page_of(ext, s), s, dir / private_bitmap, &out.rgb, true);
    out.width = pic.rows_width, out.height = pic.rows_height;
    return pic.error.empty();
}

std::vector<job> plan(const settings& s) {
    std::vector<std::string> skips;
    for (const std::string& in : s.inputs) skips.push_back(skip_reason(in));
    // What a run wrote before (MAG files, previews) is no input it keeps
    // from being written again.
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (std::size_t i = 0; i < s.inputs.size(); ++i) {
        struct stat st {};
        if (skips[i].empty() && stat(s.inputs[i].c_str(), &st) == 0) inputs.insert({st.st_dev, st.st_ino});
    }
    auto is_input = [&](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && inputs.count({st.st_dev, st.st_ino}) > 0;
    };
    cf::output_claims written;
    dos_names short_names;
    std::vector<job> jobs;
    for (std::size_t i = 0; i < s.inputs.size(); ++i) {
        const std::string& in = s.inputs[i];
        if (!skips[i].empty()) {
            jobs.push_back({in, {}, {}, {}, skips[i]});
            continue;
        }
        // The preview is NAME.mag.png, so that a PNG input keeps its name.
        std::string mag = cf::output_name(in, s.out_dir, ".mag");
        if (s.dos_names) mag = short_names.name_for(mag);
        job j{in, mag, cf::preview_name(mag), {}, {}};
        std::vector<std::string> outputs{j.mag};
        if (s.preview) outputs.push_back(j.png);
        for (const std::string& out : outputs) {
            if (!j.error.empty()) break;
            if (const std::string* earlier = written.claimed_by(out))
                j.error = format(msg::same_output, out.c_str(), earlier->c_str());
            else if (is_input(out))
                j.error = format(msg::output_is_input, out.c_str());
        }
        if (j.error.empty())
            for (const std::string& out : outputs) written.claim(out, in);
        jobs.push_back(std::move(j));
    }
    return jobs;
}

}  // namespace anytomag
