// The choice: candidate palettes, each reduced the way tulve will be made to
// reduce it (tulve's error diffusion, or libimagequant's dithering) and
// scored against the source; the best one wins, ties to the earlier
// candidate.
#include <algorithm>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "internal.h"
#include "magview.h"
#include "messages.h"

namespace autopalette {

namespace detail {

bool good_at_first_look(const score& s) { return s.delta_e < fs_good_delta_e && s.ssim >= fs_good_ssim; }

// libimagequant's loops run in the calling thread alone: its results then
// depend on nothing but the pixels (conversions run side by side as
// processes, and the page has one thread).
void one_thread_for_libimagequant() {
#ifdef _OPENMP
    omp_set_num_threads(1);
#endif
}

namespace {

// tulve's built-in palettes: bit 0 of the index is blue, bit 1 green, bit 2
// red; 16 colours at 128 and 255 with the greys 128 and 192, 8 colours at 0
// and 255.
constexpr uint8_t fixed16[16][3] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},
    {128, 0, 0},     {128, 0, 128},   {128, 128, 0},   {128, 128, 128},
    {192, 192, 192}, {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

}  // namespace

palette fixed_palette(int colors) {
    palette p;
    for (int i = 0; i < colors; ++i) {
        if (colors == 16) {
            const auto* c = fixed16[i];
            p.push_back({c[0], c[1], c[2]});
        } else {
            const auto on = [i](int bit) { return static_cast<uint8_t>(i & bit ? 255 : 0); };
            p.push_back({on(4), on(2), on(1)});
        }
    }
    return p;
}

palette on_grid(palette p) {
    for (colour& c : p)
        for (uint8_t& v : c) v = static_cast<uint8_t>((v + 8) / 17 * 17);
    return p;
}

palette padded(palette p, int colors) {
    if (p.empty()) p.push_back({0, 0, 0});
    while (p.size() < static_cast<std::size_t>(colors)) p.push_back(p.front());
    p.resize(static_cast<std::size_t>(colors));
    return p;
}

}  // namespace detail

namespace {

using detail::palette;

constexpr double fixed_delta_e_ratio = 1.03, fixed_ssim_loss = 0.003;

// One way of reducing the picture: tulve's reduction against `reduce`
// (what its palette file or its own table says), shown as `shown`; or
// libimagequant's dithering, whose indices are kept.
struct candidate {
    palette reduce, shown;
    dither used = dither::tulve;
    bool palette_file = true;      // false: tulve's own fixed palette, no /P
    std::vector<uint8_t> indices;  // dither fs
    bool rated = false;
    detail::score quality;
    double merit = 0;
};

std::string check(const picture& p, const options& o) {
    if (o.colors != 16 && o.colors != 8) return text::wrong_count;
    if (!p.rgb || p.width < 1 || p.height < 1) return text::empty_picture;
    return {};
}

bool allows(dither method, dither d) { return method == dither::best || method == d; }

candidate tulve_reduction(const palette& reduce, const palette& shown) {
    candidate c;
    c.reduce = reduce, c.shown = shown;
    return c;
}

candidate fs_reduction(const palette& p, std::vector<uint8_t> indices, bool palette_file = true) {
    candidate c;
    c.reduce = c.shown = p;
    c.used = dither::fs;
    c.indices = std::move(indices);
    c.palette_file = palette_file;
    return c;
}


// A palette for the eye's dither: the distinct colours of `p`, the other
// entries filled with the grid colours around the colours the picture uses
// most (by `index`, into `p`), which its mixtures can reach. A picture of
// few colours off the grid then gets the pairs to mix them from.
palette for_the_eye(const picture& pic, const palette& p, const std::vector<uint8_t>& index, int colors) {
    palette out;
    for (const colour& c : p)
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    if (out.size() >= static_cast<std::size_t>(colors)) return out;
    // Each entry's pixels: their count and mean source colour.
    std::vector<std::array<double, 4>> sums(p.size(), std::array<double, 4>{0, 0, 0, 0});
    const std::size_t n = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);
    for (std::size_t i = 0; i < n; ++i) {
        auto& s = sums[index[i] % p.size()];
        for (std::size_t c = 0; c < 3; ++c) s[c] += pic.rgb[3 * i + c];
        s[3] += 1;
    }
    std::vector<std::size_t> order(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sums[a][3] > sums[b][3]; });
    for (std::size_t i : order) {
        if (sums[i][3] == 0) break;
        int low[3];
        for (std::size_t c = 0; c < 3; ++c)
            low[c] = std::min(14, static_cast<int>(sums[i][c] / sums[i][3]) / 17);
        for (int corner = 0; corner < 8; ++corner) {
            colour g;
            for (std::size_t c = 0; c < 3; ++c) g[c] = static_cast<uint8_t>(17 * (low[c] + (corner >> c & 1)));
            if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
            if (out.size() >= static_cast<std::size_t>(colors)) return out;
        }
    }
    return detail::padded(out, colors);
}

