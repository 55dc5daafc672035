// The editor's dialogs: the message box's background and icons, the splash picture,
// the chooser's cards and category buttons, the chain header.
#include "tools/skingen/skinDraw.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace skingen;

namespace {

// Light face for black text; the darker band at the bottom carries the white button labels.
void messageBackground(const std::string& path)
{
    const int w = 1600, h = 800;
    render(path, w, h, [&](cairo_t* cr) {
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(grad, 0, 0.93, 0.92, 0.89);
        cairo_pattern_add_color_stop_rgb(grad, 1, 0.80, 0.79, 0.76);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
        cairo_rectangle(cr, 0, h - 84, w, 84);
        setRgb(cr, 0x34383e);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, h - 86, w, 2);
        setRgb(cr, 0x9a9890);
        cairo_fill(cr);
    });
}

void messageIcon(const std::string& path, char kind)
{
    const int size = 48;
    render(path, size, size, [&](cairo_t* cr) {
        const double c = size / 2.0;
        if (kind == '!') {
            polygon(cr, {{c, 3}, {size - 3.0, size - 5.0}, {3, size - 5.0}});
            setRgb(cr, 0xf2c230);
            cairo_fill_preserve(cr);
            outline(cr, 0x6a5010);
            text(cr, "!", c, size - 10, 26, 0x202020);
            return;
        }
        cairo_arc(cr, c, c, c - 3, 0, 2 * kPi);
        setRgb(cr, kind == 'x' ? 0xc83028 : 0x2f6fc0);
        cairo_fill_preserve(cr);
        outline(cr, kind == 'x' ? 0x601010 : 0x102c60);
        if (kind == 'x') {
            cairo_set_line_width(cr, 5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            setRgb(cr, 0xffffff);
            cairo_move_to(cr, 16, 16);
            cairo_line_to(cr, 32, 32);
            cairo_move_to(cr, 32, 16);
            cairo_line_to(cr, 16, 32);
            cairo_stroke(cr);
        } else {
            text(cr, "?", c, 35, 28, 0xffffff);
        }
    });
}

// The start-up and about picture: dark towards the lower right, where the status lines go.
void splashPicture(const std::string& path)
{
    const int w = 480, h = 300;
    render(path, w, h, [&](cairo_t* cr) {
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, w, h);
        cairo_pattern_add_color_stop_rgb(grad, 0, 0.30, 0.22, 0.14);
        cairo_pattern_add_color_stop_rgb(grad, 0.55, 0.12, 0.10, 0.09);
        cairo_pattern_add_color_stop_rgb(grad, 1, 0.05, 0.05, 0.06);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
        for (int i = 0; i < 6; ++i) {
            cairo_arc(cr, 70, 70, 18 + 9 * i, 0, 2 * kPi);
            setRgb(cr, 0xd8a040, 0.5 - 0.07 * i);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        text(cr, "QUOVANE", 250, 84, 40, 0xe8d0a0);
        text(cr, "amplifier and effects modelling", 250, 108, 13, 0xb09870, false);
    });
}

// The standalone application's window icon: the splash's rings on a dark tile.
void applicationIcon(const std::string& path)
{
    const int size = 32;
    render(path, size, size, [&](cairo_t* cr) {
        roundedRect(cr, 1, 1, size - 2, size - 2, 5);
        setRgb(cr, 0x2a2018);
        cairo_fill(cr);
        for (int i = 0; i < 3; ++i) {
            cairo_arc(cr, size / 2.0, size / 2.0, 4 + 4 * i, 0, 2 * kPi);
            setRgb(cr, 0xd8a040, 0.9 - 0.25 * i);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
    });
}

// The chooser's card for a module without a logo of its own.
void noLogo(const std::string& path)
{
    render(path, 150, 60, [&](cairo_t* cr) {
        setRgb(cr, 0x3a3c40);
        cairo_paint(cr);
        roundedRect(cr, 3, 3, 144, 54, 6);
        outline(cr, 0x8a8c90);
        text(cr, "NO LOGO", 75, 36, 14, 0xc0c0c0);
    });
}

// A category button of the chooser: a 64 x 64 tile with a small pictogram, lit when chosen.
void categoryButton(const std::string& path, int type, bool on)
{
    render(path, 64, 64, [&](cairo_t* cr) {
        roundedRect(cr, 2, 2, 60, 60, 8);
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, 64);
        const double lift = on ? 0.18 : 0.0;
        cairo_pattern_add_color_stop_rgb(grad, 0, 0.42 + lift, 0.42 + lift, 0.46 + lift);
        cairo_pattern_add_color_stop_rgb(grad, 1, 0.16 + lift, 0.16 + lift, 0.19 + lift);
        cairo_set_source(cr, grad);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(grad);
        outline(cr, on ? 0xffb030 : 0x101010);
        const unsigned ink = on ? 0xffd080 : 0xb8b8c0;
        setRgb(cr, ink);
        cairo_set_line_width(cr, 2.5);
        switch (type) {
        case 8:  // preamps: a valve
            roundedRect(cr, 24, 14, 16, 30, 7);
            cairo_stroke(cr);
            cairo_move_to(cr, 26, 50);
            cairo_line_to(cr, 38, 50);
            cairo_stroke(cr);
            break;
        case 9:  // power amps: two valves
            roundedRect(cr, 14, 16, 14, 30, 6);
            roundedRect(cr, 36, 16, 14, 30, 6);
            cairo_stroke(cr);
            break;
        case 10:  // speakers: a cone
            cairo_arc(cr, 32, 32, 18, 0, 2 * kPi);
            cairo_stroke(cr);
            cairo_arc(cr, 32, 32, 6, 0, 2 * kPi);
            cairo_fill(cr);
            break;
        case 11:  // stomp boxes: a pedal with a switch
            roundedRect(cr, 18, 12, 28, 40, 4);
            cairo_stroke(cr);
            cairo_arc(cr, 32, 42, 5, 0, 2 * kPi);
            cairo_fill(cr);
            break;
        case 12:  // effects: a wave
            cairo_move_to(cr, 10, 32);
            for (int x = 10; x <= 54; ++x) cairo_line_to(cr, x, 32 - 12 * std::sin((x - 10) * kPi / 11));
            cairo_stroke(cr);
            break;
        case 13:  // tools: a wrench-like fork
            cairo_move_to(cr, 20, 48);
            cairo_line_to(cr, 40, 24);
            cairo_stroke(cr);
            cairo_arc(cr, 43, 20, 7, 0, 2 * kPi);
            cairo_stroke(cr);
            break;
        default:  // 14, amps: a combo
            roundedRect(cr, 12, 14, 40, 36, 4);
            cairo_stroke(cr);
            cairo_arc(cr, 32, 36, 9, 0, 2 * kPi);
            cairo_stroke(cr);
            break;
        }
    });
}

struct ModuleCard {
    const char* name;
    const char* title;
    const char* description;
    unsigned colour;
};

// The chooser's logo (150 x 60) and text card of one catalogue module.
void moduleCard(const std::string& skins, const ModuleCard& card)
{
    render(skins + "/" + card.name + "_logo.jpg", 150, 60, [&](cairo_t* cr) {
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, 60);
        const double r = ((card.colour >> 16) & 255) / 255.0, g = ((card.colour >> 8) & 255) / 255.0,
                     b = (card.colour & 255) / 255.0;
        cairo_pattern_add_color_stop_rgb(grad, 0, r, g, b);
        cairo_pattern_add_color_stop_rgb(grad, 1, r * 0.5, g * 0.5, b * 0.5);
        cairo_rectangle(cr, 0, 0, 150, 60);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        text(cr, card.title, 75, 37, 15, 0xf4ecd8);
    });
    const std::string ini = std::string("[module]\nModule name = ") + card.title + "\nDescription = " +
                            card.description + "\n";
    writeIfChanged(skins + "/" + card.name + ".ini", std::vector<unsigned char>(ini.begin(), ini.end()));
}

