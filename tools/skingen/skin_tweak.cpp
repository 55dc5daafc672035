// The tweak window and circuit editors: the circuit board, one icon per
// component kind and analysis tool, the board pictures the modules name, the
// tube-stage editor's three schematics, and the panels of the single
// tone-stack and tube-stage tools.
#include "tools/skingen/skinDraw.h"
#include "tools/skingen/skinPanel.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace skingen;

// Draws the pictures of the circuit editors and then the backgrounds and XRC of two tool panels,
// all from drawTweakSkin(). Most pictures go through icon(), which paints the tile, sets the pen
// and hands the cairo context to a small symbol function; the board and the schematics call
// render() directly. The symbols share state through that context: they rely on the pen they are
// given, and each strokes its path before the next shape begins. Coordinates mix fractions of the
// picture's size with fixed pixel margins, so changing an icon's size moves only part of its
// symbol.
constexpr unsigned kInk = 0xf2ead2;
constexpr unsigned kCopper = 0xd8a040;
const double kDash[2] = {2.5, 2.5};

using Symbol = std::function<void(cairo_t*, double w, double h)>;

// An icon: a dark rounded tile with a copper rim and a symbol in cream ink.
void icon(const std::string& path, int w, int h, unsigned tile, const Symbol& symbol)
{
    // The lambda captures icon()'s arguments by reference, so it is valid only while icon() is
    // running.
    render(path, w, h, [&](cairo_t* cr) {
        // The path lies 1 px inside the picture because a 2 px stroke spreads 1 px to either side
        // of it; on the very edge, half the rim would be cut off.
        roundedRect(cr, 1, 1, w - 2, h - 2, 6);
        setRgb(cr, tile);
        // Filling with preserve keeps the path, so the rim is stroked along the same outline.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 2);
        setRgb(cr, kCopper);
        cairo_stroke(cr);
        // The pen a symbol starts with: 2 px wide, round caps, cream ink. The stroke above has
        // cleared the path, so the symbol also starts with an empty one.
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        setRgb(cr, kInk);
        symbol(cr, w, h);
    });
}

// Strokes at once with the current pen. cairo_stroke() takes the whole current path, so a caller
// must finish its own path first or it is drawn along with this line.
void line(cairo_t* cr, double x1, double y1, double x2, double y2)
{
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

// A glass envelope with heater, cathode, the given number of grids and the plate.
void tubeSymbol(cairo_t* cr, double w, double h, int grids)
{
    // A unit circle under a scaled matrix becomes the oval envelope: at 48 by 56 its radii are
    // 15.36 and 22.4. The matrix is restored before the stroke, or the pen would be scaled as well
    // and the outline would be hugely thick. The path survives the restore, as it is not part of
    // cairo's saved state.
    cairo_save(cr);
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, w * 0.32, h * 0.4);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_stroke(cr);
    line(cr, w * 0.36, h * 0.3, w * 0.64, h * 0.3);  // plate
    // Grids lie 0.08 of the height apart from 0.42 down, and the cathode follows from their
    // number: one grid puts it at 0.58, three grids (0.42, 0.50, 0.58) at 0.74, still inside the
    // envelope, which ends at 0.9.
    for (int g = 0; g < grids; ++g) {
        const double y = h * (0.42 + 0.08 * g);
        cairo_set_dash(cr, kDash, 2, 0);
        line(cr, w * 0.34, y, w * 0.66, y);
        // Back to a solid pen, or the cathode would come out dashed.
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    line(cr, w * 0.38, h * (0.5 + 0.08 * grids), w * 0.62, h * (0.5 + 0.08 * grids));  // cathode
}

// Draws a sine of 40 straight segments from x0 to x0 + w. The amplitude is subtracted because
// cairo's y grows downwards, so the first half wave rises. decay is the exponent over the full
// width: 0 keeps the height constant, 3 leaves about 5 % of it at the right end. At 4 cycles there
// are 10 segments to a wave; many more cycles would look jagged.
void sineOn(cairo_t* cr, double x0, double y0, double w, double amplitude, double cycles, double decay)
{
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        const double y = y0 - amplitude * std::exp(-decay * t) * std::sin(2 * kPi * cycles * t);
        if (i == 0)
            cairo_move_to(cr, x0 + w * t, y);
        else
            cairo_line_to(cr, x0 + w * t, y);
    }
    cairo_stroke(cr);
}

