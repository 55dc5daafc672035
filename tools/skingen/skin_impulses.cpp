// The panels of the modules that play an impulse file: the cabinet convolver
// and the convolution reverb, each with its impulse list and Load button.
// The knob and switch assets are the effect panels'.
#include "tools/skingen/skinDraw.h"
#include "tools/skingen/skinPanel.h"

#include <string>

namespace {

using namespace skingen;

// Builds the control tables of two panels and, when the registered area runs, draws each panel's
// background and gathers both XRC texts into one string for a single addXrc() call. The helpers
// fix what the two tables share, such as switch size, asset types and the knob row, so a table
// gives just ids, places, labels and ranges. No state is kept between runs, as panels() builds the
// tables afresh.
constexpr int kEffectKnobType = 6;
constexpr int kEffectSwitchType = 44;
constexpr int kSwitchW = 40;
constexpr int kSwitchH = 24;
constexpr int kHeight = 128;

// sticky ends up as STICKY 1 or 0 in the properties; LOAD is the one button here that passes
// false.
Control button(const char* id, int x, int y, const char* label, bool sticky)
{
    return {"qelPushButton", id, x, y, kSwitchW, kSwitchH, label,
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kEffectSwitchType) + "</Type><STICKY>" +
                (sticky ? "1" : "0") + "</STICKY><midiAware>1</midiAware>"};
}

Control fileList(int x, int y, int w)
{
    return {"qelDropDown", "IDS_DROPDOWN_FILES", x, y, w, 18, "IMPULSE FILE",
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>0</Type><fg>#1c1c1c</fg><bg>#dcd8cc</bg>"};
}

// tip is a printf-style format, so a literal percent sign is doubled: "%.0f %%" turns 10 into "10
// %".
Control knob(const char* id, int x, const char* label, float minimum, float maximum, float value, const char* tip)
{
    return panelKnob(id, x, 40, label, kEffectKnobType, minimum, maximum, value, false, tip);
}

std::vector<Panel> panels()
{
    return {
        {"convolver", "IDS_CONVOLVER_GUI", "CABINET", kHeight, 0x3a3026,
         {
             button("IDS_FORCE_DOWNSAMPLING", 24, 76, "HALF RATE", true),
             button("IDS_HIRES", 96, 76, "HI-RES", true),
             button("IDS_LOAD", 334, 30, "LOAD", false),
             fileList(24, 33, 296),
             knob("IDS_BASS", 400, "BASS", -16, 16, 0, "%.1f dB"),
             knob("IDS_TREBLE", 470, "TREBLE", -16, 16, 0, "%.1f dB"),
             knob("IDS_TYPE_A", 540, "STRESS A", 0, 10, 0, "%.1f"),
             knob("IDS_TYPE_B", 610, "STRESS B", 0, 10, 0, "%.1f"),
         }},
        {"reverb_3", "IDS_REVERB_3_GUI", "IMPULSE REVERB", kHeight, 0x26343e,
         {
             button("IDS_LOAD", 400, 44, "LOAD", false),
             fileList(24, 47, 360),
             knob("IDS_WET_MIX", 560, "AMOUNT", 0, 100, 10, "%.0f %%"),
         }},
    };
}

void drawImpulseSkins(const std::string& root)
{
    const std::string skins = root + "/skins";
    std::string xrc;
    for (const Panel& panel : panels()) {
        drawBackground(skins, panel);
        xrc += xrcPanel(panel);
    }
    addXrc(xrc);
}

// The variable exists so that registerArea() is called during static initialisation.
const bool registered = registerArea("impulse panels", &drawImpulseSkins);

}  // namespace
