// The amplifier, preamp and power-amp panels: one background per module with
// its labels drawn in, the channel lamps, the amplifier knobs, selectors,
// switches and the gain film strip, and one XRC panel per module.
#include "tools/skingen/skinDraw.h"
#include "tools/skingen/skinPanel.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace skingen;

// The panels' knob boxes take the shared panel size, so knobs made here and by panelKnob line up.
constexpr int kKnob = kPanelKnob;
// Both the control's box and the size of one frame in the strip picture; the two must stay equal
// for a frame to fill the box.
constexpr int kStrip = 64;
// The switch size serves the XRC boxes and the button pictures alike, so a change here alters both
// together.
constexpr int kSwitchW = 40;
constexpr int kSwitchH = 24;
constexpr int kLamp = 16;

// Skin types of the amplifier assets.
constexpr int kAmpKnobType = 2;
// The number goes into the XRC <Type> and into knobLayers, so the control and its picture stay
// paired through this one constant.
constexpr int kSelectorType = 3;
constexpr int kGainStripType = 3;
// Part of the file names pushbutton_off_40.png and pushbutton_on_40.png as well as the XRC type of
// the toggles.
constexpr int kSwitchType = 40;
constexpr int kSelectButtonType = 41;

// The defaults suit the usual amplifier knob, 0 to 10 starting at 5; output(), heronKnob() and the
// reverb knob of meridianControls pass their own ranges.
Control knob(const char* id, int x, int y, const char* label, float minimum = 0, float maximum = 10,
             float value = 5, bool integerLocked = false)
{
    return panelKnob(id, x, y, label, kAmpKnobType, minimum, maximum, value, integerLocked);
}

// The output knob is symmetric around its starting value 0, and its id is the same on every panel
// of this file that has it.
Control output(int x, int y) { return knob("IDS_OUTPUT_ADJUST", x, y, "OUTPUT", -32, 32, 0); }

// Heron knobs run 1 to 12.
Control heronKnob(const char* id, int x, int y, const char* label) { return knob(id, x, y, label, 1, 12, 6.5f); }

// A position switch (channel selector 0 to 2, fat switch 0 to 1), integer-locked.
Control selector(const char* id, int x, int y, const char* label, float maximum)
{
    // The range starts at 0 and moves in whole steps, so a maximum of 2 gives the three positions
    // 0, 1 and 2. No value tip is set, unlike on the other knobs.
    return {"qelKnob", id, x, y, kKnob, kKnob, label,
            controlRange(0, maximum, 0, true) + "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kSelectorType) +
                "</Type><midiAware>1</midiAware>"};
}

// A gain knob whose label the panel rewrites; the strip leaves the bottom row for it.
Control gainStrip(const char* id, int x, int y, const char* label)
{
    // The control's own label is left empty so that drawBackground paints nothing; the text
    // travels in the <Label> property instead. Filling both would show it twice, once on the
    // background and once in the strip.
    return {"qelFilmStripControl", id, x, y, kStrip, kStrip, "",
            controlRange(0, 10, 5, false) + "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kGainStripType) +
                "</Type><Label>" + label + "</Label><LabelSize>12</LabelSize><fg>#f0e6cc</fg>"
                "<qelToolTip>%.1f</qelToolTip><midiAware>1</midiAware>"};
}

Control toggle(const char* id, int x, int y, const char* label)
{
    // No STICKY property is given here, whereas selectButton sets it to 0 explicitly.
    return {"qelPushButton", id, x, y, kSwitchW, kSwitchH, label,
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kSwitchType) + "</Type><midiAware>1</midiAware>"};
}

Control selectButton(const char* id, int x, int y, const char* label)
{
    // Looks like a toggle in size but has its own picture set, turns STICKY off and carries no
    // midiAware property.
    return {"qelPushButton", id, x, y, kSwitchW, kSwitchH, label,
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kSelectButtonType) + "</Type><STICKY>0</STICKY>"};
}

Control lamp(const char* id, int x, int y, const char* file, const char* label, int labelX, int labelY)
{
    // file is relative to the skins folder and must be one of the pictures drawAmpSkins writes
    // through lampImage. The label needs explicit coordinates, since a coordinate of -1 falls back
    // to the place below the box.
    return {"qelStaticBitmap", id, x, y, kLamp, kLamp, label, std::string("<BitmapFile>skins/") + file + "</BitmapFile>",
            labelX, labelY};
}

