// Module panel backgrounds and XRC panels.
#include "tools/skingen/skinPanel.h"

#include "tools/skingen/skinDraw.h"

#include <cctype>
#include <cstdio>

namespace skingen {

namespace {

// The %g format gives up to six significant digits without trailing zeros, so 6.5f becomes 6.5 and
// -32 stays -32.
std::string number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// Labels in dark ink on light faces, in cream on dark ones.
unsigned labelInk(unsigned tint)
{
    // Weights the red, green and blue bytes of a 0xRRGGBB tint by how bright they look. 0xb4a482
    // gives about 165, above 128, so dark ink; 0x5e5038 gives about 82, so cream.
    const double luma = 0.3 * ((tint >> 16) & 255) + 0.59 * ((tint >> 8) & 255) + 0.11 * (tint & 255);
    return luma > 128 ? 0x1c1a16 : 0xf0e6cc;
}

}  // namespace

std::string controlRange(float minimum, float maximum, float value, bool integerLocked)
{
    return "<fMin>" + number(minimum) + "</fMin><fMax>" + number(maximum) + "</fMax><fValue>" + number(value) +
           "</fValue><INTEGER_LOCKED>" + (integerLocked ? "1" : "0") + "</INTEGER_LOCKED>";
}

Control panelKnob(const char* id, int x, int y, const char* label, int type, float minimum, float maximum, float value,
                  bool integerLocked, const char* tip)
{
    // labelX and labelY keep their default -1, so drawBackground centres the label below the
    // 48-pixel box.
    return {"qelKnob", id, x, y, kPanelKnob, kPanelKnob, label,
            controlRange(minimum, maximum, value, integerLocked) + "<BITMAP_PATH>skins</BITMAP_PATH><Type>" +
                std::to_string(type) + "</Type><qelToolTip>" + tip + "</qelToolTip><midiAware>1</midiAware>"};
}

std::string resourceName(const Panel& panel)
{
    // resource must not be null, since its first character is read. Empty means the name is
    // derived: pre_harlundHeron gives IDS_PRE_HARLUNDHERON_GUI.
    if (panel.resource[0] != '\0') return panel.resource;
    std::string name = "IDS_";
    // toupper is undefined for a negative char, hence the cast to unsigned char first.
    for (const char* p = panel.module; *p; ++p) name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return name + "_GUI";
}

void drawBackground(const std::string& skins, const Panel& panel)
{
    const std::string file = panel.background ? panel.background : std::string(panel.module) + "_background.jpg";
    render(skins + "/" + file, kPanelWidth, panel.height, [&](cairo_t* cr) {
        paintPanel(cr, kPanelWidth, panel.height, panel.tint, panel.title);
        const unsigned ink = labelInk(panel.tint);
        for (const Control& c : panel.controls) {
            if (c.label[0] == '\0') continue;
            // A label placed above row 22 lies in the title bar and takes a fixed light ink,
            // whatever the tint.
            const bool inBar = c.labelY >= 0 && c.labelY < 22;
            // A 48-pixel knob at 40,40 without label coordinates gets its text centred on x 64, at
            // y 100.
            const double x = c.labelX >= 0 ? c.labelX : c.x + c.w / 2.0;
            const double y = c.labelY >= 0 ? c.labelY : c.y + c.h + 12;
            text(cr, c.label, x, y, 9, inBar ? 0xe8e0c8 : ink);
        }
    });
}

std::string xrcPanel(const Panel& panel)
{
    std::string x = "  <object class=\"wxPanel\" name=\"" + resourceName(panel) + "\">\n    <size>" +
                    std::to_string(kPanelWidth) + "," + std::to_string(panel.height) + "</size>\n";
    for (const Control& c : panel.controls) {
        // properties is ready-made XML and goes in as it stands, so whoever fills it must keep it
        // well formed.
        x += "    <object class=\"" + std::string(c.cls) + "\" name=\"" + c.id + "\"><style>wxNO_BORDER</style><pos>" +
             std::to_string(c.x) + "," + std::to_string(c.y) + "</pos><size>" + std::to_string(c.w) + "," +
             std::to_string(c.h) + "</size>" + c.properties + "</object>\n";
    }
    return x + "  </object>\n";
}

}  // namespace skingen
