// What a panel's knob shows, read from the module it drives: the range and
// factory value of the parameter the panel's row sends, as the module's
// declared rows (or the product's parameter table) give them.
#pragma once

#include "tools/skingen/skinPanel.h"

#include <string>

namespace skingen {

struct KnobFacts {
    float minimum = 0.0f;
    float maximum = 0.0f;
    float value = 0.0f;
    bool whole = false;  // the row sends whole numbers (wholeKnob): the knob turns in steps
};

// The facts of the knob xrcId on module's effect or stomp panel; false, with
// what is missing in error, when the panel, the row or the module has none.
bool moduleKnobFacts(const char* module, const char* xrcId, KnobFacts& facts, std::string& error);

// Stands in a control's properties for the range and value its module gives.
extern const char* const kModuleRange;
// A qelKnob of the given skin type whose range and value come from its module.
Control moduleKnob(const char* id, int x, int y, const char* label, int type, const char* tip = "%.1f");
// The panel with every kModuleRange filled in from its module (a knob on a
// whole-number row is integer-locked and its default "%.1f" tip becomes "%.0f");
// a control the module gives nothing for is a failure of the run (fail()).
Panel withModuleFacts(Panel panel);

}  // namespace skingen
