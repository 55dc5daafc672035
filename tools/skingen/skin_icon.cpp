// The application's icon: an amplifier's dark face with one lit knob and a
// pilot light, at the sizes the desktop's icon theme asks for. The install step
// copies them into share/icons/hicolor/<size>/apps.
#include "tools/skingen/skinDraw.h"

#include <cmath>
#include <string>

namespace skingen {
namespace {

void paintIcon(cairo_t* cr, int size)
{
    const double s = size;
    // The cabinet: a rounded square with a light rim.
    roundedRect(cr, s * 0.04, s * 0.04, s * 0.92, s * 0.92, s * 0.16);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, s);
    cairo_pattern_add_color_stop_rgb(face, 0.0, 0.22, 0.21, 0.24);
    cairo_pattern_add_color_stop_rgb(face, 1.0, 0.08, 0.08, 0.10);
    cairo_set_source(cr, face);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    cairo_set_line_width(cr, s * 0.03);
    setRgb(cr, 0xc8a060);
    cairo_stroke(cr);

    // The scale round the knob, from its minimum to its maximum.
    const double cx = s * 0.5, cy = s * 0.54, radius = s * 0.27;
    cairo_set_line_width(cr, s * 0.035);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int k = 0; k <= 10; ++k) {
        const double a = pointerAngle(k / 10.0);
        setRgb(cr, k <= 7 ? 0xffb030 : 0x8a8f99);
        cairo_move_to(cr, cx + std::cos(a) * radius * 1.18, cy + std::sin(a) * radius * 1.18);
        cairo_line_to(cr, cx + std::cos(a) * radius * 1.34, cy + std::sin(a) * radius * 1.34);
        cairo_stroke(cr);
    }
    drawKnobCap(cr, cx, cy, radius, pointerAngle(0.7), 0x3a3a40, 0xffb030);

    // The pilot light, top right.
    const double lx = s * 0.8, ly = s * 0.2, lr = s * 0.06;
    cairo_pattern_t* glow = cairo_pattern_create_radial(lx, ly, 0, lx, ly, lr * 2.2);
    cairo_pattern_add_color_stop_rgba(glow, 0.0, 1.0, 0.35, 0.2, 0.9);
    cairo_pattern_add_color_stop_rgba(glow, 1.0, 1.0, 0.2, 0.1, 0.0);
    cairo_arc(cr, lx, ly, lr * 2.2, 0, 2 * kPi);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    cairo_arc(cr, lx, ly, lr, 0, 2 * kPi);
    setRgb(cr, 0xff6040);
    cairo_fill(cr);
}

void drawIcons(const std::string& root)
{
    const std::string dir = root + "/resources/icons";
    if (!makeFolder(dir)) {
        fail();
        return;
    }
    for (int size : {48, 256})
        render(dir + "/quovane_" + std::to_string(size) + ".png", size, size,
               [size](cairo_t* cr) { paintIcon(cr, size); });
}

const bool registered = registerArea("icon", &drawIcons);

}  // namespace
}  // namespace skingen
