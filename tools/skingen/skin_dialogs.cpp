// The editor's dialogs: the message box's background and icons, the splash picture,
// the chooser's cards and category buttons, the chain header.
#include "tools/skingen/skinDraw.h"

#include <string>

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

void drawDialogs(const std::string& root)
{
    const std::string skins = root + "/skins";
    messageBackground(skins + "/mb_background.jpg");
    messageIcon(skins + "/mb_error.png", 'x');
    messageIcon(skins + "/mb_question.png", '?');
    messageIcon(skins + "/mb_exclamation.png", '!');
    splashPicture(skins + "/splash.jpg");
    noLogo(skins + "/no_logo.jpg");
}

const bool registered = registerArea("dialogs", &drawDialogs);

}  // namespace
