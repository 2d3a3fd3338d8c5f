// One colour path: a picture with a colour profile is turned into sRGB
// through its profile on every geometry path (size kept, --size at its own
// size with either kernel, --pc98), and a picture without one is taken as
// sRGB on every path.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include <vips/vips8>

#include "run.h"
#include "support/harness.h"

namespace {

using namespace anytomag_test;

// An RGB profile with wider primaries than sRGB's (those of a common
// wide-gamut working space) and a gamma of 2.2, as bytes.
std::string wide_gamut_profile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(gamma);
    return bytes;
}

constexpr int width = 64, height = 40;  // the PC-98 screen's shape
const std::vector<double> colour{60, 160, 60};

// The flat picture as PNG, with the profile when one is given.
void write_flat(const std::string& path, const std::string& profile) {
    start_vips();
    vips::VImage im = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
                          .new_from_image(colour)
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (!profile.empty()) vips_image_set_blob_copy(im.get_image(), VIPS_META_ICC_NAME, profile.data(), profile.size());
    im.write_to_file(path.c_str());
}

// The mean colour of a decoded MAG picture, red, green and blue.
std::vector<double> mean(const mag_picture& m) {
    std::vector<double> sum(3, 0.0);
    for (uint32_t c : m.rgb)
        for (int k = 0; k < 3; ++k) sum[static_cast<std::size_t>(k)] += (c >> (16 - 8 * k)) & 0xFF;
    for (double& s : sum) s /= static_cast<double>(m.rgb.size());
    return sum;
}

double distance(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (std::size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(a[k] - b[k]));
    return d;
}

TEST(Colour, EveryGeometryPathAppliesTheProfile) {
    const std::string profile = wide_gamut_profile();
    // What the profile makes of the colour in sRGB, by libvips in this
    // process.
    test::sandbox ref;
    write_flat(ref.path("tagged.png"), profile);
    const std::vector<double> tagged_srgb =
        vips::VImage::new_from_file(ref.path("tagged.png").c_str())
            .icc_transform("srgb", vips::VImage::option()->set("embedded", true))
            .cast(VIPS_FORMAT_UCHAR)
            .getpoint(0, 0);
    ASSERT_GT(distance(tagged_srgb, colour), 40.0) << "the profile must change the colour for the test to tell";

    struct path_case {
        const char* name;
        std::vector<std::string> options;
        bool same_size;
    };
    const path_case paths[] = {
        {"size kept", {}, true},
        {"--size at its own size", {"--size", "64x40"}, true},
        {"--size at its own size, --kernel cubic", {"--size", "64x40", "--kernel", "cubic"}, true},
        {"--pc98", {"--pc98"}, false},
    };
    for (const bool tagged : {false, true}) {
        std::string kept_mag;
        for (const path_case& p : paths) {
            SCOPED_TRACE(std::string(tagged ? "tagged, " : "untagged, ") + p.name);
            test::sandbox box, tmp;
            write_flat(box.path("flat.png"), tagged ? profile : "");
            std::vector<std::string> args = p.options;
            args.push_back("flat.png");
            const result r = run(box.dir(), args, environment(tmp.dir()));
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string mag = box.read("flat.mag");
            const mag_picture m = decode(mag);
            ASSERT_EQ(m.error, "");
            // tulve reduces to 16 colours with error diffusion, and a MAG
            // file stores each component with its low four bits set: the
            // mean keeps the colour within 16.
            EXPECT_LT(distance(mean(m), tagged ? tagged_srgb : colour), 16.0);
            // At its own size every path gives the same pixels to tulve.
            if (!p.same_size) continue;
            if (kept_mag.empty()) kept_mag = mag;
            EXPECT_EQ(mag, kept_mag);
        }
    }
}

// A grey profile on an RGB picture would make it grey: it is ignored, as
// browsers ignore it, and the line says so.
TEST(Colour, AProfileThatDoesNotFitIsIgnored) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(grey, nullptr, &size);
    std::string profile(size, '\0');
    cmsSaveProfileToMem(grey, profile.data(), &size);
    cmsCloseProfile(grey);
    cmsFreeToneCurve(curve);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--size", "32x20"}}) {
        SCOPED_TRACE(options.empty() ? "size kept" : "--size");
        test::sandbox box, tmp;
        write_flat(box.path("grey-tagged.jpg"), profile);
        std::vector<std::string> args = options;
        args.push_back("grey-tagged.jpg");
        const result r = run(box.dir(), args, environment(tmp.dir()));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(", its GRAY colour profile does not fit its colours and is ignored\n"), std::string::npos)
            << r.out;
        const mag_picture m = decode(box.read("grey-tagged.mag"));
        ASSERT_EQ(m.error, "");
        EXPECT_LT(distance(mean(m), colour), 16.0);
    }
}

}  // namespace
