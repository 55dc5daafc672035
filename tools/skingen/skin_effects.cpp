// The effect panels: one background per module with its labels drawn in, the
// effect knob and switch assets, and one XRC panel per module. A knob's limits
// and starting value are those of the parameter it drives, read from the module
// (skinModuleFacts.h).
#include "tools/skingen/skinDraw.h"
#include "tools/skingen/skinModuleFacts.h"
#include "tools/skingen/skinPanel.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace skingen;

// This number goes both into the knobs' properties and to knobLayers, which draws the images, so
// the controls and their pictures stay matched.
constexpr int kEffectKnobType = 6;
// Used for the Type property of the switches and in the names of the two images drawn for them,
// such as pushbutton_on_44.png.
constexpr int kEffectSwitchType = 44;
// The width and height set both the control's size and the size of the drawn image.
constexpr int kSwitchW = 40;
constexpr int kSwitchH = 24;
constexpr int kHeight = 128;
constexpr int kRow = 40;
// The horizontal progress bar of the shared widget assets.
constexpr int kMeterType = 0;
// The meter is only placed here, not drawn, so its size has to fit the shared bar asset.
constexpr int kMeterW = 120;
constexpr int kMeterH = 12;

// Takes no limits, because drawEffectSkins passes every tabled panel through withModuleFacts
// before it writes the XRC.
Control knobAt(const char* id, int x, int y, const char* label)
{
    return moduleKnob(id, x, y, label, kEffectKnobType);
}

// A knob of the panel's one row.
Control knob(const char* id, int x, const char* label) { return knobAt(id, x, kRow, label); }

// A sticky switch; a non-zero group makes it one of a radio group.
Control stickySwitch(const char* id, int x, int y, const char* label, int group)
{
    // Group 0 leaves a switch independent, as with BASS CUT. SINE and RAMP on the phaser share
    // group 1, so choosing one releases the other.
    return {"qelPushButton", id, x, y, kSwitchW, kSwitchH, label,
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kEffectSwitchType) +
                "</Type><STICKY>1</STICKY><Group>" + std::to_string(group) + "</Group><midiAware>1</midiAware>"};
}

// Knob columns 80 pixels apart from x 40.
constexpr int col(int k) { return 40 + 80 * k; }

// A push button that opens a window or runs a command.
Control commandButton(const char* id, int x, int y, const char* label)
{
    // Uses the same images and size as stickySwitch, but with STICKY 0 and no Group, so it does
    // not stay pressed.
    return {"qelPushButton", id, x, y, kSwitchW, kSwitchH, label,
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kEffectSwitchType) +
                "</Type><STICKY>0</STICKY><midiAware>1</midiAware>"};
}

// A vertical band slider.
Control bandSlider(const char* id, int x, const char* label)
{
    // kModuleRange takes the place of literal limits. The last two values, which the other
    // controls here leave out, are the middle of the 24 wide slider and a point six pixels below
    // its bottom edge: 26 + 120 = 146, against 152. The explicit std::string makes the first +
    // join text instead of adding to a character pointer.
    return {"qelSlider", id, x, 26, 24, 120, label,
            std::string("<IsVertical>1</IsVertical>") + kModuleRange +
                "<BITMAP_PATH>skins</BITMAP_PATH><Type>1</Type><midiAware>1</midiAware>", x + 12, 152};
}