// The chain header's buttons: push variants 600 to 609.
struct HeaderButton {
    int type;
    const char* label;
    int w;
    int h;
};
const HeaderButton kHeaderButtons[] = {
    {600, "NEW", 30, 18},  {601, "SAVE", 30, 18}, {602, "DEL", 30, 18},   {603, "CLR", 30, 18},
    {604, "IMP", 30, 18},  {605, "EXP", 30, 18},  {606, "HELP", 36, 16},  {607, "INFO", 36, 16},
    {608, "NORM", 40, 16}, {609, "OPT", 36, 16},
};

std::string headerButtonXrc(const char* id, int type, int x, int y, bool sticky, const char* tip)
{
    for (const HeaderButton& b : kHeaderButtons) {
        if (b.type != type) continue;
        char object[512];
        std::snprintf(object, sizeof object,
                      "    <object class=\"qelPushButton\" name=\"%s\">\n"
                      "      <style>wxNO_BORDER</style>\n"
                      "      <pos>%d,%d</pos>\n"
                      "      <size>%d,%d</size>\n"
                      "      <BITMAP_PATH>skins</BITMAP_PATH>\n"
                      "      <Type>%d</Type>\n"
                      "      <STICKY>%d</STICKY>\n"
                      "      <HOVERING_SQUARE>1</HOVERING_SQUARE>\n"
                      "      <qelToolTip>%s</qelToolTip>\n"
                      "    </object>\n",
                      id, x, y, b.w, b.h, type, sticky ? 1 : 0, tip);
        return object;
    }
    fail();
    return std::string();
}

