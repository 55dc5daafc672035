// The hosting module's panel: background with its labels, the editor and load
// buttons, the XRC panel, and the handle of the hosted plug-in's generated sliders.
#include "tools/skingen/skinDraw.h"
#include "tools/skingen/skinPanel.h"

#include <string>

namespace {

using namespace skingen;

// Knob layers drawn by the effect panels.
constexpr int kKnobType = 6;
// Each type number goes both into a control's Type tag and into its picture file names, such as
// pushbutton_off_720.png, so using the constant in both places keeps them in step.
constexpr int kEditorButtonType = 720;
constexpr int kLoadButtonType = 721;
constexpr int kButtonW = 64;
constexpr int kButtonH = 20;
// The generated sliders are 256 x 16 with their texts in the top 12 pixels.
constexpr int kSliderType = 2;

// Passes an empty text for the control, because the caption is part of the pictures drawn below.
// The tip is joined into the markup without escaping here, so it must not contain characters such
// as < or &.
Control labelledButton(const char* id, int x, int y, int type, const char* tip)
{
    return {"qelPushButton", id, x, y, kButtonW, kButtonH, "",
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(type) +
                "</Type><STICKY>0</STICKY><qelToolTip>" + tip + "</qelToolTip>"};
}

// This one description feeds both the background and the XRC, so a control moved here moves in
// both. The buttons leave an 8 pixel gap: 300 + 64 = 364, and the next starts at 372.
Panel vsthostPanel()
{
    return {"vsthost", "IDS_VSTHOST_GUI", "VST HOST", 96, 0x34404c,
            {
                {"qelStaticText", "IDS_PRODUCTNAME", 64, 30, 300, 18, "",
                 "<SETLABEL>Quovane VST host</SETLABEL><fg>#f0e6cc</fg>"},
                {"qelDropDown", "IDS_DROPDOWN_PRESETS", 64, 60, 220, 18, "PROGRAM",
                 "<BITMAP_PATH>skins</BITMAP_PATH><Type>0</Type><fg>#e8e8e8</fg>"
                 "<qelToolTip>Programs of the plug-in</qelToolTip>"},
                labelledButton("IDS_OPEN_GUI", 300, 58, kEditorButtonType, "Opens or closes the plug-in's editor"),
                labelledButton("IDS_LOAD", 372, 58, kLoadButtonType, "Loads another plug-in"),
                panelKnob("IDS_INPUT", 520, 26, "INPUT", kKnobType, -32, 32, 0, false, "%.1f dB"),
                panelKnob("IDS_OUTPUT", 600, 26, "OUTPUT", kKnobType, -32, 32, 0, false, "%.1f dB"),
            }};
}

void drawVsthostSkin(const std::string& root)
{
    const std::string skins = root + "/skins";
    const Panel panel = vsthostPanel();
    drawBackground(skins, panel);
    // The picture size comes from the same constants as the control size, so the two stay equal.
    labelButton(skins + "/pushbutton_off_" + std::to_string(kEditorButtonType) + ".png", kButtonW, kButtonH, "EDITOR",
                false);
    labelButton(skins + "/pushbutton_on_" + std::to_string(kEditorButtonType) + ".png", kButtonW, kButtonH, "EDITOR",
                true);
    labelButton(skins + "/pushbutton_off_" + std::to_string(kLoadButtonType) + ".png", kButtonW, kButtonH, "LOAD",
                false);
    labelButton(skins + "/pushbutton_on_" + std::to_string(kLoadButtonType) + ".png", kButtonW, kButtonH, "LOAD",
                true);
    sliderHandle(skins + "/slider_" + std::to_string(kSliderType) + "_h_top.png", 10, 4, 0xf0f0f8);
    sliderHandle(skins + "/slider_" + std::to_string(kSliderType) + "_h_bottom.png", 10, 4, 0xa0a0b0);
    addXrc(xrcPanel(panel));
}

// The initializer is run for its side effect: it registers the area during static initialization,
// ahead of the drawAreas call in main.
const bool registered = registerArea("vsthost", &drawVsthostSkin);

}  // namespace
