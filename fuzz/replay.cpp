// Replays inputs through a fuzz target's entry point without libFuzzer: a
// plain main, built with the normal compiler and linked with one target, so
// that the test suite runs every file of the target's seed corpus and of its
// crashers folder on every run, under the sanitizers of its build too.
//
//   replay_<target> PATH...
//
// Each PATH is a file or a folder whose files are taken in name order; a
// missing folder counts as empty. As libFuzzer does, the target's optional
// initialisation runs first and the empty input comes before the files.
// Fails when no file was found: a replay of nothing would prove nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
// A target need not define it.
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(int argc, char** argv) {
    std::vector<fs::path> found;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = fs::absolute(argv[i]);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> files;
            for (const fs::directory_entry& e : fs::directory_iterator(p, ec))
                if (e.is_regular_file(ec)) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            found.insert(found.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(p, ec)) {
            found.push_back(p);
        }
    }
    return found;
}

// The input in a block of exactly its size, so that the sanitizers see a
// read past its end.
void run_one(const std::string& content) {
    static const uint8_t none = 0;
    const std::vector<uint8_t> data(content.begin(), content.end());
    LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
}

}  // namespace

int main(int argc, char** argv) {
    // The names are taken before the initialisation, which may change the
    // working directory and the argument vector.
    const std::vector<fs::path> inputs = inputs_of(argc, argv);
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input files found\n");
        return 1;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    run_one("");
    for (const fs::path& p : inputs) {
        std::fprintf(stderr, "replay: %s\n", p.c_str());
        std::ifstream f(p, std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        if (!f.good() && !f.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", p.c_str());
            return 1;
        }
        run_one(content);
    }
    std::fprintf(stderr, "replay: %zu inputs and the empty one, no failure\n", inputs.size());
    return 0;
}
