// The limiter, pedal, wah, stereo delay, algorithmic reverb, tuner and level
// meter panels: backgrounds with their labels, the tuners' display pictures
// and one XRC panel per module, all from one control table per panel. A stomp
// box knob takes its range and value from its module unless it gives them;
// the utility panels give theirs. Knob and switch assets are the effect
// panels' (skin_effects.cpp).
#include "tools/skingen/skinDraw.h"
#include "tools/skingen/skinModuleFacts.h"
#include "tools/skingen/skinPanel.h"

#include <deque>
#include <string>
#include <vector>

namespace {

using namespace skingen;

constexpr int kKnobType = 6;
constexpr int kSwitchType = 44;
constexpr int kSwitchW = 40;
constexpr int kSwitchH = 24;
constexpr int kSmallW = 30;
constexpr int kSmallH = 18;
constexpr int kHeight = 128;
constexpr int kRow = 40;
constexpr int kMeterType = 0;
constexpr int kMeterW = 120;
constexpr int kMeterH = 12;

// Keeps generated id texts alive for the controls.
const char* keep(const std::string& text)
{
    static std::deque<std::string> texts;
    texts.push_back(text);
    return texts.back().c_str();
}

// A knob whose range and value are given here: the utility panels', and the
// few stomp box knobs whose travel is not their parameter's range.
Control knobAt(const char* id, int x, int y, const char* label, float minimum, float maximum, float value,
               const char* tip = "%.1f")
{
    return panelKnob(id, x, y, label, kKnobType, minimum, maximum, value, false, tip);
}

// Knob columns 80 pixels apart from x 40, on the panel's one row.
constexpr int col(int k) { return 40 + 80 * k; }
Control knob(const char* id, int k, const char* label, float minimum, float maximum, float value)
{
    return knobAt(id, col(k), kRow, label, minimum, maximum, value);
}

// A stomp box's knob: its range and value those of the parameter it drives.
Control knobAt(const char* id, int x, int y, const char* label) { return moduleKnob(id, x, y, label, kKnobType); }
Control knob(const char* id, int k, const char* label) { return knobAt(id, col(k), kRow, label); }

std::string buttonProperties(bool sticky, int group)
{
    return "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kSwitchType) + "</Type><STICKY>" +
           (sticky ? "1" : "0") + "</STICKY><Group>" + std::to_string(group) + "</Group><midiAware>1</midiAware>";
}

// A sticky switch; a non-zero group makes it one of a selector group.
Control sticky(const char* id, int x, int y, const char* label, int group = 0)
{
    return {"qelPushButton", id, x, y, kSwitchW, kSwitchH, label, buttonProperties(true, group)};
}

Control push(const char* id, int x, int y, const char* label)
{
    return {"qelPushButton", id, x, y, kSwitchW, kSwitchH, label, buttonProperties(false, 0)};
}

Control meter(const char* id, int x, int y, const char* label, float minimum, float maximum)
{
    return {"qelSimpleProgress", id, x, y, kMeterW, kMeterH, label,
            controlRange(minimum, maximum, minimum, false) + "<BITMAP_PATH>skins</BITMAP_PATH><Type>" +
                std::to_string(kMeterType) + "</Type>"};
}

Control display(const char* id, int x, int y, int w, int h, const char* file)
{
    return {"qelStaticBitmap", id, x, y, w, h, "", std::string("<BitmapFile>skins/") + file + "</BitmapFile>"};
}

Control readOut(const char* id, int x, int y, int w, const char* text)
{
    return {"qelStaticText", id, x, y, w, 16, "", std::string("<SETLABEL>") + text + "</SETLABEL><fg>#f0e6cc</fg>"};
}

// The reference pitch in whole hertz, the mute switch and the noise button.
void tunerCommon(std::vector<Control>& c, int x, int y)
{
    c.push_back(knobAt("IDS_A", x, y, "A (HZ)", 400, 480, 440, "%.0f Hz"));
    c.push_back(sticky("IDS_SILENCE", x + 64, y + 12, "SILENCE"));
}

std::vector<Control> tunerControls()
{
    std::vector<Control> c = {
        display("IDS_GRAPH_BITMAP", 30, 30, 200, 100, "utl_tuner_needle.png"),
        display("IDS_STROBE_BITMAP", 30, 140, 560, 70, "utl_tuner_strobe.png"),
    };
    tunerCommon(c, 280, 40);
    c.push_back(push("IDS_NOISE", 480, 52, "NOISE"));
    return c;
}

// One row per string: target name, down and up buttons, strobe band, cents.
std::vector<Control> multiTunerControls()
{
    std::vector<Control> c;
    for (int k = 1; k <= 6; ++k)
        c.push_back(display(keep("IDS_STROBE_BITMAP_" + std::to_string(k)), 190, 4 + 30 * k, 280, 26,
                            "utl_multi_tuner_strobe.png"));
    tunerCommon(c, 540, 40);
    for (int k = 1; k <= 6; ++k) c.push_back(readOut(keep("IDS_SAY_CENTS_" + std::to_string(k)), 480, 9 + 30 * k, 48, ""));
    c.push_back(push("IDS_NOISE", 604, 130, "NOISE"));
    for (int k = 1; k <= 6; ++k) {
        const int y = 8 + 30 * k;
        Control down = {"qelPushButton", keep("IDS_DOWN_" + std::to_string(k)), 100, y, kSmallW, kSmallH,
                        k == 1 ? "DOWN" : "", buttonProperties(false, 0), 115, 32};
        Control up = {"qelPushButton", keep("IDS_UP_" + std::to_string(k)), 140, y, kSmallW, kSmallH,
                      k == 1 ? "UP" : "", buttonProperties(false, 0), 155, 32};
        c.push_back(down);
        c.push_back(up);
    }
    for (int k = 1; k <= 6; ++k) c.push_back(readOut(keep("IDS_SAY_" + std::to_string(k)), 24, 9 + 30 * k, 70, ""));
    return c;
}

// Level knobs over -32 to +32 dB, meters in dB.
std::vector<Control> levelControls(bool stereo)
{
    std::vector<Control> c = {knob("IDS_LEVEL_ADJUST", 0, stereo ? "LEVEL L" : "LEVEL", -32, 32, 0)};
    if (stereo) c.push_back(knob("IDS_LEVEL_ADJUST2", 1, "LEVEL R", -32, 32, 0));
    c.push_back(meter("IDS_LEFT", 300, 48, "LEFT (DB)", -60, 6));
    c.push_back(meter("IDS_RIGHT", 440, 48, "RIGHT (DB)", -60, 6));
    c.push_back(sticky("IDS_LEARN", 590, 44, "LEARN"));
    return c;
}

std::vector<Panel> panels()
{
    constexpr unsigned drive = 0x6a2a2a, screamer = 0x2f6a3a, dynamics = 0x3c3c44, wah = 0x5a4a1a, spatial = 0x34485e,
                       reverb = 0x4a3a6a, tools = 0x2c3440;
    return {
        {"limiter", "IDS_LIMITER_GUI", "LIMITER", kHeight, dynamics,
         {
             knob("IDS_THRESHOLD", 0, "THRESHOLD"),
             knob("IDS_ATTACK_MS", 1, "ATTACK"),
             knob("IDS_VOLUME", 2, "VOLUME"),
             meter("IDS_PROGRESS_COMPRESSION", 320, 58, "REDUCTION", 0, 1),
         }},
        {"ped_guvnor", "IDS_PED_GUVNOR_GUI", "GUVNOR", kHeight, drive,
         {
             knob("IDS_GAIN", 0, "GAIN"),
             knob("IDS_BASS", 1, "BASS"),
             knob("IDS_MID", 2, "MID"),
             knob("IDS_TREBLE", 3, "TREBLE"),
             knob("IDS_LEVEL", 4, "LEVEL", -16, 16, 0),  // half the parameter's -32..32
             knob("IDS_MIX", 5, "MIX"),
         }},
        {"ped_screamer", "IDS_PED_SCREAMER_GUI", "SCREAMER", kHeight, screamer,
         {
             knob("IDS_DRIVE", 0, "DRIVE"),
             knob("IDS_TONE", 1, "TONE"),
             knob("IDS_VOLUME", 2, "VOLUME", -16, 16, 0),  // half the parameter's -32..32
             sticky("IDS_GERMANIUM", 560, 52, "GERMANIUM"),
             knob("IDS_BASS", 3, "BASS"),
             knob("IDS_MID", 4, "MID"),
             knob("IDS_MIX", 5, "MIX"),
         }},
        {"wah", "IDS_WAH_GUI", "WAH", 150, wah,
         {
             // The sweep's corners and Q: a part of the parameters' ranges (10..22000 Hz, 0..10).
             knobAt("IDS_MIN_FREQ", 24, kRow, "FROM HZ", 100, 3000, 200),
             knobAt("IDS_MIN_Q", 88, kRow, "FROM Q", 0.5, 10, 1.5),
             knobAt("IDS_MAX_FREQ", 152, kRow, "TO HZ", 100, 3000, 1500),
             knobAt("IDS_MAX_Q", 216, kRow, "TO Q", 0.5, 10, 1.6),
             knobAt("IDS_AMOUNT", 280, kRow, "AMOUNT"),
             knobAt("IDS_MIX", 344, kRow, "MIX"),
             knobAt("IDS_OVERTONES", 408, kRow, "OVERTONES"),
             sticky("IDS_TYPE_BPM", 470, 34, "TEMPO", 1),
             sticky("IDS_TYPE_MIDI", 515, 34, "MIDI", 1),
             sticky("IDS_TYPE_SMART", 470, 88, "SMART", 1),
             sticky("IDS_TYPE_AUTO", 515, 88, "AUTO", 1),
             sticky("IDS_LP", 580, 34, "LP", 2),
             sticky("IDS_BP", 625, 34, "BP", 2),
             sticky("IDS_HP", 580, 88, "HP", 2),
         }},
        {"stereo_delay", "IDS_STEREO_DELAY_GUI", "STEREO DELAY", kHeight, spatial,
         {
             knob("IDS_DELAY_LEFT", 0, "DELAY L"),
             knob("IDS_DELAY_RIGHT", 1, "DELAY R"),
             knob("IDS_LEVEL_LEFT", 2, "LEVEL L"),
             knob("IDS_LEVEL_RIGHT", 3, "LEVEL R"),
             sticky("IDS_AMBIANCE", 400, 52, "AMBIENCE"),
         }},
        {"reverb_2", "IDS_REVERB_2_GUI", "REVERB", kHeight, reverb,
         {
             knob("IDS_LENGTH", 0, "LENGTH"),
             knob("IDS_WET", 1, "REVERB"),
             knob("IDS_PREDELAY", 2, "PRE-DELAY"),
             knob("IDS_MODULATION", 3, "MODULATION"),
             knob("IDS_DAMPING", 4, "DAMPING"),
             push("IDS_CHAR1", 460, 52, "CHAR 1"),
             push("IDS_CHAR2", 520, 52, "CHAR 2"),
             push("IDS_CHAR3", 580, 52, "CHAR 3"),
         }},
        {"utl_tuner", "IDS_UTL_TUNER_GUI", "TUNER", 222, tools, tunerControls()},
        {"utl_multi_tuner", "IDS_UTL_MULTI_TUNER_GUI", "SIX-STRING TUNER", 222, tools, multiTunerControls()},
        {"utl_levels", "IDS_UTL_LEVELS_GUI", "LEVELS", kHeight, tools, levelControls(false)},
        {"utl_stereo_levels", "IDS_UTL_STEREO_LEVELS_GUI", "STEREO LEVELS", kHeight, tools, levelControls(true)},
    };
}

// A display window: a sunken face with a thin rim.
void displayFace(cairo_t* cr, int w, int h, unsigned face, unsigned rim)
{
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
    setRgb(cr, face);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    setRgb(cr, rim);
    cairo_stroke(cr);
}

void drawStompSkins(const std::string& root)
{
    const std::string skins = root + "/skins";
    // The needle meter: a cream face with the cents figures clear of the scale's
    // marks (84 to 91 px from the pivot) and of the needle's reach (66 px): 0 under
    // its mark, -50 and +50 below the ends of the scale. The pivot sits 5 px above
    // the bottom centre.
    render(skins + "/utl_tuner_needle.png", 200, 100, [](cairo_t* cr) {
        displayFace(cr, 200, 100, 0xe8e0c8, 0x6a6458);
        text(cr, "-50", 18, 86, 8, 0x404040, false);
        text(cr, "+50", 182, 86, 8, 0x404040, false);
        text(cr, "0", 100, 24, 8, 0x404040, false);
    });
    render(skins + "/utl_tuner_strobe.png", 560, 70, [](cairo_t* cr) { displayFace(cr, 560, 70, 0x141414, 0x505050); });
    render(skins + "/utl_multi_tuner_strobe.png", 280, 26,
           [](cairo_t* cr) { displayFace(cr, 280, 26, 0x141414, 0x505050); });
    std::string xrc;
    for (const Panel& table : panels()) {
        const Panel panel = withModuleFacts(table);
        drawBackground(skins, panel);
        xrc += xrcPanel(panel);
    }
    addXrc(xrc);
}

const bool registered = registerArea("stomps", &drawStompSkins);

}  // namespace
