// fuzz_install_seeds FOLDER: writes the seed inputs of fuzz_install_package (each a mode byte and a package).
#include <fstream>
#include <iostream>

#include "fuzz_seed_packages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_install_seeds FOLDER\n";
        return 2;
    }
    std::string folder = argv[1];
    int n = 0;
    for (PackageBuilder& seed : fuzzSeedPackages()) {
        std::ofstream(folder + "/body" + std::to_string(n) + ".bin", std::ios::binary) << '\0' << seed.body();
        std::ofstream(folder + "/text" + std::to_string(n) + ".bin", std::ios::binary) << '\1' << seed.text();
        ++n;
    }
    return 0;
}
