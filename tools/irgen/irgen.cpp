// irgen <folder>: writes the factory impulses and reverbs under folder.
#include <cstdio>
#include <string>

#include "tools/irgen/qvImpulseGen.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: irgen <output folder>\n");
        return 2;
    }
    std::string error;
    if (!qvWriteFactoryWaves(argv[1], error)) {
        std::fprintf(stderr, "irgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