// The eye's dither from libimagequant's on its palette, filled.
candidate eye_reduction(const picture& pic, const palette& liq, const std::vector<uint8_t>& fs_index, int colors, int threads) {
    palette p = for_the_eye(pic, liq, fs_index, colors);
    // libimagequant's indices into the filled palette: its distinct
    // colours come first, in their order.
    std::vector<uint8_t> start(fs_index.size());
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = static_cast<uint8_t>(std::find(p.begin(), p.end(), liq[fs_index[i] % liq.size()]) - p.begin());
    std::vector<uint8_t> index = detail::eye_dither(pic, p, std::move(start), threads, true);
    candidate c = fs_reduction(p, std::move(index));
    c.used = dither::eye;
    return c;
}

tulve_input failed(std::string error) {
    tulve_input in;
    in.error = std::move(error);
    return in;
}

void rate(const picture& pic, const detail::scorer& score, candidate& c) {
    if (c.rated) return;
    const int entries = static_cast<int>(c.reduce.size());
    c.quality = score(c.used == dither::tulve ? detail::diffuse(pic, c.reduce, entries) : c.indices, c.shown);
    c.merit = detail::merit(c.quality);
    c.rated = true;
}

// A candidate as tulve's inputs. Of equal colours tulve takes the first, so
// the bitmap uses that one too.
tulve_input finish(const picture& pic, candidate& c) {
    tulve_input in;
    in.used = c.used;
    uint8_t first[16];
    for (std::size_t j = 0; j < c.reduce.size(); ++j)
        first[j] = static_cast<uint8_t>(std::find(c.reduce.begin(), c.reduce.end(), c.reduce[j]) - c.reduce.begin());
    for (uint8_t& i : c.indices) i = first[i];
    if (c.palette_file) in.palette_file = palette_file_text(c.reduce);
    if (c.used != dither::tulve) in.bitmap = indexed_bitmap(pic.width, pic.height, c.indices, c.reduce);
    in.palette = std::move(c.reduce);
    return in;
}

// The first of the candidates of the least merit, each rated.
std::size_t best_index(const picture& pic, const detail::scorer& score, std::vector<candidate>& candidates) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < candidates.size() && candidates.size() > 1; ++i) {
        rate(pic, score, candidates[i]);
        if (candidates[i].merit < candidates[best].merit) best = i;
    }
    return best;
}

tulve_input best_of(const picture& pic, const detail::scorer& score, std::vector<candidate>& candidates) {
    return finish(pic, candidates[best_index(pic, score, candidates)]);
}

// A choice at least as good as tulve's fixed palette: ΔE00 at most 1.05 ×
// its, SSIM at least its − 0.005, here with a margin for the difference
// between this measure and the full one.
bool as_good(const detail::score& s, const detail::score& fixed) {
    return s.delta_e <= fixed_delta_e_ratio * fixed.delta_e && s.ssim >= fixed.ssim - fixed_ssim_loss;
}

// Pictures of more pixels than a PC-98 screen (640 x 400) and then some
// skip the eye's dither.
constexpr long eye_pixels = 1L << 20;

