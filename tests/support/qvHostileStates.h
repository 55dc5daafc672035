// States a careless host sends: a saved state changed so that it still loads but
// names an impulse file that does not exist.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// Turns the factory cabinet's impulse name in a saved state ("Default 4x12.ewav",
// stored as big-endian 32-bit characters) into "Eefault 4x12.ewav"; false when the
// state names no such impulse.
inline bool renameImpulseAway(std::vector<uint8_t>& state)
{
    std::vector<uint8_t> name;
    for (char ch : std::string("Default 4x12")) name.insert(name.end(), {0, 0, 0, static_cast<uint8_t>(ch)});
    const auto at = std::search(state.begin(), state.end(), name.begin(), name.end());
    if (at == state.end()) return false;
    at[3] ^= 0x01;
    return true;
}

}  // namespace qvtest
