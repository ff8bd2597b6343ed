// korvan-import: instrument files to korvan's DAT data files.
#include <iostream>
#include <string>
#include <vector>

#include "run.h"
#include "xylib_leaks.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return korvan_import::run_import(args, std::cout, std::cerr);
}
