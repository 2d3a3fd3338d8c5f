// A decoded MAG picture as a paletted PNG, encoded by libspng one row at a
// time (so memory beyond the picture is one packed row), written under a
// temporary name beside the destination and renamed into place
// (safe_files::staged_file).
#include "magview_png.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <spng.h>

#include "cp932.h"
#include "files.h"
#include "messages.h"

namespace magview {
namespace {

constexpr char comment_keyword[] = "Comment";
constexpr char machine_keyword[] = "Source";  // PNG: the device that made the image
constexpr char user_keyword[] = "Author";

std::string system_error(const char* templ, const std::string& path, int err = errno) {
    return text::say(templ, {path, std::strerror(err)});
}

// Text for a PNG chunk: control characters other than line feed, which PNG
// text may not hold, become \xNN like the bytes that are not code page 932.
std::string chunk_text(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\n') || u == 0x7F)
            out += escaped_byte(u);
        else
            out += c;
    }
    return out;
}

// tEXt holds Latin-1; code page 932 shares only ASCII with it.
bool is_ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string trim_spaces(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The three text chunks. Machine code and user name are tEXt when they are
// ASCII, iTXt (UTF-8) otherwise; empty fields are left out.
struct text_chunks {
    std::vector<std::string> texts;
    std::vector<spng_text> chunks;

    void add(const char* keyword, const std::string& stored, bool always_international) {
        const std::string utf8 = chunk_text(cp932_to_utf8(stored));
        if (utf8.empty()) return;
        const bool plain = !always_international && is_ascii(utf8);
        texts.push_back(utf8);
        spng_text t{};
        std::snprintf(t.keyword, sizeof t.keyword, "%s", keyword);
        t.type = plain ? SPNG_TEXT : SPNG_ITXT;
        chunks.push_back(t);
    }

    // Pointers into `texts`, once it no longer grows.
    void link() {
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            chunks[i].text = &texts[i][0];
            chunks[i].length = texts[i].size();
            chunks[i].language_tag = const_cast<char*>("");
            chunks[i].translated_keyword = const_cast<char*>("");
        }
    }
};

// One packed PNG row of picture line y: two pixels a byte at 16 colours
// (left in the high nibble), one at 256.
void pack_row(const picture& pic, uint32_t y, std::vector<uint8_t>& row) {
    const uint8_t* src = &pic.pixels[std::size_t{y} * pic.width];
    if (pic.colors == 256) {
        std::memcpy(row.data(), src, pic.width);
        return;
    }
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < pic.width; ++x)
        row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | (src[x] & 15) << (x & 1 ? 0 : 4));
}

struct ctx_free {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

std::string spng_failure(const char* step, int err) {
    return text::say(text::encoder_failed, {step, spng_strerror(err)});
}

// Encodes the whole picture into an open file.
std::string encode(const picture& pic, std::FILE* file, const png_options& opt) {
    std::unique_ptr<spng_ctx, ctx_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return text::encoder_memory;
    spng_ctx* c = ctx.get();
    const uint32_t repeat = opt.aspect && pic.lines200 ? 2 : 1;

    spng_ihdr ihdr{};
    ihdr.width = pic.width;
    ihdr.height = pic.height * repeat;
    ihdr.bit_depth = pic.colors == 256 ? 8 : 4;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    plte.n_entries = static_cast<uint32_t>(pic.palette.size());
    for (std::size_t j = 0; j < pic.palette.size(); ++j) {
        plte.entries[j].red = pic.palette[j][0];
        plte.entries[j].green = pic.palette[j][1];
        plte.entries[j].blue = pic.palette[j][2];
        plte.entries[j].alpha = 255;
    }
    text_chunks text;
    text.add(comment_keyword, pic.comment, true);
    text.add(machine_keyword, trim_spaces(pic.machine), false);
    text.add(user_keyword, trim_spaces(pic.user), false);
    text.link();

    int err = spng_set_png_file(c, file);
    if (!err) err = spng_set_ihdr(c, &ihdr);
    if (!err) err = spng_set_plte(c, &plte);
    if (!err && !text.chunks.empty())
        err = spng_set_text(c, text.chunks.data(), static_cast<uint32_t>(text.chunks.size()));
    // Paletted pictures compress best unfiltered.
    if (!err) err = spng_set_option(c, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    if (err) return spng_failure(text::step_setup, err);
    err = spng_encode_image(c, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (err) return spng_failure(text::step_start, err);

    std::vector<uint8_t> row(pic.colors == 256 ? pic.width : (pic.width + 1) / 2);
    for (uint32_t y = 0; y < pic.height; ++y) {
        pack_row(pic, y, row);
        for (uint32_t k = 0; k < repeat; ++k) {
            err = spng_encode_row(c, row.data(), row.size());
            if (err && err != SPNG_EOI) return spng_failure(text::step_row, err);
        }
    }
    return err == SPNG_EOI ? "" : spng_failure(text::step_finish, err);
}

}  // namespace

std::string write_png(const picture& pic, std::FILE* file, const std::string& path, const png_options& opt) {
    std::string why = encode(pic, file, opt);
    if (std::ferror(file)) why = system_error(text::cannot_write, path);  // the reason behind the encoder's
    if (std::fflush(file) != 0 && why.empty()) why = system_error(text::cannot_write, path);
    return why;
}

std::string write_png(const picture& pic, const std::string& path, const png_options& opt) {
    safe_files::staged_file out;
    if (const safe_files::failure f = out.create(path))
        return system_error(text::cannot_create, path, f.error);
    std::FILE* file = fdopen(out.fd(), "wb");
    if (!file) return system_error(text::cannot_write, out.temporary());
    out.release_fd();
    std::string why = write_png(pic, file, path, opt);
    if (std::fclose(file) != 0 && why.empty()) why = system_error(text::cannot_write, path);
    if (why.empty())
        if (const safe_files::failure f = out.commit()) why = system_error(text::cannot_rename, path, f.error);
    return why;
}

}  // namespace magview
