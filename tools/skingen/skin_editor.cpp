// The editor window's skin: filler slots, the chain header's background, the drag
// markers, the small buttons of module panels (plain and perspective), the insert
// and options buttons and the splitter panels.
#include "tools/skingen/skinDraw.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace skingen;

namespace {

// Rack rails with screw holes along both edges.
void rackRails(cairo_t* cr, int w, int h)
{
    // Each rail is 32 wide. At w = 750 they cover x 0 to 32 and 718 to 750, so content has to stay
    // between 32 and 718 to keep clear of them.
    for (int side = 0; side < 2; ++side) {
        const double x = side == 0 ? 0 : w - 32;
        // The gradient line is given in the drawing's coordinates, not relative to the rectangle,
        // so it has to start at x. With a fixed 0 to 32 line the right rail would lie past the
        // last stop and come out in one flat colour.
        cairo_pattern_t* grad = cairo_pattern_create_linear(x, 0, x + 32, 0);
        cairo_pattern_add_color_stop_rgb(grad, 0.0, 0.30, 0.30, 0.33);
        cairo_pattern_add_color_stop_rgb(grad, 0.5, 0.55, 0.55, 0.58);
        cairo_pattern_add_color_stop_rgb(grad, 1.0, 0.28, 0.28, 0.30);
        cairo_rectangle(cr, x, 0, 32, h);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        // The context took its own reference in cairo_set_source, so this drops just the one held
        // here. Without it each rail would leak a pattern.
        cairo_pattern_destroy(grad);
        // Holes are centred on y 16, 48, 80 and so on: one for a height of 32, two for 64, three
        // for 96. Because the pitch is 32, panels whose heights are multiples of 32 keep an even
        // spacing when stacked.
        for (int y = 16; y < h; y += 32) {
            roundedRect(cr, x + 10, y - 4, 12, 8, 4);
            setRgb(cr, 0x0c0c0e);
            cairo_fill(cr);
        }
    }
}

// Both fillers share the rails and the frame; first selects the brighter frame and adds the
// caption.
void filler(const std::string& path, bool first)
{
    render(path, 750, 64, [&](cairo_t* cr) {
        setRgb(cr, 0x141416);
        cairo_paint(cr);
        rackRails(cr, 750, 64);
        cairo_set_line_width(cr, 1);
        setRgb(cr, first ? 0x3a3a40 : 0x26262a);
        // The half-pixel offsets put the one-pixel stroke exactly on a pixel row or column; whole
        // numbers would smear it over two. The frame runs from 40.5 to 709.5, which leaves 8.5
        // pixels to the rail on either side.
        cairo_rectangle(cr, 40.5, 6.5, 669, 51);
        cairo_stroke(cr);
        if (first) text(cr, "EMPTY SLOT", 375, 14, 9, 0x6a6a72);
    });
}

void headerBackground(const std::string& path)
{
    // One rack unit high, so that the smallest editor (two units) shows the header
    // and the filler with the insert button.
    render(path, 750, 64, [&](cairo_t* cr) {
        // Both x values are 0, so the shading runs from top to bottom only.
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, 64);
        cairo_pattern_add_color_stop_rgb(grad, 0.0, 0.20, 0.21, 0.24);
        cairo_pattern_add_color_stop_rgb(grad, 1.0, 0.10, 0.10, 0.12);
        cairo_set_source(cr, grad);
        cairo_paint(cr);
        cairo_pattern_destroy(grad);
        // The rails come after cairo_paint, which covers the whole surface and would otherwise
        // wipe them out.
        rackRails(cr, 750, 64);
    });
}