void caption(cairo_t* cr, const char* label, double w, double h) { text(cr, label, w / 2, h - 6, 9, kInk); }

void drawComponentIcons(const std::string& skins)
{
    // The two tile colours sort the icons: green for signal parts and the pictures between them,
    // blue for the analysis tools and for the rectifier, transformer, feedback and signal symbols.
    const unsigned tile = 0x23302a;
    const unsigned tool = 0x22283a;
    icon(skins + "/tweak_tube_v2.png", 48, 56, tile, [](cairo_t* cr, double w, double h) { tubeSymbol(cr, w, h, 1); });
    icon(skins + "/tweak_pentode.png", 48, 64, tile, [](cairo_t* cr, double w, double h) { tubeSymbol(cr, w, h, 3); });
    icon(skins + "/tweak_genfilter.png", 48, 48, tile, [](cairo_t* cr, double w, double h) {
        line(cr, 6, h * 0.75, w - 6, h * 0.75);
        cairo_move_to(cr, 6, h * 0.6);
        // Both curves have their control points level with their end points, so the bell leaves
        // the base flat and its halves meet at the peak without a corner.
        cairo_curve_to(cr, w * 0.4, h * 0.6, w * 0.42, h * 0.15, w * 0.5, h * 0.15);
        cairo_curve_to(cr, w * 0.58, h * 0.15, w * 0.6, h * 0.6, w - 6, h * 0.6);
        cairo_stroke(cr);
    });
    icon(skins + "/tweak_tonestack.png", 64, 48, tile, [](cairo_t* cr, double w, double h) {
        for (int k = 0; k < 3; ++k) {
            // On the 64 px tile the centres fall at 14.08, 32 and 49.92, so circles of radius 8
            // just fit side by side. The pointer's 5 by 5 px reach is about 7.1 px long and stays
            // inside its circle.
            const double cx = w * (0.22 + 0.28 * k);
            cairo_arc(cr, cx, h * 0.42, 8, 0, 2 * kPi);
            cairo_stroke(cr);
            line(cr, cx, h * 0.42, cx + 5, h * 0.42 - 5);
        }
        caption(cr, "B M T", w, h);
    });
    icon(skins + "/tweak_rectifier.png", 48, 48, tool, [](cairo_t* cr, double w, double h) {
        line(cr, 6, h / 2, w - 6, h / 2);
        cairo_move_to(cr, w * 0.38, h * 0.3);
        cairo_line_to(cr, w * 0.62, h * 0.5);
        cairo_line_to(cr, w * 0.38, h * 0.7);
        cairo_close_path(cr);
        cairo_stroke(cr);
        line(cr, w * 0.62, h * 0.3, w * 0.62, h * 0.7);
    });
    icon(skins + "/tweak_transformer.png", 48, 48, tool, [](cairo_t* cr, double w, double h) {
        for (int side = 0; side < 2; ++side) {
            const double x = side == 0 ? w * 0.34 : w * 0.66;
            for (int k = 0; k < 4; ++k) {
                // Half circles that bulge away from the core: cairo's angles run clockwise on
                // screen, so pi/2 to 3pi/2 is the left half and -pi/2 to pi/2 the right. At 48 px
                // the step is 7.2 px against a diameter of 7, which makes the turns read as one
                // winding.
                cairo_arc(cr, x, h * (0.24 + 0.15 * k) + 3.5, 3.5, side == 0 ? kPi / 2 : -kPi / 2,
                          side == 0 ? 3 * kPi / 2 : kPi / 2);
                cairo_stroke(cr);
            }
        }
        line(cr, w * 0.47, h * 0.2, w * 0.47, h * 0.85);
        line(cr, w * 0.53, h * 0.2, w * 0.53, h * 0.85);
    });
    icon(skins + "/tweak_nfb.png", 48, 48, tool, [](cairo_t* cr, double w, double h) {
        cairo_move_to(cr, 8, h * 0.65);
        cairo_line_to(cr, w - 8, h * 0.65);
        // A second subpath in the same stroke: the return path leaves the forward line near its
        // end, runs back above it and stops short of it at the minus sign.
        cairo_move_to(cr, w - 12, h * 0.65);
        cairo_line_to(cr, w - 12, h * 0.3);
        cairo_line_to(cr, 12, h * 0.3);
        cairo_line_to(cr, 12, h * 0.55);
        cairo_stroke(cr);
        text(cr, "-", 18, h * 0.6, 12, kInk);
    });
    icon(skins + "/tweak_signalio.png", 48, 48, tool, [](cairo_t* cr, double w, double h) {
        line(cr, 6, h * 0.35, w - 10, h * 0.35);
        line(cr, w - 16, h * 0.25, w - 10, h * 0.35);
        line(cr, w - 16, h * 0.45, w - 10, h * 0.35);
        line(cr, 10, h * 0.65, w - 6, h * 0.65);
        line(cr, 16, h * 0.55, 10, h * 0.65);
        line(cr, 16, h * 0.75, 10, h * 0.65);
    });
    icon(skins + "/tweak_frequency_response.png", 40, 40, tool, [](cairo_t* cr, double w, double h) {
        line(cr, 6, h - 8, w - 6, h - 8);
        line(cr, 8, 6, 8, h - 6);
        cairo_move_to(cr, 8, h * 0.7);
        cairo_curve_to(cr, w * 0.3, h * 0.3, w * 0.6, h * 0.3, w - 6, h * 0.6);
        cairo_stroke(cr);
    });
    icon(skins + "/tweak_thd_analysis.png", 40, 40, tool, [](cairo_t* cr, double, double h) {
        const double heights[] = {0.6, 0.35, 0.22, 0.12, 0.08};
        // Bars stand on the line h - 8 and scale with h - 14: at 40 px that is 26 px, so the first
        // bar is 15.6 px tall and the last about 2.
        for (int k = 0; k < 5; ++k) line(cr, 9 + 6 * k, h - 8, 9 + 6 * k, h - 8 - heights[k] * (h - 14));
    });
    icon(skins + "/tweak_oscilloscope.png", 40, 40, tool,
         [](cairo_t* cr, double w, double h) { sineOn(cr, 6, h / 2, w - 12, h * 0.3, 2.0, 0.0); });
    icon(skins + "/tweak_transient.png", 40, 40, tool,
         [](cairo_t* cr, double w, double h) { sineOn(cr, 6, h / 2, w - 12, h * 0.32, 4.0, 3.0); });
    icon(skins + "/tweak_ir.png", 40, 40, tool, [](cairo_t* cr, double w, double h) {
        line(cr, 6, h * 0.7, w - 6, h * 0.7);
        line(cr, 12, h * 0.7, 12, h * 0.2);
        // The ringing starts just right of the impulse and ends at w - 6, level with the base
        // line's end.
        sineOn(cr, 14, h * 0.7, w - 20, h * 0.12, 3.0, 4.0);
        text(cr, "IR", w * 0.68, h * 0.42, 9, kInk);
    });
    const auto plug = [](bool out) {
        // out is captured by value because the returned function outlives this call; a reference
        // to the parameter would dangle.
        return [out](cairo_t* cr, double w, double h) {
            cairo_rectangle(cr, out ? w * 0.55 : 8, h * 0.35, w * 0.35, h * 0.3);
            cairo_stroke(cr);
            line(cr, out ? 6 : w * 0.45, h / 2, out ? w * 0.55 : w - 6, h / 2);
            caption(cr, out ? "OUT" : "IN", w, h);
        };
    };
    icon(skins + "/tweak_input.png", 48, 48, tile, plug(false));
    icon(skins + "/tweak_output.png", 48, 48, tile, plug(true));
    icon(skins + "/tweak_none.png", 48, 48, tile, [](cairo_t* cr, double w, double h) {
        cairo_set_dash(cr, kDash, 2, 0);
        cairo_rectangle(cr, 10, 10, w - 20, h - 20);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    });
    // The pictures the modules put between their components.
    icon(skins + "/tweak_arrow_right.png", 40, 32, tile, [](cairo_t* cr, double w, double h) {
        line(cr, 6, h / 2, w - 8, h / 2);
        line(cr, w - 16, h / 2 - 7, w - 8, h / 2);
        line(cr, w - 16, h / 2 + 7, w - 8, h / 2);
    });
    icon(skins + "/tweak_gain.png", 40, 40, tile, [](cairo_t* cr, double w, double h) {
        cairo_move_to(cr, 10, 8);
        cairo_line_to(cr, w - 8, h / 2);
        cairo_line_to(cr, 10, h - 8);
        cairo_close_path(cr);
        cairo_stroke(cr);
    });
    icon(skins + "/tweak_add_2.png", 40, 40, tile, [](cairo_t* cr, double w, double h) {
        cairo_arc(cr, w / 2, h / 2, 12, 0, 2 * kPi);
        cairo_stroke(cr);
        line(cr, w / 2 - 7, h / 2, w / 2 + 7, h / 2);
        line(cr, w / 2, h / 2 - 7, w / 2, h / 2 + 7);
    });
    icon(skins + "/tweak_taps.png", 48, 40, tile, [](cairo_t* cr, double w, double h) {
        line(cr, 6, h * 0.75, w - 6, h * 0.75);
        // The tops drop by 0.1 of the height from tap to tap, so on the 40 px tile the taps are
        // 20, 16, 12 and 8 px long.
        for (int k = 0; k < 4; ++k) line(cr, 10 + 9 * k, h * 0.75, 10 + 9 * k, h * (0.25 + 0.1 * k));
    });
}