// A text control (labels the panel greys out, the channel name display).
Control textControl(const char* id, int x, int y, int w, int h, const char* text)
{
    // The label stays empty because the text belongs to the control, not the background: painted
    // there, it could not be greyed out or replaced.
    return {"qelStaticText", id, x, y, w, h, "", std::string("<SETLABEL>") + text + "</SETLABEL><fg>#f0e6cc</fg>"};
}

// Rows of the 192-pixel amplifier and preamp faces; power amps use the first.
constexpr int kRow1 = 40;
// A first-row knob covers rows 40 to 88 with its label at 100, so the second row clears it at 116.
// Its own labels then come at 116 + 48 + 12 = 176, still inside the 192-pixel face.
constexpr int kRow2 = 116;
// Centres a 24-pixel switch on a 48-pixel knob: (48 - 24) / 2 = 12 rows lower.
constexpr int kSwitchRow = kRow2 + 12;

// The second row's start: resonance and presence (full amplifiers only), then
// the output level.
void addSecondRow(std::vector<Control>& c, bool full)
{
    // Without resonance and presence the output knob moves up to the row's start at 40; with them
    // it goes to 200. Either way it ends by 248, left of the controls the callers add from 300 on.
    int x = 40;
    if (full) {
        c.push_back(knob("IDS_RESONANCE", 40, kRow2, "RESONANCE"));
        c.push_back(knob("IDS_PRESENCE", 120, kRow2, "PRESENCE"));
        x = 200;
    }
    c.push_back(output(x, kRow2));
}

std::vector<Control> basaltControls(bool full)
{
    // Ids and labels are independent: IDS_RYTHM_GAIN is what the XRC carries, RHYTHM GAIN is what
    // the background shows. Correcting one does not change the other.
    std::vector<Control> c = {
        knob("IDS_LEAD_GAIN", 40, kRow1, "LEAD GAIN"),     knob("IDS_LEAD_POST", 120, kRow1, "LEAD POST"),
        knob("IDS_RYTHM_GAIN", 200, kRow1, "RHYTHM GAIN"), knob("IDS_RYTHM_POST", 280, kRow1, "RHYTHM POST"),
        knob("IDS_BASS", 380, kRow1, "BASS"),              knob("IDS_MID", 460, kRow1, "MIDDLE"),
        knob("IDS_TREBLE", 540, kRow1, "TREBLE"),
    };
    // Appends to the same vector, whose order is also the order of the objects in the XRC panel.
    addSecondRow(c, full);
    c.push_back(toggle("IDS_HIGH_INPUT", 300, kSwitchRow, "HIGH INPUT"));
    c.push_back(toggle("IDS_LEAD_CHANNEL", 380, kSwitchRow, "LEAD"));
    c.push_back(toggle("IDS_BRIGHT", 460, kSwitchRow, "BRIGHT"));
    c.push_back(toggle("IDS_CRUNCH", 540, kSwitchRow, "CRUNCH"));
    // The channel lamps sit in the title bar, each after its name.
    c.push_back(lamp("IDS_LED_RYTHM", 598, 3, "Basalt_green_on.png", "RHYTHM", 568, 16));
    // The 16 given as labelY is less than 22, so the name gets the title bar's light ink. The pair
    // starts with green lit and red dark, which matches a rhythm channel at start.
    c.push_back(lamp("IDS_LED_LEAD", 652, 3, "Basalt_red_off.png", "LEAD", 634, 16));
    return c;
}

std::vector<Control> basaltPlusControls()
{
    // BRIGHT and CRUNCH have empty switch labels, because a text control carries the word so that
    // it can change. Each text box is 60 wide and starts 10 left of its 40-pixel switch, which
    // puts both on one centre: 240 + 20 = 230 + 30.
    return {
        knob("IDS_PRE", 40, kRow1, "PRE"),
        knob("IDS_POST", 120, kRow1, "POST"),
        knob("IDS_BASS", 220, kRow1, "BASS"),
        knob("IDS_MID", 300, kRow1, "MIDDLE"),
        knob("IDS_TREBLE", 380, kRow1, "TREBLE"),
        knob("IDS_RESONANCE", 480, kRow1, "RESONANCE"),
        knob("IDS_PRESENCE", 560, kRow1, "PRESENCE"),
        output(40, kRow2),
        toggle("IDS_LEAD_CHANNEL", 140, kSwitchRow, "LEAD"),
        toggle("IDS_BRIGHT", 240, kSwitchRow, ""),
        textControl("IDS_LABEL_BRIGHT", 230, kSwitchRow + 28, 60, 16, "BRIGHT"),
        toggle("IDS_CRUNCH", 320, kSwitchRow, ""),
        textControl("IDS_LABEL_CRUNCH", 310, kSwitchRow + 28, 60, 16, "CRUNCH"),
        lamp("IDS_LED_CHANNEL", 430, kSwitchRow + 4, "Basalt_green_on.png", "CHANNEL", 470, kSwitchRow + 40),
        textControl("IDS_SAY_CHANNEL", 456, kSwitchRow + 2, 80, 20, "RHYTHM"),
    };
}

