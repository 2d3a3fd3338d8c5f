#include "picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <vips/vips8>
// After vips8, which it needs; not part of vips8 itself.
#include <vips/vector.h>

#include "bitmap_writer.h"
#include "messages.h"
#include "text.h"

namespace anytomag {

namespace {

using vips::VImage;

[[nodiscard]] bool write_all(int fd, const uint8_t* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n, size -= static_cast<std::size_t>(n), at += n;
    }
    return true;
}

// The picture comes top line first, in strips; each line goes to its place
// in the bottom-up file as it comes.
struct sink {
    int fd;
    bitmap_writer::layout file;
    std::vector<uint8_t> row;
    std::vector<uint8_t>* pixels;  // or null
    int step = 1;                  // every step-th pixel of every step-th line goes to `pixels`
    int error = 0;
};

// Lines of `area`, prepared in `region` (3 bytes a pixel, red first), as
// bitmap lines (blue first).
[[nodiscard]] bool write_strip(const vips::VRegion& region, const VipsRect& area, sink& s) {
    for (int y = area.top; y < area.top + area.height; ++y) {
        const VipsPel* p = region.addr(area.left, y);
        if (s.pixels && s.step == 1)
            std::copy_n(p, 3 * static_cast<std::size_t>(s.file.width),
                        s.pixels->data() + 3 * static_cast<std::size_t>(s.file.width) * static_cast<std::size_t>(y));
        if (s.pixels && s.step > 1 && y % s.step == 0)
            for (int x = 0; x < s.file.width; x += s.step)
                s.pixels->insert(s.pixels->end(), p + 3 * x, p + 3 * x + 3);
        bitmap_writer::row24(p, s.file.width, 3, s.row.data());
        if (!write_all(s.fd, s.row.data(), s.row.size(), static_cast<off_t>(s.file.row_offset(y)))) {
            s.error = errno ? errno : EIO;
            return false;
        }
    }
    return true;
}

// The picture pulled from libvips strip by strip, top line first, in the
// conversion's own thread. A conversion is one thread's work; libvips' own
// sinks would hand every strip between three threads, which costs more than
// it gains when many conversions run at once. Throws vips::VError when the
// picture cannot be computed.
[[nodiscard]] bool pull_strips(const VImage& im, sink& out) {
    constexpr int strip_lines = 64;
    const vips::VRegion region = vips::VRegion::new_from_image(im);
    for (int top = 0; top < out.file.height; top += strip_lines) {
        const VipsRect area{0, top, out.file.width, std::min(strip_lines, out.file.height - top)};
        region.prepare(&area);
        if (!write_strip(region, area, out)) return false;
    }
    return true;
}

std::vector<double> as_vector(const colour& c) { return {double(c[0]), double(c[1]), double(c[2])}; }

VipsKernel vips_kernel(kernel k) {
    switch (k) {
    case kernel::nearest: return VIPS_KERNEL_NEAREST;
    case kernel::linear: return VIPS_KERNEL_LINEAR;
    case kernel::cubic: return VIPS_KERNEL_CUBIC;
    case kernel::lanczos3: break;
    }
    return VIPS_KERNEL_LANCZOS3;
}

int orientation(const VImage& im) {
    return im.get_typeof(VIPS_META_ORIENTATION) ? im.get_int(VIPS_META_ORIENTATION) : 1;
}

// How damaged a file may be: with --accept-damaged whatever libvips makes of
// it, otherwise a file cut short or with a decoding error fails.
VipsFailOn fail_on(const settings& s) { return s.accept_damaged ? VIPS_FAIL_ON_NONE : VIPS_FAIL_ON_ERROR; }

// The options of every load: access pattern, page, damage allowed.
vips::VOption* load_options(const settings& s, int page, VipsAccess access) {
    vips::VOption* o = VImage::option()->set("access", access)->set("fail_on", fail_on(s));
    if (page > 0) o->set("page", page);
    return o;
}

// Opens the file for a read top to bottom; turning it upright by its
// orientation needs the whole picture, so then it is opened for random access.
VImage open_upright(const std::string& path, int page, const settings& s) {
    VImage im = VImage::new_from_file(path.c_str(), load_options(s, page, VIPS_ACCESS_SEQUENTIAL));
    if (orientation(im) > 1)
        im = VImage::new_from_file(path.c_str(), load_options(s, page, VIPS_ACCESS_RANDOM)).autorot();
    return im;
}

// 8-bit sRGB, three bands, transparency flattened onto the background. A
// picture with a colour profile is turned into sRGB through it, here or,
// on the thumbnail's path, by the thumbnail (export_profile), so that every
// geometry gives the same colours.
VImage as_srgb(VImage im, const colour& background, bool import_profile) {
    if (import_profile && im.get_typeof(VIPS_META_ICC_NAME)) {
        try {
            im = im.icc_transform("srgb", VImage::option()->set("embedded", true));
        } catch (const vips::VError&) {
            // A broken profile: the plain conversion below still gives sRGB.
            vips_error_clear();
        }
    }
    im = im.colourspace(VIPS_INTERPRETATION_sRGB);
    if (im.has_alpha()) im = im.flatten(VImage::option()->set("background", as_vector(background)));
    if (im.bands() > 3) im = im.extract_band(0, VImage::option()->set("n", 3));
    return im.cast(VIPS_FORMAT_UCHAR);
}

// Whether the picture's colour profile fits its colours: a grey profile
// on an RGB picture, say, would turn it grey. Browsers ignore such a
// profile, and so does the conversion, saying so in `note`. A picture with
// no profile has none to apply.
bool applies_profile(const VImage& header, std::string& note) {
    if (!header.get_typeof(VIPS_META_ICC_NAME)) return false;
    std::size_t size = 0;
    const auto* icc = static_cast<const char*>(header.get_blob(VIPS_META_ICC_NAME, &size));
    // The profile's colour space, bytes 16 to 19 of its header; one too
    // short to say goes to the transform, which deals with a broken one.
    if (size < 20) return true;
    const std::string space(icc + 16, 4);
    const VipsInterpretation in = header.interpretation();
    const bool cmyk = in == VIPS_INTERPRETATION_CMYK;
    const bool grey = in == VIPS_INTERPRETATION_B_W || in == VIPS_INTERPRETATION_GREY16 || header.bands() <= 2;
    const bool fits = space == "GRAY" ? grey : space == "RGB " ? !grey && !cmyk : space == "CMYK" ? cmyk : true;
    if (!fits) note = format(msg::profile_ignored, space.substr(0, space.find_last_not_of(' ') + 1).c_str());
    return fits;
}

// How far a JPEG is shrunk while it is decoded: 1, 2, 4 or 8. It decodes
// at such a fraction for little more than the work of the smaller picture.
// libvips' thumbnail keeps a factor of two for its final lanczos3 step, which
// means a whole decode for 1920 x 1080 to 640 x 400; a factor of 1.5 looks
// the same once reduced to 16 colours and takes a third less time.
int jpeg_shrink(const std::string& path, int width, int height, const screen_fit::placement& p) {
    const char* loader = vips_foreign_find_load(path.c_str());
    if (!loader || std::strcmp(loader, "VipsForeignLoadJpegFile") != 0) return 1;
    const double shrink = std::min(double(width) / p.scaled_width, double(height) / p.scaled_height);
    for (int n : {8, 4, 2})
        if (shrink / n >= 1.5) return n;
    return 1;
}

// libvips' thumbnail does the lanczos3 scaling best: it shrinks while it
// decodes where the format allows and turns the picture upright. It is
// asked for exactly the placement's size.
VImage thumbnail(const std::string& path, int page, bool profile, int width, int height,
                 const screen_fit::placement& p, const settings& s) {
    vips::VOption* o = VImage::option()->set("height", p.scaled_height)->set("size", VIPS_SIZE_FORCE);
    // The thumbnail applies a picture's profile only when asked for an
    // export profile; a picture without one is sRGB already.
    if (profile) o->set("export_profile", "srgb");
    if (const int shrink = jpeg_shrink(path, width, height, p); shrink > 1) {
        const VImage in = VImage::new_from_file(
            path.c_str(), load_options(s, 0, VIPS_ACCESS_SEQUENTIAL)->set("shrink", shrink));
        return as_srgb(in.thumbnail_image(p.scaled_width, o), s.background, false);
    }
    o->set("fail_on", fail_on(s));
    const std::string name = page > 0 ? path + "[page=" + std::to_string(page) + "]" : path;
    return as_srgb(VImage::thumbnail(name.c_str(), p.scaled_width, o), s.background, false);
}

// The other kernels: the upright picture scaled to the placement's size.
VImage resized(const VImage& upright, const screen_fit::placement& p, kernel k) {
    const double h = double(p.scaled_width) / upright.width(), v = double(p.scaled_height) / upright.height();
    return upright.resize(h, VImage::option()->set("vscale", v)->set("kernel", vips_kernel(k)));
}

// Whether the upright picture reads as pixel art (screen_fit::pixel_art).
// A measured picture is kept in memory, since a file opened for a read top
// to bottom cannot be read twice.
bool looks_like_pixel_art(VImage& upright) {
    if (uint64_t(upright.width()) * uint64_t(upright.height()) > screen_fit::pixel_art_measured) return false;
    upright = upright.copy_memory();
    std::size_t size = 0;
    void* data = upright.write_to_memory(&size);
    const bool art = size == 3 * std::size_t(upright.width()) * std::size_t(upright.height()) &&
                     screen_fit::pixel_art(static_cast<const uint8_t*>(data), upright.width(), upright.height());
    g_free(data);
    return art;
}

// The picture as tulve is to get it: scaled as the geometry rule places it
// (screen_fit), then padded with the background or cut, centred. Without
// --kernel an enlargement of pixel art is sharp (nearest), and `note` says
// how it was enlarged.
VImage prepared(const std::string& path, int page, const VImage& header, const settings& s, std::string& note) {
    // The rule takes the picture as it stands: a quarter turn swaps width
    // and height.
    const bool turned = orientation(header) >= 5;
    const int width = turned ? header.height() : header.width(), height = turned ? header.width() : header.height();
    const screen_fit::placement p =
        s.geo.monitor ? screen_fit::place_on_monitor(s.geo.mode, s.geo.width, s.geo.height, width, height)
                      : screen_fit::place(s.geo.mode, s.geo.width, s.geo.height, width, height);
    kernel k = s.resample;
    const bool profile = applies_profile(header, note);
    VImage upright;
    if (!p.scaled || k != kernel::lanczos3 || (p.enlarged && !s.kernel_given))
        upright = as_srgb(open_upright(path, page, s), s.background, profile);
    if (p.enlarged && !s.kernel_given) {
        const bool art = looks_like_pixel_art(upright);
        k = art ? kernel::nearest : kernel::lanczos3;
        const char* enlarged = art ? msg::enlarged_sharp : msg::enlarged_smooth;
        note = note.empty() ? enlarged : format(msg::with_note, enlarged, note.c_str());
    }
    VImage im;
    if (!p.scaled) im = upright;
    else if (k == kernel::lanczos3) im = thumbnail(path, page, profile, width, height, p, s);
    else im = resized(upright, p, k);
    if (im.width() == p.width && im.height() == p.height && p.x == 0 && p.y == 0) return im;
    return im.embed(p.x, p.y, p.width, p.height,
                    VImage::option()
                        ->set("extend", VIPS_EXTEND_BACKGROUND)
                        ->set("background", as_vector(s.background)));
}

// libvips' reason: its first line, which names the loader and what it
// found.
std::string vips_reason(const char* text) {
    std::string s = text ? text : "";
    s = s.substr(0, s.find('\n'));
    return s.empty() ? "libvips cannot decode it" : s;
}

}  // namespace

