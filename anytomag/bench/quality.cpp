// The benchmark's measure of reduced pictures against their source:
//
//   anytomag_quality [--sigma S,...] SOURCE CANDIDATE...
//
// prints, for each candidate (a MAG file, or a PNG such as pngquant's), one
// line "DELTA_E SSIM": the mean CIEDE2000 difference and the SSIM of the
// lightness, both pictures blurred by a Gaussian of sigma 1 (or of each
// sigma given, the pairs on one line), the candidate as a PC-98 shows it
// (quality.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "quality.h"

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) return 1;
    std::vector<double> sigmas{1.0};
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--sigma") == 0) {
        sigmas.clear();
        for (char* p = argv[2]; *p;) {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            if (end == p || v <= 0) break;
            sigmas.push_back(v);
            p = *end == ',' ? end + 1 : end;
        }
        first = 3;
    }
    if (argc < first + 2 || sigmas.empty()) {
        std::fprintf(stderr, "usage: anytomag_quality [--sigma S,...] SOURCE CANDIDATE...\n");
        return 2;
    }
    try {
        // As anytomag hands it to tulve: sRGB, transparency flattened onto
        // black (its default background).
        vips::VImage source = vips::VImage::new_from_file(argv[first]).colourspace(VIPS_INTERPRETATION_sRGB);
        if (source.has_alpha()) source = source.flatten();
        if (source.bands() > 3) source = source.extract_band(0, vips::VImage::option()->set("n", 3));
        source = source.cast(VIPS_FORMAT_UCHAR);
        for (int i = first + 1; i < argc; ++i) {
            vips::VImage candidate = quality::shown_file(argv[i]);
            // A MAG file's lines are whole units of 8 pixels: the columns
            // beyond the picture are no part of it.
            if (candidate.width() > source.width() || candidate.height() > source.height())
                candidate = candidate.crop(0, 0, std::min(candidate.width(), source.width()),
                                           std::min(candidate.height(), source.height()));
            for (std::size_t k = 0; k < sigmas.size(); ++k) {
                const quality::score s = quality::compare(source, candidate, sigmas[k]);
                std::printf("%s%.4f %.5f", k ? " " : "", s.delta_e, s.ssim);
            }
            std::printf("\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anytomag_quality: %s\n", e.what());
        return 1;
    }
    return 0;
}