std::vector<Control> cobaltControls(bool full)
{
    std::vector<Control> c = {
        knob("IDS_FIRST_GAIN", 40, kRow1, "GAIN"),  knob("IDS_SECOND_GAIN", 120, kRow1, "VOLUME"),
        knob("IDS_MASTER", 200, kRow1, "MASTER"),   knob("IDS_NOISE_GATE", 280, kRow1, "GATE"),
        knob("IDS_BASS", 380, kRow1, "BASS"),       knob("IDS_MID", 460, kRow1, "MIDDLE"),
        knob("IDS_TREBLE", 540, kRow1, "TREBLE"),
    };
    // Takes the left end of the second row, up to x 248, so what follows can start at 300 in both
    // the amplifier and the preamp.
    addSecondRow(c, full);
    // The selector is a full knob and sits on kRow2; the three buttons beside it are switch-sized
    // and use kSwitchRow to share its centre line.
    c.push_back(selector("IDS_CHANNEL", 300, kRow2, "CHANNEL", 2));
    c.push_back(selectButton("IDC_SELECT_CLEAN", 380, kSwitchRow, "CLEAN"));
    c.push_back(selectButton("IDC_SELECT_CRUNCH", 440, kSwitchRow, "CRUNCH"));
    c.push_back(selectButton("IDC_SELECT_ULTRA", 500, kSwitchRow, "ULTRA"));
    // Position 0 is fat on.
    c.push_back(selector("IDS_FAT_SWITCH", 580, kRow2, "FAT / THIN", 1));
    return c;
}

std::vector<Control> quarryControls()
{
    // A strip is 64 wide and a knob 48, so starting 8 further left and 8 higher keeps the centres:
    // 32 + 32 equals 40 + 24.
    return {
        gainStrip("IDS_FIRST_GAIN", 32, kRow1 - 8, "GAIN"),
        gainStrip("IDS_SECOND_GAIN", 112, kRow1 - 8, "VOLUME"),
        knob("IDS_MASTER", 200, kRow1, "MASTER"),
        knob("IDS_BASS", 300, kRow1, "BASS"),
        knob("IDS_MID", 380, kRow1, "MIDDLE"),
        knob("IDS_TREBLE", 460, kRow1, "TREBLE"),
        output(40, kRow2),
        selector("IDS_CHANNEL", 140, kRow2, "CHANNEL", 2),
        selectButton("IDC_SELECT_CLEAN", 220, kSwitchRow, "CLEAN"),
        selectButton("IDC_SELECT_CRUNCH", 280, kSwitchRow, "CRUNCH"),
        selectButton("IDC_SELECT_ULTRA", 340, kSwitchRow, "ULTRA"),
    };
}

std::vector<Control> heronControls()
{
    // One list serves both the amplifier and the preamp panel, so a change here shows on both.
    return {
        heronKnob("IDS_NORMAL", 40, kRow1, "NORMAL"),
        heronKnob("IDS_PRE", 120, kRow1, "PRE"),
        heronKnob("IDS_POST", 200, kRow1, "POST"),
        heronKnob("IDS_BASS", 300, kRow1, "BASS"),
        heronKnob("IDS_MID", 380, kRow1, "MIDDLE"),
        heronKnob("IDS_TREBLE", 460, kRow1, "TREBLE"),
        heronKnob("IDS_REVERB", 560, kRow1, "REVERB"),
        output(40, kRow2),
        toggle("IDS_GAIN_CHANNEL", 140, kSwitchRow, "GAIN CHANNEL"),
        toggle("IDS_BOOST", 240, kSwitchRow, "BOOST"),
    };
}