bool first_look_good(const picture& pic, const candidate& fs) {
    // On a quarter of the samples.
    return detail::good_at_first_look(detail::scorer(pic, 4)(fs.indices, fs.shown));
}

}  // namespace

bool chooses_colours(const request& r) { return r.adaptive || (r.asked && *r.asked != dither::tulve); }

options options_for(const request& r) {
    // A palette of the picture's own with no dither asked: each picture gets
    // the dither that scores better on it.
    options o;
    o.colors = r.colors;
    o.adaptive = r.adaptive;
    o.method = r.asked ? *r.asked : r.adaptive ? dither::best : dither::tulve;
    return o;
}

tulve_input prepare(const picture& pic, const options& o) {
    if (const std::string bad = check(pic, o); !bad.empty()) return failed(bad);
    detail::one_thread_for_libimagequant();
    const palette fixed = detail::fixed_palette(o.colors);
    std::string error;
    std::vector<candidate> candidates;
    if (!o.adaptive) {
        // tulve's own palette; libimagequant's dithering aims at its colours
        // as shown, the bitmap holds tulve's values, which it maps one to one.
        if (allows(o.method, dither::tulve)) candidates.push_back(tulve_reduction(fixed, magview::pc98_colours(fixed)));
        if (allows(o.method, dither::fs)) {
            std::vector<uint8_t> idx = detail::remap_fs(pic, magview::pc98_colours(fixed), error);
            if (!error.empty()) return failed(error);
            candidates.push_back(fs_reduction(fixed, std::move(idx), false));
            candidates.back().shown = magview::pc98_colours(fixed);
        }
        if (allows(o.method, dither::eye)) {
            // From tulve's own diffusion onto the colours as shown.
            palette shown = magview::pc98_colours(fixed);
            std::vector<uint8_t> index = detail::eye_dither(pic, shown, detail::diffuse(pic, shown, o.colors), o.threads, false);
            candidate c = fs_reduction(fixed, std::move(index));
            c.used = dither::eye;
            c.shown = shown;
            candidates.push_back(std::move(c));
        }
        for (candidate& c : candidates) c.palette_file = false;
        if (candidates.size() == 1) return finish(pic, candidates[0]);
        const detail::scorer score(pic);
        return best_of(pic, score, candidates);
    }
    // libimagequant's palette, refined by its dithering, with that
    // dithering or with tulve's; tulve's fixed colours on the grid (as they
    // are shown) and as they are; libimagequant's palette with black and
    // white fixed in it, the ends that a hue-rich picture needs and its
    // palette may miss.
    std::vector<uint8_t> idx;
    const palette liq = detail::padded(detail::quantize_fs(pic, o.colors, idx, error), o.colors);
    if (!error.empty()) return failed(error);
    const palette grid = magview::pc98_colours(fixed);
    if (o.method == dither::eye) {
        candidate c = eye_reduction(pic, liq, idx, o.colors, o.threads);
        return finish(pic, c);
    }
    if (allows(o.method, dither::fs)) candidates.push_back(fs_reduction(liq, std::move(idx)));
    if (o.method == dither::fs) return finish(pic, candidates[0]);
    // Beyond a PC-98 screen the eye's dither is left out, to keep the cost
    // of a large picture down: libimagequant's dithering is taken at once
    // where a first look finds it good.
    const bool large = static_cast<long>(pic.width) * pic.height > eye_pixels;
    if (o.method == dither::best && large && first_look_good(pic, candidates[0])) return finish(pic, candidates[0]);
    const detail::scorer score(pic);
    if (o.method == dither::best && !large)
        candidates.insert(candidates.begin(), eye_reduction(pic, liq, candidates[0].indices, o.colors, o.threads));
    candidates.push_back(tulve_reduction(grid, grid));
    // tulve's own fixed palette as it is (no palette file): where nothing
    // beats it, the MAG file is the one tulve writes without anytomag's
    // choice.
    candidates.push_back(tulve_reduction(fixed, grid));
    candidates.back().palette_file = false;
    const std::size_t as_is = candidates.size() - 1;
    candidates.push_back(tulve_reduction(liq, liq));
    const palette ends = detail::padded(detail::quantize({pic}, o.colors, {{0, 0, 0}, {255, 255, 255}}, error), o.colors);
    if (!error.empty()) return failed(error);
    candidates.push_back(tulve_reduction(ends, ends));
    if (o.method != dither::best) return best_of(pic, score, candidates);
    // Never worse than tulve's own palette: the best candidate must come as
    // close in colour and in structure, or the fixed palette is the answer.
    std::size_t best = best_index(pic, score, candidates);
    if (!as_good(candidates[best].quality, candidates[as_is].quality)) best = as_is;
    return finish(pic, candidates[best]);
}

