/*
 * Turns the settings into requests to the autopalette library and carries its answers to tulve or
 * to the 256-colour writer. With a shared palette, choose_shared has to run first; its result, or
 * its error, is then passed to each picture's call, which returns that error before doing any
 * work. Errors travel as texts, an empty one meaning success.
 */
#include "palette.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "autopalette.h"
#include "bitmap_writer.h"
#include "files.h"
#include "messages.h"
#include "text.h"

namespace anytomag {

namespace {

namespace cf = safe_files;

autopalette::request request_of(const settings& s) {
    autopalette::request r;
    r.colors = s.colors;
    r.adaptive = s.auto_palette;
    // A dither mode other than these three leaves `asked` at the library's default.
    if (s.dither_mode == settings::dither::fs) r.asked = autopalette::dither::fs;
    if (s.dither_mode == settings::dither::tulve) r.asked = autopalette::dither::tulve;
    if (s.dither_mode == settings::dither::eye) r.asked = autopalette::dither::eye;
    return r;
}

autopalette::options chooser_options(const settings& s) {
    autopalette::options o = autopalette::options_for(request_of(s));
    o.threads = static_cast<int>(s.picture_threads);
    return o;
}

autopalette::picture view(const sized_picture& p) { return {p.rgb.data(), p.width, p.height}; }

}  // namespace

std::string write_file(const std::string& path, const void* data, std::size_t size) {
    // O_EXCL makes an existing path an error instead of overwriting it, so each name can be
    // written once per folder.
    cf::unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return std::strerror(errno);
    if (!cf::write_all(fd.get(), data, size)) return std::strerror(errno);
    // Closed by hand because a delayed write error may only show up here; the destructor could not
    // report it.
    if (const int err = fd.close()) return std::strerror(err);
    return {};
}

shared_palette choose_shared(const settings& s, std::size_t count, const picture_loader& load) {
    // Each picture added and freed at once: memory stays that of one
    // picture, whatever the number of inputs.
    autopalette::shared_chooser chooser(chooser_options(s));
    for (std::size_t i = 0; i < count; ++i) {
        sized_picture p;
        // A picture that fails to load is skipped, so the palette is chosen from the remaining
        // ones.
        if (load(i, p)) chooser.add(view(p));
    }
    shared_palette shared;
    shared.colours = chooser.choose(shared.error);
    return shared;
}

bool chooses_palette(const settings& s) {
    // 256 colours count whatever the dither or palette switches say, since indexed_256 needs the
    // pixels in any case.
    return s.colors == autopalette::colors_256 || autopalette::chooses_colours(request_of(s));
}

std::string indexed_256(const settings& s, const sized_picture& pic, const shared_palette& shared,
                        autopalette::indexed_picture& out) {
    if (s.shared_palette) {
        if (!shared.error.empty()) return format(msg::palette_failed, shared.error.c_str());
        out = autopalette::prepare_256_with(view(pic), shared.colours);
    } else {
        out = autopalette::prepare_256(view(pic));
    }
    return out.error.empty() ? std::string() : format(msg::palette_failed, out.error.c_str());
}

// Holds one line of pixels at a time besides the indices: for 3000 x 2000, 9,000 bytes of RGB
// instead of 18,000,000. `sample` serves only to choose colours and goes unused with a shared
// palette.
std::string indexed_256_lines(const settings& s, const sized_picture& sample, const shared_palette& shared,
                              const std::string& bitmap, int width, int height, autopalette::indexed_picture& out) {
    std::string why;
    if (s.shared_palette) {
        if (!shared.error.empty()) return format(msg::palette_failed, shared.error.c_str());
        out.palette = shared.colours;
    } else {
        out.palette = autopalette::choose_256(view(sample), why);
    }
    if (!why.empty()) return format(msg::palette_failed, why.c_str());
    cf::unique_fd fd(open(bitmap.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return format(msg::bitmap_read, std::strerror(errno));
    const bitmap_writer::layout file{width, height, 24};
    const auto w = static_cast<std::size_t>(width);
    // `row` takes a whole line of the file with its padding, `rgb` the pixels alone: at width 5,
    // 16 bytes against 15.
    std::vector<uint8_t> row(file.stride()), rgb(3 * w);
    out.indices.assign(w * static_cast<std::size_t>(height), 0);
    autopalette::diffusion_256 d(out.palette, width);
    // Lines go in from the top down, as the diffusion carries its error onward; row_offset finds
    // each one in the bottom-up file.
    for (int y = 0; y < height; ++y) {
        const ssize_t got = pread(fd.get(), row.data(), row.size(), static_cast<off_t>(file.row_offset(y)));
        // A short read, as from a truncated file, sets no errno, so EIO stands in for it.
        if (got != static_cast<ssize_t>(row.size()))
            return format(msg::bitmap_read, std::strerror(got < 0 ? errno : EIO));
        // The file's rows are B G R.
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 3; ++c) rgb[3 * x + c] = row[3 * x + 2 - c];
        d.line(rgb.data(), out.indices.data() + w * static_cast<std::size_t>(y));
    }
    return {};
}

std::string hand_palette(const settings& s, const sized_picture& pic, const std::string& folder,
                         const char* palette_file, const char* indexed, const shared_palette& shared,
                         settings& run, std::string& bitmap) {
    const autopalette::options o = chooser_options(s);
    autopalette::tulve_input in;
    if (s.shared_palette) {
        if (!shared.error.empty()) return format(msg::palette_failed, shared.error.c_str());
        in = autopalette::prepare_with(view(pic), o, shared.colours);
    } else {
        in = autopalette::prepare(view(pic), o);
    }
    if (!in.error.empty()) return format(msg::palette_failed, in.error.c_str());
    // Either output may be empty; `run.palette` or `bitmap` then keeps the caller's value.
    if (!in.palette_file.empty()) {
        const std::string path = folder + "/" + palette_file;
        if (const std::string bad = write_file(path, in.palette_file.data(), in.palette_file.size()); !bad.empty())
            return format(msg::bitmap_write, bad.c_str());
        run.palette = path;
    }
    if (!in.bitmap.empty()) {
        if (const std::string bad = write_file(folder + "/" + indexed, in.bitmap.data(), in.bitmap.size());
            !bad.empty())
            return format(msg::bitmap_write, bad.c_str());
        // The bare name, without `folder`, whereas `run.palette` gets the full path.
        bitmap = indexed;
    }
    return {};
}

}  // namespace anytomag