// The graphic equaliser: a slider per band over its reset and tweak buttons.
std::vector<Control> graphicBands()
{
    // The first index picks the kind of control, the second the band. All three rows and the names
    // below must keep the same band order, or a button would act on another band's slider.
    static const char* const ids[3][8] = {
        {"IDS_DB1", "IDS_DB2", "IDS_DB3", "IDS_DB4", "IDS_DB5", "IDS_DB6", "IDS_DB7", "IDS_DB8"},
        {"IDS_RESET1", "IDS_RESET2", "IDS_RESET3", "IDS_RESET4", "IDS_RESET5", "IDS_RESET6", "IDS_RESET7",
         "IDS_RESET8"},
        {"IDS_TWEAK1", "IDS_TWEAK2", "IDS_TWEAK3", "IDS_TWEAK4", "IDS_TWEAK5", "IDS_TWEAK6", "IDS_TWEAK7",
         "IDS_TWEAK8"}};
    static const char* const names[8] = {"115", "250", "500", "700", "1K", "1K4", "2K8", "6K2"};
    std::vector<Control> c;
    for (int b = 0; b < 8; ++b) {
        // Bands are 76 apart, from x 30 to x 562, so the last button ends at 602.
        const int x = 30 + 76 * b;
        // The offset of 8 centres the 24 wide slider over the 40 wide buttons: 8 + 12 = 20, half
        // of 40.
        c.push_back(bandSlider(ids[0][b], x + 8, names[b]));
        c.push_back(commandButton(ids[1][b], x, 170, "RESET"));
        // The tweak button covers y 216 to 240, which fits the panel's height of 260.
        c.push_back(commandButton(ids[2][b], x, 216, "TWEAK"));
    }
    return c;
}

// The delay panel; the two-tap delay shares it (its background drops taps 2 and 3).
std::vector<Control> delayControls()
{
    // Taps 2 and 3 have empty knob labels and separate text controls for their captions. The
    // window can therefore change or hide the captions, which it could not do with text painted
    // into the background. drawEffectSkins finds these four controls by id, so a renamed id has to
    // be changed there too.
    return {
        knob("IDS_DELAY", col(0), "DELAY"),
        knob("IDS_TAP_DIRECT", col(1), "DIRECT"),
        knob("IDS_TAP1", col(2), "TAP 1"),
        {"qelStaticText", "ID_QELSTATICTEXT3", col(3), 96, 48, 14, "", "<SETLABEL>TAP 2</SETLABEL><fg>#e8e8e8</fg>"},
        knob("IDS_TAP2", col(3), ""),
        {"qelStaticText", "ID_QELSTATICTEXT4", col(4), 96, 48, 14, "", "<SETLABEL>TAP 3</SETLABEL><fg>#e8e8e8</fg>"},
        knob("IDS_TAP3", col(4), ""),
        knob("IDS_FEEDBACK", col(5), "FEEDBACK"),
        knob("IDS_DEPTH", col(6), "DEPTH"),
        knob("IDS_MIX", col(7), "MIX"),
        commandButton("IDS_TAP", 690 - kSwitchW, 52, "TAP"),
    };
}

// A gain-reduction meter or gate-level display: a 0-to-1 bar.
Control meter(const char* id, int x, int y, const char* label)
{
    // The range is fixed at 0 to 1, starting at 0, instead of being left to the module, since the
    // bar displays a level and sets no parameter.
    return {"qelSimpleProgress", id, x, y, kMeterW, kMeterH, label,
            controlRange(0, 1, 0, false) + "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kMeterType) +
                "</Type>"};
}