tulve_input prepare_with(const picture& pic, const options& o, const std::vector<colour>& p) {
    if (const std::string bad = check(pic, o); !bad.empty()) return failed(bad);
    detail::one_thread_for_libimagequant();
    if (p.size() != static_cast<std::size_t>(o.colors)) return failed(text::palette_size);
    const palette grid = detail::on_grid(p);
    std::vector<candidate> candidates;
    if (allows(o.method, dither::fs)) {
        std::string error;
        std::vector<uint8_t> idx = detail::remap_fs(pic, grid, error);
        if (!error.empty()) return failed(error);
        candidates.push_back(fs_reduction(grid, std::move(idx)));
    }
    if (allows(o.method, dither::tulve)) candidates.push_back(tulve_reduction(grid, grid));
    const bool large = static_cast<long>(pic.width) * pic.height > eye_pixels;
    if (o.method == dither::eye || (o.method == dither::best && !large)) {
        // The palette stays as it is: it is shared.
        palette shown = grid;
        std::vector<uint8_t> index =
            detail::eye_dither(pic, shown, detail::diffuse(pic, grid, o.colors), o.threads, false);
        candidate c = fs_reduction(grid, std::move(index));
        c.used = dither::eye;
        candidates.insert(candidates.begin(), std::move(c));
    }
    if (candidates.size() == 1) return finish(pic, candidates[0]);
    const detail::scorer score(pic);
    return best_of(pic, score, candidates);
}

std::vector<colour> choose_shared(const std::vector<picture>& pictures, const options& o,
                                  std::string& error) {
    for (const picture& p : pictures)
        if (const std::string bad = check(p, o); !bad.empty()) return error = bad, std::vector<colour>{};
    if (pictures.empty()) return error = text::no_picture, std::vector<colour>{};
    detail::one_thread_for_libimagequant();
    palette p = detail::quantize(pictures, o.colors, {}, error);
    if (!error.empty()) return {};
    return detail::padded(std::move(p), o.colors);
}

}  // namespace autopalette

namespace autopalette {

struct shared_chooser::state {
    options o;
    detail::histogram hist;
    std::string error;
    explicit state(const options& opt) : o(opt), hist(opt.colors, opt.colors != colors_256) {}
};

shared_chooser::shared_chooser(const options& o) : state_(new state(o)) {}

shared_chooser::~shared_chooser() = default;

bool shared_chooser::add(const picture& p) {
    if (!state_->error.empty()) return false;
    // 256 colours are chosen for the 256-colour mode, off the 4096 grid.
    std::string bad = state_->o.colors == colors_256 ? detail::check_256(p) : check(p, state_->o);
    if (!bad.empty()) return state_->error = std::move(bad), false;
    detail::one_thread_for_libimagequant();
    state_->hist.add(p, state_->error);
    return state_->error.empty();
}

std::vector<colour> shared_chooser::choose(std::string& error) {
    if (!state_->error.empty()) return error = state_->error, std::vector<colour>{};
    detail::one_thread_for_libimagequant();
    palette p = state_->hist.quantize(error);
    if (!error.empty()) return {};
    return detail::padded(std::move(p), state_->o.colors);
}

}  // namespace autopalette
