// Runs a fuzz target over the files of its corpus without the fuzzer: the test build checks
// every kept input under its sanitizers. Arguments are files or folders (read in name order).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> dateien;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        if (fs::is_directory(p)) {
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file()) dateien.push_back(e.path());
        } else {
            dateien.push_back(p);
        }
    }
    std::ranges::sort(dateien);
    if (dateien.empty()) {
        std::fprintf(stderr, "keine Eingaben\n");
        return 1;
    }
    for (const fs::path& d : dateien) {
        std::ifstream f(d, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "%s: nicht lesbar\n", d.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s\n", d.filename().c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu Eingaben ohne Fehler\n", dateien.size());
    return 0;
}