std::vector<Control> meridianControls(bool full)
{
    // The reverb knob runs 0 to 100 from 20, unlike its neighbours' 0 to 10 from 5.
    std::vector<Control> c = {
        knob("IDS_FIRST_GAIN", 40, kRow1, "GAIN"),  knob("IDS_SECOND_GAIN", 120, kRow1, "LEAD GAIN"),
        knob("IDS_BASS", 220, kRow1, "BASS"),       knob("IDS_MID", 300, kRow1, "MIDDLE"),
        knob("IDS_TREBLE", 380, kRow1, "TREBLE"),   knob("IDS_REVERB", 480, kRow1, "REVERB", 0, 100, 20),
    };
    addSecondRow(c, full);
    // IDS_CHANNEL is a two-state switch here, while the Cobalt and Quarry panels use the same id
    // for a three-position selector.
    c.push_back(toggle("IDS_CHANNEL", 300, kSwitchRow, "LEAD"));
    c.push_back(toggle("IDS_BRIGHT", 380, kSwitchRow, "BRIGHT"));
    c.push_back(toggle("IDS_VOLUME_BOOST", 460, kSwitchRow, "VOL BOOST"));
    c.push_back(toggle("IDS_GAIN_BOOST", 540, kSwitchRow, "GAIN BOOST"));
    return c;
}

std::vector<Control> powerControls(bool drive, bool presence)
{
    std::vector<Control> c;
    // x is the next free place in the row. Drive alone puts the output at 120, resonance with
    // presence puts it at 200, and neither leaves it at 40.
    int x = 40;
    if (drive) {
        c.push_back(knob("IDS_DRIVE", x, kRow1, "DRIVE"));
        x += 80;
    }
    if (presence) {
        c.push_back(knob("IDS_RESONANCE", x, kRow1, "RESONANCE"));
        c.push_back(knob("IDS_PRESENCE", x + 80, kRow1, "PRESENCE"));
        x += 160;
    }
    c.push_back(output(x, kRow1));
    return c;
}

std::vector<Panel> panels()
{
    // Tints are 0xRRGGBB; besides the face they decide the label ink, so the light heron tint gets
    // dark labels and the others cream ones.
    constexpr unsigned basalt = 0x3a3632, cobalt = 0x2c3e5a, quarry = 0x5e5038, heron = 0xb4a482,
                       meridian = 0x4a2a2a, power = 0x4e5052;
    // The first string builds the background's file name and, where the second is empty, the XRC
    // panel's name. The Quarry entry gives its resource because the derived name would be
    // IDS_AMP_HARLUNDQUARRY_GUI. One-row power panels need 128 rows: their labels sit at 100.
    return {
        {"amp_harlundBasalt", "", "BASALT", 192, basalt, basaltControls(true)},
        {"amp_harlundDiruzeruvu", "", "BASALT PLUS", 192, basalt, basaltPlusControls()},
        {"pre_harlundBasalt", "", "BASALT PREAMP", 192, basalt, basaltControls(false)},
        {"amp_harlundCobalt", "", "COBALT", 192, cobalt, cobaltControls(true)},
        {"pre_harlundCobalt", "", "COBALT PREAMP", 192, cobalt, cobaltControls(false)},
        {"amp_harlundQuarry", "IDS_AMP_HARLUNDQRY_GUI", "QUARRY", 192, quarry, quarryControls()},
        {"amp_harlundHeron", "", "HERON", 192, heron, heronControls()},
        {"pre_harlundHeron", "", "HERON PREAMP", 192, heron, heronControls()},
        {"amp_harlundMeridian", "", "MERIDIAN", 192, meridian, meridianControls(true)},
        {"pre_harlundMeridian", "", "MERIDIAN PREAMP", 192, meridian, meridianControls(false)},
        {"power_01", "", "POWER AMP", 128, power, powerControls(true, false)},
        {"power_harlundBasalt", "", "BASALT POWER AMP", 128, basalt, powerControls(false, true)},
        {"power_harlundHeron", "", "HERON POWER AMP", 128, heron, powerControls(false, false)},
        {"power_harlundMeridian", "", "MERIDIAN POWER AMP", 128, meridian, powerControls(false, true)},
    };
}

