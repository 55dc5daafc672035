// What a panel's knob shows, read from the module it drives: the range and
// factory value of the parameter the panel's row sends, as the module's
// declared rows (or the product's parameter table) give them.
#pragma once

#include <string>

namespace skingen {

struct KnobFacts {
    float minimum = 0.0f;
    float maximum = 0.0f;
    float value = 0.0f;
};

// The facts of the knob xrcId on module's effect or stomp panel; false, with
// what is missing in error, when the panel, the row or the module has none.
bool moduleKnobFacts(const char* module, const char* xrcId, KnobFacts& facts, std::string& error);

}  // namespace skingen