void drawCabinetIcons(const std::string& skins)
{
    const unsigned tile = 0x302820;
    icon(skins + "/tweak_cabinet_box.png", 56, 48, tile, [](cairo_t* cr, double w, double h) {
        cairo_rectangle(cr, 10, 8, w - 20, h - 16);
        cairo_stroke(cr);
        // Two short slanted strokes from the top corners hint at the box's depth.
        line(cr, 10, 8, 18, 4);
        line(cr, w - 10, 8, w - 2, 4);
    });
    for (int n : {1, 2, 4}) {
        icon(skins + "/tweak_speakers_" + std::to_string(n) + ".png", 56, 56, tile, [n](cairo_t* cr, double w, double h) {
            // The grid for n speakers: 1 gives 1 by 1, 2 gives 2 by 1, 4 gives 2 by 2. Other
            // counts would need their own case here.
            const int across = n == 1 ? 1 : 2;
            const int down = n == 4 ? 2 : 1;
            const double r = n == 1 ? 16 : 10;
            for (int i = 0; i < across; ++i)
                for (int j = 0; j < down; ++j) {
                    // Each speaker sits in the middle of its cell: two across on 56 px gives
                    // centres at 14 and 42. Adding 0.5 first keeps the division in floating point.
                    const double cx = w * (i + 0.5) / across, cy = h * (j + 0.5) / down;
                    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
                    cairo_stroke(cr);
                    cairo_arc(cr, cx, cy, r / 3, 0, 2 * kPi);
                    cairo_stroke(cr);
                }
        });
    }
    const auto microphone = [](const std::string& label) {
        // The label is copied into the closure, so the pointer from c_str() stays valid whenever
        // the symbol is drawn.
        return [label](cairo_t* cr, double w, double h) {
            // The corner radius is half the 12 px width, which gives the capsule round ends.
            roundedRect(cr, w / 2 - 6, 6, 12, h * 0.45, 6);
            cairo_stroke(cr);
            line(cr, w / 2, 6 + h * 0.45, w / 2, h - 16);
            line(cr, w / 2 - 8, h - 16, w / 2 + 8, h - 16);
            caption(cr, label.c_str(), w, h);
        };
    };
    // File name and caption use the same index, from tweak_mike_0.png marked M0 to
    // tweak_mike_19.png marked M19.
    for (int model = 0; model < 20; ++model)
        icon(skins + "/tweak_mike_" + std::to_string(model) + ".png", 40, 56, tile,
             microphone("M" + std::to_string(model)));
    icon(skins + "/tweak_mike_none.png", 40, 56, tile, [](cairo_t* cr, double w, double h) {
        line(cr, 10, 10, w - 10, h - 10);
        line(cr, w - 10, 10, 10, h - 10);
    });
}

