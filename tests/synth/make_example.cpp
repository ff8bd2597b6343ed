// Writes the shipped example's files (INPUT file, data file, the true
// values) into a folder, examples/ by default:
//     build/tests/synth/make_example [FOLDER]
#include <cstdio>
#include <exception>
#include <string>

#include "synth/example_def.h"

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "examples";
    try {
        for (const auto& [name, text] : synth_example::example_files()) {
            synth::write_text(dir + "/" + name, text);
            std::printf("wrote %s/%s\n", dir.c_str(), name.c_str());
        }
    } catch (const std::exception& x) {
        std::fprintf(stderr, "make_example: %s\n", x.what());
        return 1;
    }
    return 0;
}