bool start_vips(const char* argv0) {
    if (VIPS_INIT(argv0)) return false;
    // Parallel conversions come from running many at once; one thread each
    // keeps them from competing, and a batch never repeats an operation.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    // libvips' vector paths run code compiled at run time by liborc, whose
    // freeing of that code is not safe from several threads at once
    // (liborc 0.4.33 crashed in orc_code_free about once in 300 batches of
    // -j 15). Conversions run side by side, so the plain C paths are used,
    // for -j 1 too, so that every -j gives the same MAG files.
    vips_vector_set_enabled(FALSE);
    // Its warnings (a damaged file read as far as it goes) would break the
    // one line per input; what fails comes back as the reason.
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                      nullptr);
    return true;
}

picture_result write_picture_bitmap(const std::string& source, int page, const settings& s,
                                    const std::string& bitmap, std::vector<uint8_t>* rows, bool may_sample) {
    picture_result result;
    // Every input reports its own reason, not one left from an earlier one.
    vips_error_clear();
    VImage im;
    try {
        // The header alone: a picture larger than allowed is refused before
        // any of it is decoded.
        const VImage header =
            VImage::new_from_file(source.c_str(), load_options(s, page, VIPS_ACCESS_SEQUENTIAL));
        const uint64_t pixels = uint64_t(header.width()) * uint64_t(header.height());
        if (pixels > s.max_pixels) {
            result.error = format(msg::too_many_pixels, header.width(), header.height(),
                                  static_cast<unsigned long long>(s.max_pixels));
            return result;
        }
        im = prepared(source, page, header, s, result.note);
    } catch (const vips::VError& e) {
        result.error = format(msg::load_failed, vips_reason(e.what()).c_str());
        return result;
    }
    result.width = im.width(), result.height = im.height();
    if (result.width > max_width || result.height > max_height) {
        result.error = format(msg::too_large, result.width, result.height, max_width, max_height);
        return result;
    }
    const int fd = open(bitmap.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.error = format(msg::bitmap_write, std::strerror(errno));
        return result;
    }
    const bitmap_writer::layout file{result.width, result.height, 24};
    const std::vector<uint8_t> head = bitmap_writer::headers(file);
    sink out{fd, file, std::vector<uint8_t>(file.stride(), 0), rows};
    result.rows_width = result.width, result.rows_height = result.height;
    const uint64_t pixels = uint64_t(result.width) * uint64_t(result.height);
    if (rows && may_sample && pixels > sample_above) {
        // The smallest step that brings the picture to sample_above pixels.
        while (pixels / (uint64_t(out.step) * uint64_t(out.step)) > sample_above) ++out.step;
        result.rows_width = (result.width + out.step - 1) / out.step;
        result.rows_height = (result.height + out.step - 1) / out.step;
        rows->clear();
        rows->reserve(3 * static_cast<std::size_t>(result.rows_width) * static_cast<std::size_t>(result.rows_height));
    } else if (rows) {
        rows->assign(3 * static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height), 0);
    }
    errno = 0;
    bool ok = write_all(fd, head.data(), head.size(), 0);
    if (!ok) out.error = errno ? errno : EIO;
    try {
        if (ok) ok = pull_strips(im, out);
    } catch (const vips::VError& e) {
        ok = false;
        result.error = format(msg::load_failed, vips_reason(e.what()).c_str());
    }
    if (close(fd) != 0 && ok) ok = false, out.error = errno;
    if (!ok && result.error.empty())
        result.error = format(msg::bitmap_write, std::strerror(out.error ? out.error : EIO));
    return result;
}

}  // namespace anytomag