void drawBoard(const std::string& skins)
{
    // Both must stay constants with constant initialisers: the drawing lambda uses them without
    // capturing them. The gradient below spells out 402 again, so a new height has to be changed
    // there too.
    const int w = 750, h = 402;
    render(skins + "/circuitboard.jpg", w, h, [](cairo_t* cr) {
        cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, 0, 402);
        cairo_pattern_add_color_stop_rgb(ground, 0, 0.11, 0.33, 0.19);
        cairo_pattern_add_color_stop_rgb(ground, 1, 0.07, 0.24, 0.13);
        cairo_set_source(cr, ground);
        cairo_paint(cr);
        // cairo_set_source() holds its own reference to the pattern, so this releases just the one
        // from its creation.
        cairo_pattern_destroy(ground);
        // Traces: a seeded walk of right-angled copper lines, the same on every run.
        unsigned seed = 7;
        // Unsigned arithmetic makes the overflow wrap instead of being undefined, and the upper
        // bits are used because the low ones of such a generator repeat quickly. From seed 7 the
        // first step gives 3429651764, whose upper half is 52332, so next(750) returns 582. range
        // must be above zero. Each call advances the seed, so adding, dropping or reordering calls
        // changes all the traces after it.
        const auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<unsigned>(range));
        };
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (int t = 0; t < 60; ++t) {
            double x = next(w), y = next(h);
            setRgb(cr, 0x3f8a52, 0.85);
            cairo_move_to(cr, x, y);
            for (int s = 0; s < 4; ++s) {
                // Steps alternate between sideways (-80 to 79) and up or down (-60 to 59), which
                // keeps the corners square. A walk may leave the board; cairo clips what falls
                // outside the picture.
                if (s % 2 == 0)
                    x += next(160) - 80;
                else
                    y += next(120) - 60;
                cairo_line_to(cr, x, y);
            }
            cairo_stroke(cr);
            setRgb(cr, kCopper);
            // The pad is painted after its trace to cover the line's end; the starting point gets
            // none.
            cairo_arc(cr, x, y, 4, 0, 2 * kPi);
            cairo_fill(cr);
        }
        // Mounting holes and the silk-screen frame.
        setRgb(cr, 0xe8e0c8, 0.8);
        cairo_set_line_width(cr, 1.5);
        cairo_rectangle(cr, 6.5, 6.5, w - 13, h - 13);
        cairo_stroke(cr);
        // The first corner names the pair type, and the other braces are converted to it. Each
        // hole is a copper disc with a dark one of half its radius on top, so the order of the two
        // fills matters.
        for (const auto& [hx, hy] : {std::pair<int, int>{18, 18}, {w - 18, 18}, {18, h - 18}, {w - 18, h - 18}}) {
            setRgb(cr, kCopper);
            cairo_arc(cr, hx, hy, 7, 0, 2 * kPi);
            cairo_fill(cr);
            setRgb(cr, 0x101010);
            cairo_arc(cr, hx, hy, 3.5, 0, 2 * kPi);
            cairo_fill(cr);
        }
    });
}

