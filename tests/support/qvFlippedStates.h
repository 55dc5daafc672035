// States a careless host can send: factory programs whose state blob, with one
// bit flipped, turned a power tube's amplification factor into some 4e10 (the
// format has no check of its own, so the blob is taken byte for byte).
#pragma once

#include <cstddef>

namespace qvtest {

struct FlippedState {
    int program;      // of the factory bank
    size_t position;  // byte of the program's state blob
    unsigned char mask;
};
constexpr FlippedState kFlippedStates[] = {{0, 2407, 0x10}, {12, 2695, 0x10}, {13, 3315, 0x10}};

// The engine's module output ceiling (linear): no module's block reaches a host above it.
constexpr double kModuleOutputCeiling = 1000.0;

}  // namespace qvtest
