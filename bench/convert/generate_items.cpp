// Writes a buy_furni tree of realistic item folders for the converter benchmark.
//   varnel_bench_generate_items <root> <count> [first]
// Writes items first..count-1 (first defaults to 0), so a tree can grow in place: item i is the
// same whichever run wrote it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <root> <count> [first]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const long first = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    static const char* const kKinds[] = {"chair", "table", "sofa", "lamp", "plant", "bed", "rug"};
    // Windows-1252 text, as the server's own files are written ("\xE9" is e acute).
    static const char* const kMaterials[] = {"Wooden", "Pine", "Caf\xE9", "Plastic", "Marble"};

    for (long i = first; i < count; ++i) {
        const std::string kind = kKinds[i % 7];
        const std::filesystem::path item = root / std::to_string(100000 + i);
        std::filesystem::create_directories(item);
        writeFile(item / "cust.txt", std::to_string(i % 9) + ",0,0");
        writeFile(item / "height.txt", std::to_string(i % 3) + ".5");
        writeFile(item / "inroom.txt", "1");
        writeFile(item / "is.txt", i % 4 == 0 ? "0" : "1");
        writeFile(item / "loc.txt", std::to_string(i % 2));
        writeFile(item / "name.txt", std::string(kMaterials[i % 5]) + " " + kind + " no. " +
                                         std::to_string(i) + "\r\n");
        writeFile(item / "sitheight.txt", kind == "chair" || kind == "sofa" ? "1.0" : "0.0");
        writeFile(item / "type.txt", kind + "_" + std::to_string(i % 13));
        writeFile(item / "var.txt", "0,1,2," + std::to_string(i % 17) + "\r\n");
        if (i % 5 != 0) writeFile(item / "stack.txt", i % 2 == 0 ? "1" : "0");
    }
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