// A translucent marker: a red cross (delete) or a green arrow (move here).
void marker(const std::string& path, bool cross)
{
    render(path, 96, 48, [&](cairo_t* cr) {
        roundedRect(cr, 2, 2, 92, 44, 8);
        setRgb(cr, cross ? 0x400000 : 0x003010, 0.75);
        // Filling with preserve keeps the rounded rectangle as the current path, which outline
        // needs because it is handed nothing but the context and a colour.
        cairo_fill_preserve(cr);
        outline(cr, cross ? 0xff3030 : 0x40ff80);
        cairo_set_line_width(cr, 5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        if (cross) {
            setRgb(cr, 0xff3030);
            // The two diagonals are separate subpaths drawn by one stroke. They cross at 48, 24,
            // the centre of the 96 by 48 image.
            cairo_move_to(cr, 34, 10);
            cairo_line_to(cr, 62, 38);
            cairo_move_to(cr, 62, 10);
            cairo_line_to(cr, 34, 38);
            cairo_stroke(cr);
        } else {
            setRgb(cr, 0x40ff80);
            cairo_move_to(cr, 48, 8);
            cairo_line_to(cr, 48, 36);
            cairo_stroke(cr);
            // The head spans y 28 to 42 and the shaft ends at 36, so the shaft's round cap, which
            // reaches 38.5, is hidden inside the head.
            polygon(cr, {{36, 28}, {60, 28}, {48, 42}});
            cairo_fill(cr);
        }
    });
}

// A small square button with a glyph; lit faces glow.
void smallButton(const std::string& path, int size, bool lit, const char* glyph, unsigned led)
{
    render(path, size, size, [&](cairo_t* cr) {
        // Every measure derives from size, so the 16 and 64 pixel versions have the same
        // proportions: the corner radius is 2.88 at 16 and 11.52 at 64. The half-pixel inset
        // leaves room for the outline at the image's edge.
        roundedRect(cr, 0.5, 0.5, size - 1, size - 1, size * 0.18);
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, size);
        cairo_pattern_add_color_stop_rgb(grad, 0.0, 0.50, 0.50, 0.54);
        cairo_pattern_add_color_stop_rgb(grad, 1.0, 0.20, 0.20, 0.23);
        cairo_set_source(cr, grad);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(grad);
        outline(cr, 0x0a0a0a);
        // The face is the same in both states; only the glyph's colour changes. An unlit button
        // ignores led and uses near-black.
        text(cr, glyph, size / 2.0, size * 0.72, size * 0.6, lit ? led : 0x1a1a1a);
    });
}

// One row describes a button in both its flat and its perspective form, which are numbered
// separately.
struct Glyph {
    // Ends up in the flat file names: 84 gives pushbutton_off_84.png and pushbutton_on_84.png.
    int pushType;
    // Ends up in the perspective file names. It has to be unique within the table, or a later row
    // would write to the same files as an earlier one.
    int perspectiveType;
    // Points at a string literal, so nothing owns or frees it.
    const char* glyph;
    unsigned led;
};

// Bypass, tweak, mono/stereo, normalise, load, save.
const Glyph kSmallButtons[] = {
    {84, 1, "I", 0x40ff40}, {85, 6, "T", 0xffc040}, {80, 7, "S", 0x40c0ff},
    {95, 95, "N", 0xffff60}, {81, 8, "L", 0xffffff}, {82, 9, "W", 0xffffff},
};

// A null title leaves the panel without a caption. The height also decides how many screw holes
// rackRails draws.
void splitterBackground(const std::string& path, int h, const char* title, unsigned tint)
{
    render(path, 750, h, [&](cairo_t* cr) {
        setRgb(cr, tint);
        cairo_paint(cr);
        rackRails(cr, 750, h);
        if (title != nullptr) text(cr, title, 375, 14, 9, 0xe0e0e0);
    });
}