// The chain header panel: level knobs with their normalise buttons, three meters and
// the limiter lamp on the left; programs and banks in the middle; options, guide and
// about on the right.
std::string chainHeaderXrc()
{
    std::string x = "  <object class=\"wxPanel\" name=\"IDS_CHAINHEADERPANEL\">\n"
                    "    <size>750,64</size>\n"
                    "    <style>wxTAB_TRAVERSAL</style>\n";
    const auto knob = [](const char* id, int left, const char* tip) {
        char object[640];
        std::snprintf(object, sizeof object,
                      "    <object class=\"qelKnob\" name=\"%s\">\n"
                      "      <style>wxNO_BORDER</style>\n"
                      "      <pos>%d,8</pos>\n"
                      "      <size>48,48</size>\n"
                      "      <fMin>-24</fMin>\n"
                      "      <fMax>24</fMax>\n"
                      "      <fValue>0</fValue>\n"
                      "      <BITMAP_PATH>skins</BITMAP_PATH>\n"
                      "      <Type>0</Type>\n"
                      "      <ValuePrintf>%%.1f %%s</ValuePrintf>\n"
                      "      <Unit>dB</Unit>\n"
                      "      <qelToolTip>%s</qelToolTip>\n"
                      "      <midiAware>1</midiAware>\n"
                      "    </object>\n",
                      id, left, tip);
        return std::string(object);
    };
    const auto meter = [](const char* id, int type, int left, int top, int w, int h, const char* tip) {
        char object[512];
        std::snprintf(object, sizeof object,
                      "    <object class=\"qelSimpleProgress\" name=\"%s\">\n"
                      "      <style>wxNO_BORDER</style>\n"
                      "      <pos>%d,%d</pos>\n"
                      "      <size>%d,%d</size>\n"
                      "      <fMin>%s</fMin>\n"
                      "      <fMax>%s</fMax>\n"
                      "      <fValue>%s</fValue>\n"
                      "      <BITMAP_PATH>skins</BITMAP_PATH>\n"
                      "      <Type>%d</Type>\n"
                      "      <qelToolTip>%s</qelToolTip>\n"
                      "    </object>\n",
                      id, left, top, w, h, type == 2 ? "0" : "-60", type == 2 ? "1" : "6", type == 2 ? "0" : "-60",
                      type, tip);
        return std::string(object);
    };
    const auto dropDown = [](const char* id, int top, const char* tip) {
        char object[512];
        std::snprintf(object, sizeof object,
                      "    <object class=\"qelDropDown\" name=\"%s\">\n"
                      "      <style>wxNO_BORDER</style>\n"
                      "      <pos>336,%d</pos>\n"
                      "      <size>160,18</size>\n"
                      "      <BITMAP_PATH>skins</BITMAP_PATH>\n"
                      "      <Type>0</Type>\n"
                      "      <Editable>1</Editable>\n"
                      "      <fg>#e8e8e8</fg>\n"
                      "      <qelToolTip>%s</qelToolTip>\n"
                      "    </object>\n",
                      id, top, tip);
        return std::string(object);
    };
    x += knob("IDS_INPUT_LEVEL", 36, "Input level: %.1f dB");
    x += headerButtonXrc("IDS_NORMALIZE_INPUT", 608, 88, 6, true, "Normalise the input level");
    x += meter("IDS_PROGRESS_INPUT", 0, 88, 26, 120, 10, "Input level");
    x += meter("IDS_PROGRESS_OUTPUT", 0, 88, 38, 120, 10, "Output level");
    x += meter("IDS_PROGRESS_DAC", 0, 88, 50, 120, 10, "Converter level");
    x += meter("IDS_LIMIT_LAMP", 2, 212, 44, 16, 16, "Limiter");
    x += headerButtonXrc("IDS_NORMALIZE_OUTPUT", 608, 234, 6, true, "Normalise the output level");
    x += knob("IDS_OUTPUT_LEVEL", 280, "Output level: %.1f dB");
    x += dropDown("IDS_DROPDOWN_PROGRAMS", 8, "Programs");
    const struct {
        const char* id;
        int type;
        const char* tip;
    } programButtons[] = {{"IDS_NEW_PROGRAM", 600, "New program"},      {"IDS_SAVE_PROGRAM", 601, "Save program"},
                          {"IDS_DELETE_PROGRAM", 602, "Delete program"}, {"IDS_CLEAR_PRESET", 603, "Clear the chain"},
                          {"IDS_IMPORT_PROGRAM", 604, "Import program"}, {"IDS_EXPORT_PROGRAM", 605, "Export program"}};
    int left = 500;
    for (const auto& b : programButtons) {
        x += headerButtonXrc(b.id, b.type, left, 8, false, b.tip);
        left += 30;
    }
    x += dropDown("IDS_DROPDOWN_BANKS", 38, "Banks");
    const struct {
        const char* id;
        int type;
        const char* tip;
    } bankButtons[] = {{"IDS_NEW_BANK", 600, "New bank"},       {"IDS_SAVE_BANK", 601, "Save bank"},
                       {"IDS_DELETE_BANK", 602, "Delete bank"}, {"IDS_IMPORT_BANK", 604, "Import bank"},
                       {"IDS_EXPORT_BANK", 605, "Export bank"}};
    left = 500;
    for (const auto& b : bankButtons) {
        x += headerButtonXrc(b.id, b.type, left, 38, false, b.tip);
        left += 30;
    }
    // The header sets the options button's variant (88 or 96) from the engine's precision.
    x += headerButtonXrc("IDS_OPTIONS", 609, 682, 4, false, "Program options.");
    x += headerButtonXrc("IDS_HELP_FILE", 606, 682, 24, false, "Open the user guide");
    x += headerButtonXrc("IDS_ABOUT", 607, 682, 44, false, "About");
    x += "  </object>\n";
    return x;
}

