// Micro-benchmark of the hot steps of a conversion, in-process, with Google
// Benchmark: the row decoders of phase 1 (24-bit rows, RLE8), the reductions
// of phase 2 and the flag encoder of phase 3, each on the benchmark's own
// pictures. Not part of `make test` or `make bench`:
//
//   cmake -S . -B build-micro -DCMAKE_BUILD_TYPE=Release -DTULVE_MICROBENCH=ON
//   cmake --build build-micro --target tulve_micro
//   build-micro/tulve_micro INPUT_FOLDER [benchmark flags]
//
// INPUT_FOLDER holds p1920_24.bmp and p1920_r8.bmp, as bench/run.sh writes
// them (the folder "inputs" beside the binary it times). The scratch files
// go to the system's temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "mag/mag.h"
#include "platform/platform.h"
#include "readers/readers.h"
#include "reduce/reduce.h"

namespace {

std::string folder;

std::vector<uint8_t> slurp(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    if (out.size() < 54) {
        std::fprintf(stderr, "tulve_micro: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return out;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

void set_name(char (&field)[driver::name_size], const std::string& path) {
    std::snprintf(field, sizeof field, "%s", path.c_str());
}

// A run's state as the driver and the header reader leave it before phase 1,
// for an image of the given size and depth: every buffer and scratch file.
struct run_state {
    std::string tmp;

    run_state(int width, int height, int bits) {
        const char* t = std::getenv("TMPDIR");
        tmp = std::string(t && *t ? t : "/tmp") + "/";
        readers::reset();
        reduce::reset();
        driver::mag_color = 16;
        driver::gamma_flg = 0;
        reduce::select_gamma();
        reduce::select_palette();
        readers::xsize = static_cast<int16_t>(width);
        readers::ysize = static_cast<int16_t>(height);
        readers::bit = static_cast<int16_t>(bits);
        readers::geometry_bmp();
        readers::alloc();
        set_name(driver::name_rgb, tmp + "micro.rgb");
        set_name(driver::name_pix, tmp + "micro.pix");
        set_name(driver::name_flb, tmp + "micro.flb");
        driver::fd_rgb = platform::create_scratch(driver::name_rgb);
        fresh_phase3_files();
    }
    ~run_state() {
        for (platform::handle* h : {&driver::fd_s, &driver::fd_rgb, &driver::fd_pix, &driver::fd_flb}) {
            if (*h != platform::no_handle) platform::close(*h);
            *h = platform::no_handle;
        }
        for (const char* n : {driver::name_rgb, driver::name_pix, driver::name_flb}) platform::remove(n);
        readers::release(driver::level_all);
    }
    void fresh_phase3_files() {
        for (platform::handle* h : {&driver::fd_pix, &driver::fd_flb})
            if (*h != platform::no_handle) platform::close(*h);
        driver::fd_pix = platform::create_scratch(driver::name_pix);
        driver::fd_flb = platform::create_scratch(driver::name_flb);
    }
    void clear_reduction() const {
        using namespace readers;
        std::memset(b_mag, 0, sizeof(uint16_t) * ysize * x_pix);
        for (int16_t* e : {eyr, eyg, eyb}) std::memset(e, 0, sizeof(int16_t) * (x_mag + 1));
    }
};

// The 24-bit picture's pixel rows, as bmp leaves the source for bmp_rgb24.
struct picture {
    std::vector<uint8_t> file = slurp(folder + "/p1920_24.bmp");
    int width = static_cast<int>(le32(&file[18]));
    int height = static_cast<int>(le32(&file[22]));
    uint32_t offset = le32(&file[10]);
};

// Sends the progress marks of the timed steps to /dev/null; the reporter
// prints after the benchmark function has returned.
struct quiet {
    int saved;
    quiet() {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~quiet() {
        platform::flush_console();
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void run_phase1_rgb24(const picture& p) {
    platform::seek(driver::fd_s, p.offset);
    readers::bmp_rgb24();
}

// Phase 1 done: the RGB scratch file holds the picture.
void prepare_phase1(const picture& p) {
    driver::fd_s = platform::open_read((folder + "/p1920_24.bmp").c_str());
    run_phase1_rgb24(p);
}

void BM_bmp_rgb24(benchmark::State& state) {
    quiet q;
    const picture p;
    run_state s(p.width, p.height, 24);
    driver::fd_s = platform::open_read((folder + "/p1920_24.bmp").c_str());
    for (auto _ : state) run_phase1_rgb24(p);
    state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

void BM_rle_rgb8(benchmark::State& state) {
    quiet q;
    const std::vector<uint8_t> file = slurp(folder + "/p1920_r8.bmp");
    const int width = static_cast<int>(le32(&file[18])), height = static_cast<int>(le32(&file[22]));
    run_state s(width, height, 8);
    for (int c = 0; c < 256; ++c) {  // the palette as bmp stores it
        const uint8_t* e = &file[54 + 4 * c];
        readers::p_b[c] = e[0];
        readers::p_g[c] = e[1];
        readers::p_r[c] = e[2];
    }
    driver::fd_s = platform::open_read((folder + "/p1920_r8.bmp").c_str());
    for (auto _ : state) {
        platform::seek(driver::fd_s, le32(&file[10]));
        readers::rle_rgb8();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

void reduce_bench(benchmark::State& state, int colours) {
    quiet q;
    const picture p;
    run_state s(p.width, p.height, 24);
    prepare_phase1(p);
    driver::mag_color = static_cast<int16_t>(colours);
    reduce::select_palette();
    for (auto _ : state) {
        state.PauseTiming();
        s.clear_reduction();
        state.ResumeTiming();
        reduce::make_sqr();
        colours == 8 ? reduce::data_mag8() : reduce::data_mag16();
    }
    state.SetItemsProcessed(state.iterations() * p.width * p.height);
}
void BM_data_mag16(benchmark::State& state) { reduce_bench(state, 16); }
void BM_data_mag8(benchmark::State& state) { reduce_bench(state, 8); }

void BM_code_mag(benchmark::State& state) {
    quiet q;
    const picture p;
    run_state s(p.width, p.height, 24);
    prepare_phase1(p);
    reduce::make_sqr();
    reduce::data_mag16();
    const std::size_t flag_a = static_cast<std::size_t>(readers::ysize) * readers::x_pix / 8 + 2;
    for (auto _ : state) {
        state.PauseTiming();
        s.fresh_phase3_files();
        std::memset(readers::b_flg_a, 0, flag_a);
        state.ResumeTiming();
        mag::code_mag();
    }
    state.SetItemsProcessed(state.iterations() * p.width * p.height);
}

BENCHMARK(BM_bmp_rgb24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rle_rgb8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_data_mag16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_data_mag8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_code_mag)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: tulve_micro INPUT_FOLDER [benchmark flags]\n");
        return 2;
    }
    folder = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    // Every step runs inside main_entry, so that a fatal error of the
    // program ends the benchmark with its status instead of unwinding past it.
    static int status = 0;
    status = platform::main_entry(argc, argv, [](int, char**) { benchmark::RunSpecifiedBenchmarks(); });
    benchmark::Shutdown();
    return status;
}