// The tube-stage editor's schematics: plate follower, single ended, push-pull.
void drawSchematics(const std::string& skins)
{
    // Wraps a drawing with the paper and the dark pen, so each schematic starts from the same
    // state. The drawing is copied into the result, which therefore does not depend on the
    // temporary passed in.
    const auto sheet = [](const std::function<void(cairo_t*)>& draw) {
        return [draw](cairo_t* cr) {
            setRgb(cr, 0xf6f2e6);
            cairo_paint(cr);
            cairo_set_line_width(cr, 2);
            setRgb(cr, 0x202020);
            draw(cr);
        };
    };
    // The circle's radius of 24 fixes where the leads below must start: a valve at (100, 110) has
    // its plate lead at y 86, its cathode lead at y 134 and its grid lead ending at x 76. Moving a
    // valve means moving those numbers with it.
    const auto valve = [](cairo_t* cr, double cx, double cy) {
        cairo_arc(cr, cx, cy, 24, 0, 2 * kPi);
        cairo_stroke(cr);
        line(cr, cx - 10, cy - 12, cx + 10, cy - 12);
        line(cr, cx - 12, cy, cx + 12, cy);
        line(cr, cx - 10, cy + 12, cx + 10, cy + 12);
    };
    // y1 is the upper end and y2 the lower, as the height is y2 - y1.
    const auto resistor = [](cairo_t* cr, double x, double y1, double y2) {
        cairo_rectangle(cr, x - 5, y1, 10, y2 - y1);
        cairo_stroke(cr);
    };
    render(skins + "/tube_config_pf.jpg", 200, 200, sheet([&](cairo_t* cr) {
               valve(cr, 100, 110);
               line(cr, 100, 86, 100, 70);
               resistor(cr, 100, 30, 70);
               line(cr, 100, 30, 100, 14);
               text(cr, "VPP", 130, 20, 11, 0x202020);
               line(cr, 20, 110, 76, 110);
               line(cr, 100, 134, 100, 186);
               // The output leaves at y 78, between the valve's top at 86 and the resistor's foot
               // at 70.
               line(cr, 100, 78, 170, 78);
               text(cr, "PLATE FOLLOWER", 100, 196, 9, 0x202020);
           }));
    render(skins + "/tube_config_se.jpg", 200, 200, sheet([&](cairo_t* cr) {
               valve(cr, 90, 115);
               line(cr, 90, 91, 90, 60);
               for (int k = 0; k < 4; ++k) {
                   // Four half circles of radius 5, centred at y 29, 39, 49 and 59, form one
                   // winding from 24 to 64, bulging towards the two core lines on its right.
                   cairo_arc(cr, 90, 24 + 10 * k + 5, 5, -kPi / 2, kPi / 2);
                   cairo_stroke(cr);
               }
               line(cr, 104, 20, 104, 64);
               line(cr, 110, 20, 110, 64);
               line(cr, 20, 115, 66, 115);
               line(cr, 90, 139, 90, 186);
               text(cr, "SINGLE ENDED", 100, 196, 9, 0x202020);
           }));
    render(skins + "/tube_config_pp.jpg", 200, 200, sheet([&](cairo_t* cr) {
               valve(cr, 55, 120);
               valve(cr, 145, 120);
               line(cr, 55, 96, 55, 60);
               line(cr, 145, 96, 145, 60);
               line(cr, 55, 60, 145, 60);
               // The supply lead rises from the middle of the bar that joins the plates, halfway
               // between 55 and 145.
               line(cr, 100, 60, 100, 20);
               text(cr, "PUSH-PULL", 100, 196, 9, 0x202020);
           }));
}