// Parametric equaliser bands in columns: band and order switches over the
// frequency, gain, Q and type knobs; type codes integer-locked over 1 to 11.
std::vector<Control> equaliserBands(int bands)
{
    // Both name tables hold eight entries, so bands must not exceed 8; the callers pass 8 and 3.
    static const char* const names[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    static const char* const bandNames[8] = {"BAND 1", "BAND 2", "BAND 3", "BAND 4",
                                             "BAND 5", "BAND 6", "BAND 7", "BAND 8"};
    // Controls hold plain character pointers, so the text must outlive this call and must not
    // move. A deque leaves existing elements in place when it grows at the back, whereas a vector
    // could relocate short strings and leave the pointers dangling. Each call adds six entries per
    // band and none are removed, so one call to panels() adds (8 + 3) * 6 = 66.
    static std::deque<std::string> ids;  // keeps the ids' text alive for the controls
    std::vector<Control> c;
    // The lambda needs no capture because ids is static.
    const auto id = [](const std::string& text) {
        ids.push_back(text);
        return ids.back().c_str();
    };
    for (int b = 0; b < bands; ++b) {
        // Band 0 gives the prefix IDS_EQ1_, and so ids such as IDS_EQ1_FREQ.
        const std::string band = std::string("IDS_EQ") + names[b] + "_";
        // A column is exactly two switches and a gap wide: 40 + 2 + 40 = 82. Neighbouring bands
        // therefore touch, and the eighth ends at 582 + 82 = 664.
        const int x = 8 + 82 * b;
        c.push_back(stickySwitch(id(band + "ENABLE"), x, 30, bandNames[b], 0));
        c.push_back(stickySwitch(id(band + "ORDER"), x + 42, 30, "2ND", 0));
        // The four knob rows are 64 apart, at y 80, 144, 208 and 272, so the last row ends by 336
        // in a panel 340 high.
        c.push_back(knobAt(id(band + "FREQ"), x + 17, 80, "FREQ"));
        c.push_back(knobAt(id(band + "DB"), x + 17, 144, "DB"));
        c.push_back(knobAt(id(band + "Q"), x + 17, 208, "Q"));
        // The type knob shows the filter type codes 1 to 11 (the panel sends the code less one).
        Control type = panelKnob(id(band + "TYPE"), x + 17, 272, "TYPE", kEffectKnobType, 1, 11, 1);
        // This replaces the whole property string from panelKnob to add the integer lock, so the
        // bitmap path, type and MIDI flag have to be repeated here.
        type.properties = controlRange(1, 11, 1, true) + "<BITMAP_PATH>skins</BITMAP_PATH><Type>" +
                          std::to_string(kEffectKnobType) + "</Type><midiAware>1</midiAware>";
        c.push_back(type);
    }
    return c;
}


// The table is built anew on every call. The two-tap delay is not in it, because it shares the
// name IDS_DELAY_GUI with the delay and that panel must be written to the XRC only once.
std::vector<Panel> panels()
{
    // The tints are shared between panels. The two-tap delay in drawEffectSkins spells out stomp's
    // value as 0x2f5a4a, so change both together to keep the two delays alike.
    constexpr unsigned stomp = 0x2f5a4a, flange = 0x4a3a6a, phase = 0x6a4a2a, spatial = 0x34485e, dynamics = 0x3c3c44,
                       tube = 0x5a3424, gate = 0x28402c;
    // A meter at this position ends at x 580 + 120 = 700. The tube compressor moves its meter down
    // by 30, to y 88.
    constexpr int meterX = 580, meterY = 58;
    // Each row gives a name, the XRC panel id, the title, height, tint and controls, with an
    // optional background file name last. The spatialiser sets its own x positions: nine knobs 68
    // apart run from 24 to 568, whereas col(8) would already be at 680.
    return {
        {"chorus", "IDS_CHORUS_GUI", "CHORUS", kHeight, stomp,
         {
             knob("IDS_DELAY", col(0), "DELAY"),
             knob("IDS_MIX", col(1), "MIX"),
             knob("IDS_FEEDBACK", col(2), "FEEDBACK"),
             knob("IDS_SPEED", col(3), "SPEED"),
             knob("IDS_DEPTH", col(4), "DEPTH"),
             knob("IDS_WIDTH", col(5), "WIDTH"),
             knob("IDS_COLORING", col(6), "COLORING"),
         }},
        {"flanger", "IDS_FLANGER_GUI", "FLANGER", kHeight, flange,
         {
             knob("IDS_DELAY", col(0), "DELAY"),
             knob("IDS_FEEDBACK", col(1), "FEEDBACK"),
             knob("IDS_SPEED", col(2), "SPEED"),
             knob("IDS_DEPTH", col(3), "DEPTH"),
             knob("IDS_MIX", col(4), "MIX"),
             knob("IDS_MIX2", col(5), "MIX 2"),
             knob("IDS_OUTPUT", col(6), "OUTPUT"),
         }},
        {"fx_03", "IDS_FX_03_GUI", "PHASER", kHeight, phase,
         {
             knob("IDS_FROM_FREQ", col(0), "FROM"),
             knob("IDS_TO_FREQ", col(1), "TO"),
             knob("IDS_RATE", col(2), "RATE"),
             knob("IDS_FEEDBACK", col(3), "FEEDBACK"),
             knob("IDS_DEPTH", col(4), "DEPTH"),
             knob("IDS_COLORING_AMOUNT", col(5), "FILTER"),
             knob("IDS_STEREO", col(6), "STEREO"),
             stickySwitch("IDS_SINE", 590, 44, "SINE", 1),
             stickySwitch("IDS_RAMP", 590, 80, "RAMP", 1),
         }},
        {"fx_volume", "IDS_FX_VOLUME_GUI", "SPATIALISER", kHeight, spatial,
         {
             knob("IDS_DEPTH1", 24, "DEPTH 1"),
             knob("IDS_COLORING_AMOUNT1", 92, "FILTER 1"),
             knob("IDS_DEPTH2", 160, "DEPTH 2"),
             knob("IDS_COLORING_AMOUNT2", 228, "FILTER 2"),
             knob("IDS_ENHANCER_FREQ", 296, "ENH FREQ"),
             knob("IDS_ENHANCER_DELAY", 364, "ENH DELAY"),
             knob("IDS_MIX", 432, "MIX"),
             knob("IDS_REVERB_LENGTH", 500, "REV LENGTH"),
             knob("IDS_REVERB_AMOUNT", 568, "REV MIX"),
         }},
        {"compressor_simple", "IDS_COMPRESSOR_SIMPLE_GUI", "COMPRESSOR", kHeight, dynamics,
         {
             knob("IDS_COMPRESSION", col(0), "COMPRESSION"),
             knob("IDS_THRESHOLD", col(1), "THRESHOLD"),
             knob("IDS_ATTACK_MS", col(2), "ATTACK"),
             knob("IDS_VOLUME", col(3), "VOLUME"),
             meter("IDS_PROGRESS_COMPRESSION", meterX, meterY, "REDUCTION"),
         },
         "comp_simple_background.jpg"},
        {"compressor_tube", "IDS_COMPRESSOR_TUBE_GUI", "TUBE COMPRESSOR", kHeight, tube,
         {
             knob("IDS_COMPRESSION", col(0), "COMPRESSION"),
             knob("IDS_THRESHOLD", col(1), "THRESHOLD"),
             knob("IDS_ATTACK", col(2), "ATTACK"),
             knob("IDS_RELEASE", col(3), "RELEASE"),
             knob("IDS_VOLUME", col(4), "VOLUME"),
             knob("IDS_SATURATION", col(5), "SATURATION"),
             stickySwitch("IDS_BASSCUT", 520, 52, "BASS CUT", 0),
             meter("IDS_PROGRESS_COMPRESSION", meterX, meterY + 30, "REDUCTION"),
         }},
        {"compressor2", "IDS_COMPRESSOR2_GUI", "RMS COMPRESSOR", kHeight, dynamics,
         {
             knob("IDS_COMPRESSION", col(0), "COMPRESSION"),
             knob("IDS_THRESHOLD", col(1), "THRESHOLD"),
             knob("IDS_ATTACK", col(2), "ATTACK"),
             knob("IDS_RELEASE", col(3), "RELEASE"),
             knob("IDS_VOLUME", col(4), "VOLUME"),
             meter("IDS_PROGRESS_COMPRESSION", meterX, meterY, "REDUCTION"),
         }},
        {"fx_noisegate", "IDS_FX_NOISEGATE_GUI", "NOISE GATE", 192, gate,
         {
             knobAt("IDS_RANGE", 24, 40, "RANGE"),
             stickySwitch("IDS_LEARN", 28, 130, "LEARN", 0),
             knobAt("IDS_THRESHOLD1", 104, 40, "THRESH 1"),
             knobAt("IDS_THRESHOLD2", 184, 40, "THRESH 2"),
             knobAt("IDS_THRESHOLD3", 264, 40, "THRESH 3"),
             knobAt("IDS_THRESHOLD4", 344, 40, "THRESH 4"),
             knobAt("IDS_FREQ", 424, 40, "FREQ"),
             knobAt("IDS_DB2", 184, 116, "DB 2"),
             knobAt("IDS_DB3", 264, 116, "DB 3"),
             knobAt("IDS_DB4", 344, 116, "DB 4"),
             meter("IDS_LEVEL1", 520, 44, "BAND 1"),
             meter("IDS_LEVEL2", 520, 76, "BAND 2"),
             meter("IDS_LEVEL3", 520, 108, "BAND 3"),
             meter("IDS_LEVEL4", 520, 140, "BAND 4"),
         }},
        {"eq8", "IDS_EQ8_GUI", "PARAMETRIC EQ", 340, dynamics, equaliserBands(8)},
        {"fx_01", "IDS_FX_01_GUI", "3-BAND PARAMETRIC EQ", 340, spatial, equaliserBands(3)},
        {"fx_gr8", "IDS_FX_GR8_GUI", "GRAPHIC EQ", 260, phase, graphicBands()},
        {"fx_02", "IDS_FX_02_GUI", "ECHO REVERB", kHeight, flange,
         {
             knob("IDS_LENGTH", col(0), "LENGTH"),
             knob("IDS_WET", col(1), "REVERB"),
             knob("IDS_PREDELAY", col(2), "PRE-DELAY"),
             knob("IDS_ECHO_MS", col(3), "ECHO MS"),
             knob("IDS_ECHO_FEEDBACK", col(4), "FEEDBACK"),
             knob("IDS_ECHO_AMOUNT", col(5), "ECHO"),
             commandButton("IDS_CHAR1", 520, 36, "CHAR 1"),
             commandButton("IDS_CHAR2", 570, 36, "CHAR 2"),
             commandButton("IDS_CHAR3", 620, 36, "CHAR 3"),
         }},
        {"delay", "IDS_DELAY_GUI", "MULTI-TAP DELAY", kHeight, stomp, delayControls()},
    };
}

// Draws the shared knob, switch and slider images first, then a background and an XRC panel for
// each table row, and last the extra background of the two-tap delay.
void drawEffectSkins(const std::string& root)
{
    const std::string skins = root + "/skins";
    knobLayers(skins, kEffectKnobType, 0x1c1c1e, 0x9ee8ff);
    pushButton(skins + "/pushbutton_off_" + std::to_string(kEffectSwitchType) + ".png", kSwitchW, kSwitchH, false,
               0x60e0ff);
    // Must match the off image in size and type number, as both serve the same control.
    pushButton(skins + "/pushbutton_on_" + std::to_string(kEffectSwitchType) + ".png", kSwitchW, kSwitchH, true,
               0x60e0ff);
    // The filter editor's frequency, band gain and Q sliders.
    sliderHandle(skins + "/slider_0_h_top.png", 11, 22, 0xe8d8b0);
    // The two handles have the same size and differ only in colour.
    sliderHandle(skins + "/slider_0_h_bottom.png", 11, 22, 0xa09070);
    // Collects all the panels so that they are handed over in a single addXrc call at the end.
    std::string xrc;
    // The vector returned by panels() lives until the loop ends, so the reference stays valid
    // throughout.
    for (const Panel& table : panels()) {
        // Both calls below must use this filled-in copy, not table, whose knobs and band sliders
        // still lack the module's limits.
        const Panel panel = withModuleFacts(table);
        drawBackground(skins, panel);
        xrc += xrcPanel(panel);
    }
    // The two-tap delay: the delay panel without the labels of taps 2 and 3.
    Panel twoTaps{"delay2", "IDS_DELAY_GUI", "TWO-TAP DELAY", kHeight, 0x2f5a4a, delayControls(),
                  "delay2_background.jpg"};
    // remove_if only moves the kept controls to the front; erase then cuts off the tail. Of the
    // eleven delay controls, four go and seven remain.
    twoTaps.controls.erase(std::remove_if(twoTaps.controls.begin(), twoTaps.controls.end(),
                                          [](const Control& c) {
                                              // The id is a character pointer, so comparing it
                                              // directly with a literal would compare addresses.
                                              // The std::string makes it a comparison of text.
                                              const std::string id = c.id;
                                              return id == "IDS_TAP2" || id == "IDS_TAP3" ||
                                                     id == "ID_QELSTATICTEXT3" || id == "ID_QELSTATICTEXT4";
                                          }),
                           twoTaps.controls.end());
    // Only the background is drawn here. Calling xrcPanel as well would define IDS_DELAY_GUI a
    // second time, and as no range is written, withModuleFacts is not needed either.
    drawBackground(skins, twoTaps);
    addXrc(xrc);
}

// Registers drawEffectSkins during static initialisation; nothing in this file calls it directly.
const bool registered = registerArea("effects", &drawEffectSkins);

}  // namespace