// This is a bare object element without a resource root, so it is valid XRC only once placed
// inside a document that has one. Item names are what XRC lookups go by, so renaming one cuts it
// off from code that uses the old name. Mono and stereo are check items, not radio items, so the
// resource itself does not make them exclude each other.
const char* const kPopupMenu = R"(  <object class="wxMenu" name="IDS_POPUP_ON_MODULE_FACE">
    <object class="wxMenuItem" name="IDS_REPLACE_MODULE"><label>Replace module...</label></object>
    <object class="wxMenuItem" name="IDS_INSERT_MODULE_BEFORE"><label>Insert module before...</label></object>
    <object class="wxMenuItem" name="IDS_INSERT_MODULE_AFTER"><label>Insert module after...</label></object>
    <object class="wxMenuItem" name="IDS_INSERT_MODULE_LAST"><label>Add module at the end...</label></object>
    <object class="separator"/>
    <object class="wxMenuItem" name="IDS_DELETE_MODULE"><label>Delete module</label></object>
    <object class="wxMenuItem" name="IDS_DELETE_ALL_MODULES"><label>Delete all modules</label></object>
    <object class="separator"/>
    <object class="wxMenuItem" name="IDS_RESET"><label>Reset to defaults</label></object>
    <object class="wxMenuItem" name="IDS_LOAD_PRESET"><label>Load module parameters...</label></object>
    <object class="wxMenuItem" name="IDS_SAVE_PRESET"><label>Save module parameters...</label></object>
    <object class="separator"/>
    <object class="wxMenuItem" name="IDS_FORCE_MONO"><label>Mono processing</label><checkable>1</checkable></object>
    <object class="wxMenuItem" name="IDS_FORCE_STEREO"><label>Stereo processing</label><checkable>1</checkable></object>
    <object class="separator"/>
    <object class="wxMenuItem" name="IDS_TWEAK"><label>Tweak...</label></object>
  </object>
)";

// The panel sizes repeat those of the images drawn below: 64 high for the fillers, 32 for the two
// chain splitters and 96 for the merge panel. Change a height in both places. The blend text
// starts as 50/50 to agree with the mix slider's starting value of 50 on a scale of 0 to 100.
const char* const kPanels = R"(  <object class="wxPanel" name="IDS_EMPTYPANEL">
    <size>750,64</size>
    <style>wxTAB_TRAVERSAL</style>
  </object>
  <object class="wxPanel" name="IDS_UTL_SPLITTER_GUI">
    <size>750,32</size>
    <style>wxTAB_TRAVERSAL</style>
    <object class="qelStaticText" name="IDS_SAY_CHAIN">
      <style>wxNO_BORDER</style>
      <pos>300,8</pos>
      <size>150,16</size>
      <fg>#f0f0f0</fg>
      <SETLABEL>Signal chain</SETLABEL>
    </object>
  </object>
  <object class="wxPanel" name="IDS_UTL_SPLITTER_MERGE_GUI">
    <size>750,96</size>
    <style>wxTAB_TRAVERSAL</style>
    <object class="qelKnob" name="IDS_PAN_A">
      <style>wxNO_BORDER</style>
      <pos>80,26</pos>
      <size>48,48</size>
      <fMin>0</fMin>
      <fMax>100</fMax>
      <fValue>50</fValue>
      <BITMAP_PATH>skins</BITMAP_PATH>
      <Type>0</Type>
      <qelToolTip>Pan chain A: %.0f</qelToolTip>
      <midiAware>1</midiAware>
    </object>
    <object class="qelKnob" name="IDS_PAN_B">
      <style>wxNO_BORDER</style>
      <pos>160,26</pos>
      <size>48,48</size>
      <fMin>0</fMin>
      <fMax>100</fMax>
      <fValue>50</fValue>
      <BITMAP_PATH>skins</BITMAP_PATH>
      <Type>0</Type>
      <qelToolTip>Pan chain B: %.0f</qelToolTip>
      <midiAware>1</midiAware>
    </object>
    <object class="qelSlider" name="IDS_MIX">
      <style>wxNO_BORDER</style>
      <pos>260,38</pos>
      <size>220,24</size>
      <IsVertical>0</IsVertical>
      <fMin>0</fMin>
      <fMax>100</fMax>
      <fValue>50</fValue>
      <BITMAP_PATH>skins</BITMAP_PATH>
      <Type>1</Type>
      <Label>Mix</Label>
      <ValuePrintf>%.0f</ValuePrintf>
    </object>
    <object class="qelStaticText" name="IDS_SAY_BLEND">
      <style>wxNO_BORDER</style>
      <pos>500,40</pos>
      <size>60,18</size>
      <fg>#f0f0f0</fg>
      <SETLABEL>50/50</SETLABEL>
    </object>
    <object class="qelPushButton" name="IDS_INVERT">
      <style>wxNO_BORDER</style>
      <pos>590,38</pos>
      <size>40,24</size>
      <BITMAP_PATH>skins</BITMAP_PATH>
      <Type>0</Type>
      <qelToolTip>Invert chain B</qelToolTip>
    </object>
    <object class="qelPushButton" name="IDS_RESET_BLEND">
      <style>wxNO_BORDER</style>
      <pos>640,38</pos>
      <size>40,24</size>
      <BITMAP_PATH>skins</BITMAP_PATH>
      <Type>0</Type>
      <STICKY>0</STICKY>
      <qelToolTip>Reset the blend to 50/50</qelToolTip>
    </object>
  </object>
)";