constexpr int kKnobType = 6;     // the effect knob layers
constexpr int kButtonType = 44;  // the effect push buttons

Control toolKnob(const char* id, int x, const char* label, float minimum, float maximum, float value)
{
    return panelKnob(id, x, 40, label, kKnobType, minimum, maximum, value);
}

Control editorButton(const char* id, int x, const char* label)
{
    return {"qelPushButton", id, x, 52, 40, 24, label,
            "<BITMAP_PATH>skins</BITMAP_PATH><Type>" + std::to_string(kButtonType) +
                "</Type><STICKY>0</STICKY><midiAware>1</midiAware>"};
}

void drawTweakSkin(const std::string& root)
{
    const std::string skins = root + "/skins";
    drawBoard(skins);
    drawComponentIcons(skins);
    drawCabinetIcons(skins);
    drawSchematics(skins);
    // Ranges and starting values are written out here, and the tables go straight to the drawing
    // calls without withModuleFacts(), so a change to a module's parameter has to be repeated by
    // hand.
    const Panel panels[] = {
        {"utl_tonestack", "IDS_UTL_TONESTACK_GUI", "TONE STACK", 128, 0x6a5a48,
         {toolKnob("IDS_BASS", 40, "BASS", 0, 10, 5), toolKnob("IDS_MID", 120, "MID", 0, 10, 5),
          toolKnob("IDS_TREBLE", 200, "TREBLE", 0, 10, 5), editorButton("IDS_TONESTACK", 300, "CIRCUIT")}},
        {"utl_tube", "IDS_UTL_TUBE_GUI", "TUBE STAGE", 128, 0x5a4a5e,
         {toolKnob("IDS_INPUT_ADJUST", 40, "INPUT", -32, 32, 0), toolKnob("IDS_OUTPUT_ADJUST", 120, "OUTPUT", -32, 32, -16),
          editorButton("IDS_TUBE", 220, "TUBE")}},
    };
    std::string xrc;
    for (const Panel& panel : panels) {
        drawBackground(skins, panel);
        xrc += xrcPanel(panel);
    }
    // Both panels are handed over together, after the loop has gathered their texts.
    addXrc(xrc);
}

// Everything in this file has internal linkage, so no other file can refer to it: the object must
// be linked in directly, as a linker may leave it out of a static library and the area would not
// be registered. The order in which different files register is not fixed.
const bool registered = registerArea("tweak", &drawTweakSkin);

}  // namespace
