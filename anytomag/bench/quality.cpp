// The benchmark's measure of reduced pictures against their source:
//
//   anytomag_quality SOURCE CANDIDATE...
//
// prints, for each candidate (a MAG file, or a PNG such as pngquant's), one
// line "DELTA_E SSIM": the mean CIEDE2000 difference and the SSIM of the
// lightness, both pictures blurred by a Gaussian of sigma 1, the candidate
// as a PC-98 shows it (quality.h).
#include <cstdio>
#include <exception>

#include "quality.h"

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) return 1;
    if (argc < 3) {
        std::fprintf(stderr, "usage: anytomag_quality SOURCE CANDIDATE...\n");
        return 2;
    }
    try {
        // As anytomag hands it to tulve: sRGB, transparency flattened onto
        // black (its default background).
        vips::VImage source = vips::VImage::new_from_file(argv[1]).colourspace(VIPS_INTERPRETATION_sRGB);
        if (source.has_alpha()) source = source.flatten();
        if (source.bands() > 3) source = source.extract_band(0, vips::VImage::option()->set("n", 3));
        source = source.cast(VIPS_FORMAT_UCHAR);
        for (int i = 2; i < argc; ++i) {
            const quality::score s = quality::compare(source, quality::shown_file(argv[i]));
            std::printf("%.4f %.5f\n", s.delta_e, s.ssim);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anytomag_quality: %s\n", e.what());
        return 1;
    }
    return 0;
}