void drawDialogs(const std::string& root)
{
    const std::string skins = root + "/skins";
    messageBackground(skins + "/mb_background.jpg");
    messageIcon(skins + "/mb_error.png", 'x');
    messageIcon(skins + "/mb_question.png", '?');
    messageIcon(skins + "/mb_exclamation.png", '!');
    splashPicture(skins + "/splash.jpg");
    applicationIcon(skins + "/live.ico");
    noLogo(skins + "/no_logo.jpg");
    for (int type = 8; type <= 14; ++type) {
        categoryButton(skins + "/pushbutton_off_" + std::to_string(type) + ".png", type, false);
        categoryButton(skins + "/pushbutton_on_" + std::to_string(type) + ".png", type, true);
    }
    const ModuleCard cards[] = {
        {"amp_harlundBasalt", "Basalt", "Crunch amplifier(TM) with a cutting mid-range.",
         0x70503a},
        {"amp_harlundDiruzeruvu", "Diruzeruvu", "High-gain amplifier with a tight low end.",
         0x3a4a70},
        {"amp_harlundCobalt", "Cobalt", "Clean amplifier with a bright, glassy top.", 0x305c68},
        {"utl_splitter_a", "Splitter", "Splits the signal into two chains that run side by side.", 0x505050},
        {"utl_splitter_b", "Merger", "Mixes the two chains of a splitter back into one.", 0x505050},
        {"vsthost", "VST Host", "Places a VST 2 plug-in of your choice in the chain.", 0x34404c},
    };
    for (const ModuleCard& card : cards) moduleCard(skins, card);
    for (const HeaderButton& b : kHeaderButtons) {
        labelButton(skins + "/pushbutton_off_" + std::to_string(b.type) + ".png", b.w, b.h, b.label, false);
        labelButton(skins + "/pushbutton_on_" + std::to_string(b.type) + ".png", b.w, b.h, b.label, true);
    }
    addXrc(chainHeaderXrc());
}

const bool registered = registerArea("dialogs", &drawDialogs);

}  // namespace