// Images go to the skins folder under root, the same folder name that the XRC gives as
// BITMAP_PATH.
void drawEditorSkin(const std::string& root)
{
    const std::string skins = root + "/skins";
    filler(skins + "/empty_above.jpg", true);
    filler(skins + "/empty_below.jpg", false);
    headerBackground(skins + "/chainHeader_background.jpg");
    marker(skins + "/deletemodule.png", true);
    marker(skins + "/move_here.png", false);
    // Each row yields four images, off and on for both forms, so the six rows make 24 files.
    for (const Glyph& g : kSmallButtons) {
        smallButton(skins + "/pushbutton_off_" + std::to_string(g.pushType) + ".png", 16, false, g.glyph, g.led);
        smallButton(skins + "/pushbutton_on_" + std::to_string(g.pushType) + ".png", 16, true, g.glyph, g.led);
        // Perspective faces are drawn at four times the button's size.
        smallButton(skins + "/perspectivebutton_off_" + std::to_string(g.perspectiveType) + ".png", 64, false,
                    g.glyph, g.led);
        smallButton(skins + "/perspectivebutton_on_" + std::to_string(g.perspectiveType) + ".png", 64, true, g.glyph,
                    g.led);
    }
    // The off and on images of a button must keep the same size, since one replaces the other in
    // place.
    labelButton(skins + "/pushbutton_off_192.png", 160, 28, "+ INSERT MODULE", false);
    labelButton(skins + "/pushbutton_on_192.png", 160, 28, "+ INSERT MODULE", true);
    // Options: the 32-bit engine's variant and the 64-bit engine's.
    labelButton(skins + "/pushbutton_off_88.png", 36, 16, "OPT32", false);
    labelButton(skins + "/pushbutton_on_88.png", 36, 16, "OPT32", true);
    labelButton(skins + "/pushbutton_off_96.png", 36, 16, "OPT64", false);
    labelButton(skins + "/pushbutton_on_96.png", 36, 16, "OPT64", true);
    // The two chain splitters differ only in tint and carry no painted title; the text on their
    // panel comes from the IDS_SAY_CHAIN control.
    splitterBackground(skins + "/utl_splitter_a_background.jpg", 32, nullptr, 0x2a4a2a);
    splitterBackground(skins + "/utl_splitter_b_background.jpg", 32, nullptr, 0x2a2a4a);
    splitterBackground(skins + "/utl_splitter_merge_background.jpg", 96, "MERGE A / B", 0x3a3a3a);
    addXrc(kPanels);
    addXrc(kPopupMenu);
}

// The initialiser runs during static initialisation, so linking this file in is enough to register
// the area. It also means registerArea must work before main starts. In a static library the
// linker may leave the object out if nothing refers to it, and the area would then be absent.
const bool registered = registerArea("editor", &drawEditorSkin);

}  // namespace
