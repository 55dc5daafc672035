// Module panels of the skin: a 750-pixel background with the controls' labels
// drawn in, and one XRC panel with the controls at the same places.
#pragma once

#include <string>
#include <vector>

namespace skingen {

constexpr int kPanelWidth = 750;
constexpr int kPanelKnob = 48;

// One control of a panel: its XRC class and id, its box, the label drawn on the
// background (centred below the box unless labelX/labelY are given) and the
// extra XRC properties.
struct Control {
    const char* cls;
    const char* id;
    int x, y, w, h;
    const char* label;
    std::string properties;
    int labelX = -1;
    int labelY = -1;
};

struct Panel {
    const char* module;
    const char* resource;  // empty: "IDS_" + module in capitals + "_GUI"
    const char* title;
    int height;
    unsigned tint;
    std::vector<Control> controls;
    const char* background = nullptr;  // null: module + "_background.jpg"
};

// fMin, fMax, fValue and INTEGER_LOCKED properties.
std::string controlRange(float minimum, float maximum, float value, bool integerLocked);
// A qelKnob of the given skin type with a value tip.
Control panelKnob(const char* id, int x, int y, const char* label, int type, float minimum, float maximum, float value,
                  bool integerLocked = false, const char* tip = "%.1f");
std::string resourceName(const Panel& panel);
void drawBackground(const std::string& skins, const Panel& panel);
std::string xrcPanel(const Panel& panel);

}  // namespace skingen