// A round panel lamp, lit or dark.
void lampImage(const std::string& path, unsigned colour, bool lit)
{
    render(path, kLamp, kLamp, [&](cairo_t* cr) {
        // A near-black disc of radius 7.5 forms the rim; the coloured disc of radius 6 goes over
        // it.
        const double c = kLamp / 2.0;
        cairo_arc(cr, c, c, c - 0.5, 0, 2 * kPi);
        setRgb(cr, 0x101010);
        cairo_fill(cr);
        const double r = ((colour >> 16) & 255) / 255.0, g = ((colour >> 8) & 255) / 255.0, b = (colour & 255) / 255.0;
        // A dark lamp keeps its hue at 28 % strength. For 0x30e040 the green part is 0.88: lit,
        // the highlight reaches 1 and the edge 0.53; dark, they are about 0.35 and 0.15.
        const double k = lit ? 1.0 : 0.28;
        // The inner circle is shifted two pixels up and left, which places the highlight off
        // centre like a reflection.
        cairo_pattern_t* grad = cairo_pattern_create_radial(c - 2, c - 2, 0.5, c, c, c - 2);
        cairo_pattern_add_color_stop_rgb(grad, 0.0, std::fmin(1, r * k + (lit ? 0.55 : 0.1)),
                                         std::fmin(1, g * k + (lit ? 0.55 : 0.1)), std::fmin(1, b * k + (lit ? 0.55 : 0.1)));
        cairo_pattern_add_color_stop_rgb(grad, 1.0, r * k * 0.6, g * k * 0.6, b * k * 0.6);
        cairo_arc(cr, c, c, c - 2, 0, 2 * kPi);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        // The context holds its own reference to the source, so this drops only the one taken at
        // creation.
        cairo_pattern_destroy(grad);
    });
}

// The gain strip: the knob in the upper part of each frame, the bottom rows
// left for the label the panel writes.
void gainStripImage(const std::string& path, int frames)
{
    // The frames are stacked downwards in one picture: 64 frames make it 64 wide and 4096 high.
    render(path, kStrip, kStrip * frames, [&](cairo_t* cr) {
        for (int k = 0; k < frames; ++k) {
            // Runs from 0 in the first frame to exactly 1 in the last. frames must be at least 2,
            // or the divisor is zero.
            const double p = static_cast<double>(k) / (frames - 1);
            // The centre is 26 below the frame's top. The arc reaches 24 plus half its line width,
            // so it ends by row 51.25 and leaves the last twelve rows to the label.
            const double cx = kStrip / 2.0, cy = k * kStrip + 26.0;
            cairo_set_line_width(cr, 2.5);
            setRgb(cr, 0xffa030, 0.9);
            // The arc grows to 270 degrees at the last frame. The tiny addition keeps its end past
            // its start in frame 0, since cairo_arc adds a full turn to an end angle that is below
            // the start.
            cairo_arc(cr, cx, cy, 24, pointerAngle(0.0), pointerAngle(0.0) + 1e-6 + p * kPi * 1.5);
            cairo_stroke(cr);
            drawKnobCap(cr, cx, cy, 19, pointerAngle(p), 0x26221c, 0xf4ecd8);
        }
    });
}

void drawAmpSkins(const std::string& root)
{
    const std::string skins = root + "/skins";
    // The pictures are written under the same type numbers the controls put in their XRC, so asset
    // and panel meet only through those constants.
    knobLayers(skins, kAmpKnobType, 0x22201e, 0xf4ecd8);
    knobLayers(skins, kSelectorType, 0xcfc6ae, 0x1a1a1a);
    gainStripImage(skins + "/filmstrip_" + std::to_string(kGainStripType) + ".png", 64);
    pushButton(skins + "/pushbutton_off_" + std::to_string(kSwitchType) + ".png", kSwitchW, kSwitchH, false, 0xffb020);
    pushButton(skins + "/pushbutton_on_" + std::to_string(kSwitchType) + ".png", kSwitchW, kSwitchH, true, 0xffb020);
    pushButton(skins + "/pushbutton_off_" + std::to_string(kSelectButtonType) + ".png", kSwitchW, kSwitchH, false,
               0x40a0ff);
    pushButton(skins + "/pushbutton_on_" + std::to_string(kSelectButtonType) + ".png", kSwitchW, kSwitchH, true,
               0x40a0ff);
    // Writes both states of both colours; the names must match those given to lamp(), such as
    // Basalt_green_on.png.
    for (bool lit : {false, true}) {
        const char* state = lit ? "on" : "off";
        lampImage(skins + "/Basalt_green_" + state + ".png", 0x30e040, lit);
        lampImage(skins + "/Basalt_red_" + state + ".png", 0xff3020, lit);
    }
    // Gathers the XRC of the whole list first, so addXrc is called once, with the panels in the
    // order panels() gives them.
    std::string xrc;
    for (const Panel& panel : panels()) {
        drawBackground(skins, panel);
        xrc += xrcPanel(panel);
    }
    addXrc(xrc);
}

// The initialiser's call is what matters: it hands the area's name and drawing function to
// registerArea during static initialisation.
const bool registered = registerArea("amps", &drawAmpSkins);

}  // namespace
