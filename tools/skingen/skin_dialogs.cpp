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
    // The lower band takes the last 84 rows, from 716 to 800, and a two-row line at 714 separates
    // it from the light face.
    const int w = 1600, h = 800;
    render(path, w, h, [&](cairo_t* cr) {
        // The gradient runs straight down over the full height, so its lower end is mostly hidden
        // under the band drawn afterwards.
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(grad, 0, 0.93, 0.92, 0.89);
        cairo_pattern_add_color_stop_rgb(grad, 1, 0.80, 0.79, 0.76);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
        // Must come after the face, as cairo paints later shapes over earlier ones.
        cairo_rectangle(cr, 0, h - 84, w, 84);
        setRgb(cr, 0x34383e);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, h - 86, w, 2);
        setRgb(cr, 0x9a9890);
        cairo_fill(cr);
    });
}

// kind selects the icon: '!' is a warning triangle, 'x' a red disc with a cross, and any other
// value a blue disc with a question mark.
void messageIcon(const std::string& path, char kind)
{
    const int size = 48;
    render(path, size, size, [&](cairo_t* cr) {
        const double c = size / 2.0;
        // The triangle shares nothing with the disc of the other two kinds, so this branch
        // finishes the picture and leaves the drawing function.
        if (kind == '!') {
            polygon(cr, {{c, 3}, {size - 3.0, size - 5.0}, {3, size - 5.0}});
            setRgb(cr, 0xf2c230);
            // Keeps the path after filling, so outline() can trace the same triangle.
            cairo_fill_preserve(cr);
            outline(cr, 0x6a5010);
            text(cr, "!", c, size - 10, 26, 0x202020);
            return;
        }
        cairo_arc(cr, c, c, c - 3, 0, 2 * kPi);
        // 'x' is tested separately for fill, rim and symbol; a further kind needs its own case at
        // each of the three places or it comes out as a question.
        setRgb(cr, kind == 'x' ? 0xc83028 : 0x2f6fc0);
        cairo_fill_preserve(cr);
        outline(cr, kind == 'x' ? 0x601010 : 0x102c60);
        if (kind == 'x') {
            // Both diagonals are collected in one path and stroked once. Round caps extend the
            // ends by half the line width, 2.5 pixels, beyond 16 and 32.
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

// The start-up and about picture. The status lines are right-aligned and never
// wider than 85 % of the picture (less the margin), so the logo keeps to the left
// tenth, where no line reaches; the picture is tall enough for the whole start-up.
void splashPicture(const std::string& path)
{
    // strip is the tenth of the width kept for the logo: 52 of 520. The rings and both text lines
    // are placed relative to it.
    const int w = 520, h = 560, strip = 52;
    render(path, w, h, [&](cairo_t* cr) {
        // Runs from the top left corner to the bottom right, so the picture darkens diagonally.
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, w, h);
        cairo_pattern_add_color_stop_rgb(grad, 0, 0.20, 0.15, 0.10);
        cairo_pattern_add_color_stop_rgb(grad, 0.5, 0.10, 0.09, 0.08);
        cairo_pattern_add_color_stop_rgb(grad, 1, 0.05, 0.05, 0.06);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
        cairo_rectangle(cr, 0, 0, strip, h);
        setRgb(cr, 0x2a2018);
        cairo_fill(cr);
        // A one-pixel, partly transparent line marks the strip's right edge; it starts at column
        // 52, just outside the strip itself.
        cairo_rectangle(cr, strip, 0, 1, h);
        setRgb(cr, 0xd8a040, 0.6);
        cairo_fill(cr);
        // Four rings of radius 6, 11, 16 and 21 fade from 0.8 to 0.35 opacity. The largest, with
        // half its line width, reaches 22 from the centre at 26 and so stays within the strip.
        for (int i = 0; i < 4; ++i) {
            cairo_arc(cr, strip / 2.0, 34, 6 + 5 * i, 0, 2 * kPi);
            setRgb(cr, 0xd8a040, 0.8 - 0.15 * i);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        // The name reads upwards along the strip.
        cairo_save(cr);
        // The rotation turns about the translated origin, so the translation comes first. A
        // quarter turn anticlockwise makes the text run up from 20 pixels above the bottom, with
        // its baseline at column 36 and the letters' tops to the left.
        cairo_translate(cr, strip / 2.0 + 10, h - 20);
        cairo_rotate(cr, -kPi / 2);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 30);
        setRgb(cr, 0xe8d0a0);
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, "QUOVANE");
        // Undoes the move and the turn; without it the next translation would be measured along
        // the rotated axes.
        cairo_restore(cr);
        cairo_save(cr);
        // The baseline is ten pixels to the right of the name's, at column 46, so once turned this
        // reads as a second line beneath it and still fits in the strip.
        cairo_translate(cr, strip / 2.0 + 20, h - 20);
        cairo_rotate(cr, -kPi / 2);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 9);
        setRgb(cr, 0xb09870);
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, "amplifier and effects modelling");
        cairo_restore(cr);
    });
}

// The standalone application's window icon: the splash's rings on a dark tile.
void applicationIcon(const std::string& path)
{
    // The tile leaves one pixel free on each side. The rings have radii 4, 8 and 12, so the widest
    // ends at 13 from the centre, inside the tile's 15.
    const int size = 32;
    render(path, size, size, [&](cairo_t* cr) {
        roundedRect(cr, 1, 1, size - 2, size - 2, 5);
        setRgb(cr, 0x2a2018);
        cairo_fill(cr);
        for (int i = 0; i < 3; ++i) {
            cairo_arc(cr, size / 2.0, size / 2.0, 4 + 4 * i, 0, 2 * kPi);
            // Opacity falls from 0.9 through 0.65 to 0.4 as the rings widen, in the manner of the
            // splash but with one ring fewer.
            setRgb(cr, 0xd8a040, 0.9 - 0.25 * i);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
    });
}

// The chooser's card for a module without a logo of its own.
void noLogo(const std::string& path)
{
    // The same 130 x 52 as the logos moduleCard draws, so either picture fits the same place.
    render(path, 130, 52, [&](cairo_t* cr) {
        setRgb(cr, 0x3a3c40);
        // Paints the whole surface, including the corners the rounded frame leaves outside.
        cairo_paint(cr);
        roundedRect(cr, 3, 3, 124, 46, 6);
        outline(cr, 0x8a8c90);
        text(cr, "NO LOGO", 65, 31, 14, 0xc0c0c0);
    });
}

// A category's pictogram, drawn in a 64 x 64 square.
void pictogram(cairo_t* cr, int type, unsigned ink)
{
    // Colour and line width are set once for the shapes below. The width is in user units, so a
    // caller that scales the context thins the lines too: at moduleCard's 44/64 the 2.5 becomes
    // about 1.7.
    setRgb(cr, ink);
    cairo_set_line_width(cr, 2.5);
    // The numbers are the category buttons' types, 8 to 14, and the module cards use them as well.
    // A number without a case of its own is drawn as the combo.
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
        // Both outlines are stroked together, which relies on roundedRect adding to the current
        // path rather than starting a new one.
        roundedRect(cr, 36, 16, 14, 30, 6);
        cairo_stroke(cr);
        break;
    case 10:  // speakers: a cone
        cairo_arc(cr, 32, 32, 18, 0, 2 * kPi);
        cairo_stroke(cr);
        // The stroke before it cleared the path. Otherwise cairo_arc would join the small circle
        // to the end of the large one with a line.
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
        // One half wave is 11 units, so the 44 units from 10 to 54 hold two full waves and end
        // back on the middle line at 32. The sine is subtracted because y grows downwards, which
        // makes the wave rise first.
        for (int x = 10; x <= 54; ++x) cairo_line_to(cr, x, 32 - 12 * std::sin((x - 10) * kPi / 11));
        cairo_stroke(cr);
        break;
    case 13:  // tools: a wrench-like fork
        cairo_move_to(cr, 20, 48);
        cairo_line_to(cr, 40, 24);
        cairo_stroke(cr);
        // The line's end at 40,24 is 5 units from this centre, inside the radius of 7, so handle
        // and ring overlap without a gap.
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
}

// A category button of the chooser: a 64 x 64 tile with its pictogram, lit when chosen.
void categoryButton(const std::string& path, int type, bool on)
{
    render(path, 64, 64, [&](cairo_t* cr) {
        roundedRect(cr, 2, 2, 60, 60, 8);
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, 64);
        // Being chosen adds the same 0.18 to each colour component at both ends, which brightens
        // the tile and keeps its shading: the top red goes from 0.42 to 0.60.
        const double lift = on ? 0.18 : 0.0;
        cairo_pattern_add_color_stop_rgb(grad, 0, 0.42 + lift, 0.42 + lift, 0.46 + lift);
        cairo_pattern_add_color_stop_rgb(grad, 1, 0.16 + lift, 0.16 + lift, 0.19 + lift);
        cairo_set_source(cr, grad);
        // The rounded path must survive the fill, since outline() draws the rim from it; the rim
        // is orange when chosen and nearly black otherwise.
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(grad);
        outline(cr, on ? 0xffb030 : 0x101010);
        // Comes last so that the symbol lies over the tile's gradient and rim.
        pictogram(cr, type, on ? 0xffd080 : 0xb8b8c0);
    });
}

// One entry yields two files, named after name: a _logo.jpg showing the title and pictogram, and
// an .ini holding the title and description. The description is written as a single ini line, so
// it must not contain a line break.
struct ModuleCard {
    const char* name;
    const char* title;
    const char* description;
    int pictogram;  // the category button's type
    // 0xRRGGBB for the top of the logo; moduleCard halves each component for the bottom.
    unsigned colour;
};

// Every catalogue module's card, and the splitter pair's.
const ModuleCard kModuleCards[] = {
    {"amp_harlundBasalt", "Basalt",
     "Two-channel valve amplifier. Lead and rhythm share the preamp valves, one passive tone stack and a push-pull "
     "power section with supply sag; its crunch has a cutting mid-range.",
     14, 0x70503a},
    {"amp_harlundDiruzeruvu", "Basalt Plus",
     "The Basalt's bigger brother: lead and rhythm each with a control set and a branch of their own between the "
     "shared input valve and power section, for a tight high-gain lead beside a warm rhythm.",
     14, 0x3a4a70},
    {"amp_harlundCobalt", "Cobalt",
     "Three-channel valve amplifier: a glassy clean channel, and crunch and ultra channels sharing a drive path with "
     "their own tone stacks and fat switch, into a push-pull power section.",
     14, 0x305c68},
    {"amp_harlundQuarry", "Quarry",
     "Three-channel amplifier: clean with its own shelves and bright network, crunch and lead through a diode gate and "
     "three more valves, for a dense, compressed lead.",
     14, 0x5c4030},
    {"amp_harlundHeron", "Heron",
     "Valve combo with a clean and a lead channel, a spring reverb fed from the channel and one tone stack with a "
     "boost, into a pentode power section.",
     14, 0x3c5a3c},
    {"amp_harlundMeridian", "Meridian",
     "Two-channel amplifier, clean and lead, with a reverb summed in before the driver valves, a push-pull pentode "
     "stage and presence and resonance controls in its feedback loop.",
     14, 0x5a3a5a},
    {"pre_harlundBasalt", "Basalt Preamp",
     "The Basalt amplifier's preamp on its own: both channels, tone stack and gain, without the power section's "
     "presence and resonance. Feed a power amp or a cabinet after it.",
     8, 0x70503a},
    {"pre_harlundCobalt", "Cobalt Preamp",
     "The Cobalt amplifier's three channels and tone stacks as a preamp, with a light output stage. Feed a power amp "
     "or a cabinet after it.",
     8, 0x305c68},
    {"pre_harlundHeron", "Heron Preamp",
     "The Heron combo's clean and lead channels up to the third valve, with its spring reverb, closed by the output "
     "filters.",
     8, 0x3c5a3c},
    {"pre_harlundMeridian", "Meridian Preamp",
     "The Meridian amplifier's channels and reverb up to the output filters, without supply sag. Feed a power amp or "
     "a cabinet after it.",
     8, 0x5a3a5a},
    {"power_harlundBasalt", "Basalt Power Amp",
     "The Basalt's power section on its own: phase inverter, push-pull output valves with supply sag, output "
     "transformer and presence feedback.",
     9, 0x70503a},
    {"power_harlundHeron", "Heron Power Amp",
     "The Heron's driver valve with its phase split, push-pull pentodes with supply sag and the output transformer.",
     9, 0x3c5a3c},
    {"power_harlundMeridian", "Meridian Power Amp",
     "The back half of the Meridian: driver valves, push-pull pentodes with supply sag, output transformer and the "
     "presence and resonance feedback.",
     9, 0x5a3a5a},
    {"power_01", "Power Amp",
     "A generic valve power amplifier: input compressor, drive valve, push-pull pentode stage with supply sag and an "
     "output transformer between two character shelves.",
     9, 0x4a4a58},
    {"convolver", "Cabinet",
     "Speaker cabinet: each channel convolved with a loudspeaker-and-microphone impulse from the impulses folder, then "
     "a loudspeaker model and bass and treble shelves.",
     10, 0x4a3c30},
    {"reverb_3", "Convolution Reverb",
     "Reverb from a recorded room: the signal convolved with an impulse response from the reverbs folder and mixed "
     "with the dry signal.",
     12, 0x304860},
    {"ped_screamer", "Overdrive",
     "Overdrive pedal: an op-amp stage with clipping diodes in its feedback, a tone control, bass and mid shaping, a "
     "dry/wet mix and the output level. Pushes an amplifier into smooth drive.",
     11, 0x2f7a3a},
    {"ped_guvnor", "Distortion",
     "Distortion pedal: two op-amp gain stages, a diode clipper, a passive tone stack with bass, mid and treble, and "
     "a dry/wet mix.",
     11, 0x6a5a30},
    {"compressor_simple", "Compressor",
     "Soft-knee compressor pedal: threshold, ratio, attack and release per channel, and an output gain.",
     11, 0x3a5a70},
    {"limiter", "Limiter",
     "Limiter pedal: holds the level under a ceiling with a hard ratio, so peaks never clip what follows.",
     11, 0x703a3a},
    {"fx_noisegate", "Noise Gate",
     "Four-band noise gate: each band closes on its own below its threshold, so hiss between notes goes while the "
     "notes stay open.",
     11, 0x404040},
    {"chorus", "Chorus",
     "Chorus pedal: a swept delay per channel with feedback and colouring filters, blended with the dry signal.",
     11, 0x2a6a8a},
    {"flanger", "Flanger",
     "Flanger pedal: two swept delay stages in series, each with a tone stack on its wet path, a low pass and an "
     "output level.",
     11, 0x6a2a8a},
    {"fx_03", "Phaser",
     "Phaser pedal: six all-pass sections swept by a sine or ramp, with feedback, a colour filter and a dry/wet mix.",
     11, 0x8a5a2a},
    {"wah", "Wah",
     "Wah pedal: a resonant filter swept by tempo, a MIDI pedal or the playing's envelope, in low-, band- or "
     "high-pass mode, with an overtone band and a dry/wet mix.",
     11, 0x7a6a20},
    {"delay2", "Multi-tap Delay",
     "Delay with several taps at one, two, three ... delay times, each with a level, two filters and a vibrato, the "
     "last one feeding back; tap tempo sets the time.",
     11, 0x305a5a},
    {"fx_volume", "Spatialiser",
     "Stereo widener: all-pass networks that differ between left and right, a bass-delaying enhancer and a short "
     "ambience, mixed with the dry signal.",
     12, 0x3a4a6a},
    {"fx_01", "3-Band EQ",
     "Three-band parametric equaliser: a low shelf, a mid peak and a high shelf with frequency, gain and width.",
     12, 0x506040},
    {"eq8", "8-Band EQ",
     "Eight-band parametric equaliser: each band a peak, shelf, low or high pass of its own frequency, gain and "
     "width; all bands start off, so it passes the sound unchanged.",
     12, 0x506040},
    {"fx_gr8", "Graphic EQ",
     "Eight-band graphic equaliser: one slider per fixed band, each band's shape and range set in its filter "
     "editor.",
     12, 0x506040},
    {"fx_02", "Echo Reverb",
     "Reverb with echo: an echo loop and a pre-delay feeding a reverb network, coloured by three filters and mixed "
     "with the input.",
     12, 0x304860},
    {"reverb_2", "Reverb",
     "Algorithmic reverb: pre-delay, a slowly modulated reverb network, character filters and damping, mixed with the "
     "input.",
     12, 0x304860},
    {"compressor2", "Stereo Compressor",
     "Stereo-linked RMS compressor: both channels feed one detector and get one gain, so the stereo image stays put.",
     12, 0x3a5a70},
    {"compressor_tube", "Tube Compressor",
     "Valve compressor: input valve, RMS compressor, output valve and transformer, with a bass cut for the detector "
     "and a saturation control.",
     12, 0x5a4a3a},
    {"stereo_delay", "Stereo Delay",
     "Two-tap stereo delay: each channel its own short delay and level, with an ambience that dulls the longer "
     "delays. Widens a mono signal.",
     12, 0x305a5a},
    {"vsthost", "VST Host",
     "Places a VST 2 plug-in of your choice in the chain, with input and output levels, its programs and its own "
     "editor.",
     12, 0x34404c},
    {"utl_tuner", "Tuner",
     "Single-note tuner: shows the note you play and how many cents it is off; can silence the output while you "
     "tune.",
     13, 0x2a2a2a},
    {"utl_multi_tuner", "Multi Tuner",
     "Six-string tuner: strum all strings and see each one's deviation from its target note at once.",
     13, 0x2a2a2a},
    {"utl_levels", "Level",
     "Sets an output level in dB and meters the result, with a learn button that finds the input's peak.",
     13, 0x404a40},
    {"utl_stereo_levels", "Stereo Level",
     "Sets the left and right output levels in dB and meters each channel.",
     13, 0x404a40},
    {"utl_fanalyzer", "Analyser",
     "Frequency analyser: shows the spectrum of the signal at its place in the chain; the audio passes unchanged.",
     13, 0x2a3a4a},
    {"utl_tube", "Tube Stage",
     "One triode stage as a module, with input and output levels; its valve is edited in the tube editor.",
     13, 0x5a4030},
    {"utl_tonestack", "Tone Stack",
     "One passive tone stack with bass, mid and treble; its circuit is chosen in the tone-stack chooser.",
     13, 0x5a4030},
    {"utl_splitter_a", "Splitter", "Splits the signal into two chains that run side by side.", 13, 0x505050},
    {"utl_splitter_b", "Merger", "Mixes the two chains of a splitter back into one.", 13, 0x505050},
};

// Sets the largest font size up to 15 at which the label fits the width.
double fittingSize(cairo_t* cr, const char* label, double width)
{
    // The face must be selected before measuring, and the result holds only for text drawn in this
    // face and weight. The context is left with this font and the last size tried.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    double size = 15;
    // Goes down in half steps from 15 and stops at the first size that fits. 8 is the floor: it is
    // returned without being measured, even for a label that is still wider.
    for (; size > 8; size -= 0.5) {
        cairo_set_font_size(cr, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, label, &extents);
        // Compares the inked width of the glyphs, not the advance to the next character.
        if (extents.width <= width) break;
    }
    return size;
}

// The chooser's logo (130 x 52: the category's pictogram and the module's name) and
// its text card. 130 pixels leave the card's 400 to the logo's border and the text
// wrapped at 250.
void moduleCard(const std::string& skins, const ModuleCard& card)
{
    // The file name is the module's name plus _logo.jpg, so name must match what the chooser looks
    // up.
    render(skins + "/" + card.name + "_logo.jpg", 130, 52, [&](cairo_t* cr) {
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, 52);
        // Splits the colour into cairo's 0 to 1 components; 0x70503a becomes about 0.44, 0.31 and
        // 0.23.
        const double r = ((card.colour >> 16) & 255) / 255.0, g = ((card.colour >> 8) & 255) / 255.0,
                     b = (card.colour & 255) / 255.0;
        cairo_pattern_add_color_stop_rgb(grad, 0, r, g, b);
        cairo_pattern_add_color_stop_rgb(grad, 1, r * 0.5, g * 0.5, b * 0.5);
        cairo_rectangle(cr, 0, 0, 130, 52);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
        // The pictogram is designed for 64 x 64, so the coordinate system is changed for it alone
        // and restored before the text, which counts in plain pixels.
        cairo_save(cr);
        cairo_translate(cr, 2, 4);
        // Shrinks 64 units to 44 pixels. From the offset 2,4 the symbol's square ends at 46,48,
        // leaving four rows free above and below in the 52-pixel logo.
        cairo_scale(cr, 44.0 / 64, 44.0 / 64);
        pictogram(cr, card.pictogram, 0xe8d8b8);
        cairo_restore(cr);
        // A two-word name too wide for one line goes on two.
        const std::string title = card.title;
        // Text 78 wide centred on 88 spans 49 to 127: three pixels clear of the pictogram's square
        // on the left and of the edge on the right.
        const double room = 78, centre = 88;
        const std::string::size_type blank = title.find(' ');
        // A name stays on one line if it fits at size 11 or more, or if it has no blank to break
        // at. A long single word is therefore shrunk further, down to 8, instead of being split.
        if (fittingSize(cr, title.c_str(), room) >= 11 || blank == std::string::npos) {
            text(cr, title.c_str(), centre, 31, fittingSize(cr, title.c_str(), room), 0xf4ecd8);
        } else {
            // Breaks at the first blank only, so Basalt Power Amp becomes Basalt over Power Amp.
            const std::string first = title.substr(0, blank), second = title.substr(blank + 1);
            // Both lines take the smaller of their two fitting sizes, so neither overflows and
            // they look alike.
            const double size = std::fmin(fittingSize(cr, first.c_str(), room), fittingSize(cr, second.c_str(), room));
            text(cr, first.c_str(), centre, 24, size, 0xf4ecd8);
            // The second baseline follows the text size with three pixels to spare: at size 15 it
            // lies at 42, at size 11 at 38.
            text(cr, second.c_str(), centre, 24 + size + 3, size, 0xf4ecd8);
        }
    });
    // Title and description are copied unchanged, each on the line of its key.
    const std::string ini = std::string("[module]\nModule name = ") + card.title + "\nDescription = " +
                            card.description + "\n";
    // The vector holds the string's characters without a terminating zero, so the file ends with
    // the last line break.
    writeIfChanged(skins + "/" + card.name + ".ini", std::vector<unsigned char>(ini.begin(), ini.end()));
}

// The chain header's buttons: push variants 600 to 609.
struct HeaderButton {
    // Links three things: the XRC <Type>, the picture's file name and the entry headerButtonXrc
    // looks for. It must be unique, as the search takes the first match.
    int type;
    const char* label;
    // Width and height go into both the picture and the XRC <size>, so the button is never drawn
    // at one size and placed at another.
    int w;
    int h;
};
// The single list of header buttons: drawDialogs draws a picture pair for each entry, and
// chainHeaderXrc can place only types found here. The same entry may be placed several times, as
// NEW is for programs and for banks.
const HeaderButton kHeaderButtons[] = {
    {600, "NEW", 30, 18},  {601, "SAVE", 30, 18}, {602, "DEL", 30, 18},   {603, "CLR", 30, 18},
    {604, "IMP", 30, 18},  {605, "EXP", 30, 18},  {606, "HELP", 36, 16},  {607, "INFO", 36, 16},
    {608, "NORM", 40, 16}, {609, "OPT", 36, 16},
};

std::string headerButtonXrc(const char* id, int type, int x, int y, bool sticky, const char* tip)
{
    // The caller gives type and position only; the size comes from the table entry.
    for (const HeaderButton& b : kHeaderButtons) {
        if (b.type != type) continue;
        char object[512];
        // snprintf stops at the buffer's size and would cut off the closing tag, so id and tip
        // have to stay short enough for 512 characters in total. The tip goes into XML unescaped
        // and must not contain markup characters.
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
    // Reached when no entry has this type: the failure is reported and an empty string returned,
    // so the panel's XRC gains no object for it.
    fail();
    return std::string();
}

// The chain header panel: level knobs with their normalise buttons, three meters and
// the limiter lamp on the left; programs and banks in the middle; options, guide and
// about on the right.
std::string chainHeaderXrc()
{
    // The string grows by one object after another between this opening tag and the closing one at
    // the end. The positions below are hand-placed within 750 x 64.
    std::string x = "  <object class=\"wxPanel\" name=\"IDS_CHAINHEADERPANEL\">\n"
                    "    <size>750,64</size>\n"
                    "    <style>wxTAB_TRAVERSAL</style>\n";
    // Both level knobs share size, top and range, -24 to 24 from 0; only id, left edge and tip
    // differ. The buffer is larger than the others because this object has the most properties.
    const auto knob = [](const char* id, int left, const char* tip) {
        char object[640];
        // ValuePrintf is written with doubled percent signs so that the XRC receives %.1f %s. A
        // tip such as Input level: %.1f dB is an argument, not part of the format, and passes
        // through with its single percent sign.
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
    // Builds the level bars and the limiter lamp from one class. Type 2 is the lamp, ranging from
    // 0 to 1 and starting at 0; the other type used here is a bar from -60 to 6 that starts empty
    // at -60.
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
    // Both lists share the left edge 336 and the width 160, so they end at 496, just before the
    // button rows that start at 500.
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
    // The knob covers 36 to 84, and the button and meters beside it start at 88.
    x += knob("IDS_INPUT_LEVEL", 36, "Input level: %.1f dB");
    // Type 608 is 16 high, so it ends at row 22, above the first meter at 26. It is sticky, unlike
    // the program and bank buttons.
    x += headerButtonXrc("IDS_NORMALIZE_INPUT", 608, 88, 6, true, "Normalise the input level");
    // The three bars are 10 high and 12 apart, at 26, 38 and 50, so the last ends at row 60 of 64.
    x += meter("IDS_PROGRESS_INPUT", 0, 88, 26, 120, 10, "Input level");
    x += meter("IDS_PROGRESS_OUTPUT", 0, 88, 38, 120, 10, "Output level");
    x += meter("IDS_PROGRESS_DAC", 0, 88, 50, 120, 10, "Converter level");
    // Starts at 212, four pixels after the bars end at 208; type 2 gives it the lamp's 0 to 1
    // range.
    x += meter("IDS_LIMIT_LAMP", 2, 212, 44, 16, 16, "Limiter");
    // The mirror of the input side: this button runs from 234 to 274 and its knob from 280 to 328,
    // before the drop-downs at 336.
    x += headerButtonXrc("IDS_NORMALIZE_OUTPUT", 608, 234, 6, true, "Normalise the output level");
    x += knob("IDS_OUTPUT_LEVEL", 280, "Output level: %.1f dB");
    x += dropDown("IDS_DROPDOWN_PROGRAMS", 8, "Programs");
    // The order of the entries is the order on screen from left to right; the types pick label and
    // size from kHeaderButtons.
    const struct {
        const char* id;
        int type;
        const char* tip;
    } programButtons[] = {{"IDS_NEW_PROGRAM", 600, "New program"},      {"IDS_SAVE_PROGRAM", 601, "Save program"},
                          {"IDS_DELETE_PROGRAM", 602, "Delete program"}, {"IDS_CLEAR_PRESET", 603, "Clear the chain"},
                          {"IDS_IMPORT_PROGRAM", 604, "Import program"}, {"IDS_EXPORT_PROGRAM", 605, "Export program"}};
    // Six buttons of width 30 placed 30 apart touch each other and end at 680, two pixels before
    // the column at 682. A seventh would run into that column.
    int left = 500;
    for (const auto& b : programButtons) {
        x += headerButtonXrc(b.id, b.type, left, 8, false, b.tip);
        left += 30;
    }
    // The second row repeats the first 30 pixels lower, with list and buttons at the same height.
    x += dropDown("IDS_DROPDOWN_BANKS", 38, "Banks");
    // Reuses the program buttons' types, so the pictures are shared and only ids and tips differ.
    // There is no clear button, which leaves five.
    const struct {
        const char* id;
        int type;
        const char* tip;
    } bankButtons[] = {{"IDS_NEW_BANK", 600, "New bank"},       {"IDS_SAVE_BANK", 601, "Save bank"},
                       {"IDS_DELETE_BANK", 602, "Delete bank"}, {"IDS_IMPORT_BANK", 604, "Import bank"},
                       {"IDS_EXPORT_BANK", 605, "Export bank"}};
    // Starts the row again at the left edge, as the loop above has moved it to 680.
    left = 500;
    for (const auto& b : bankButtons) {
        x += headerButtonXrc(b.id, b.type, left, 38, false, b.tip);
        left += 30;
    }
    // The header sets the options button's variant (88 or 96) from the engine's precision.
    x += headerButtonXrc("IDS_OPTIONS", 609, 682, 4, false, "Program options.");
    // The right column steps by 20 with buttons 16 high: rows 4, 24 and 44, the last ending at 60.
    x += headerButtonXrc("IDS_HELP_FILE", 606, 682, 24, false, "Open the user guide");
    x += headerButtonXrc("IDS_ABOUT", 607, 682, 44, false, "About");
    x += "  </object>\n";
    return x;
}

// Writes the pictures first and hands over the chain header's XRC last. That XRC refers to the 600
// to 609 pictures by type number alone, so both sides depend on kHeaderButtons.
void drawDialogs(const std::string& root)
{
    const std::string skins = root + "/skins";
    messageBackground(skins + "/mb_background.jpg");
    // These kind characters are the ones messageIcon tests for; '?' works through its final else
    // branch.
    messageIcon(skins + "/mb_error.png", 'x');
    messageIcon(skins + "/mb_question.png", '?');
    messageIcon(skins + "/mb_exclamation.png", '!');
    splashPicture(skins + "/splash.jpg");
    applicationIcon(skins + "/live.ico");
    noLogo(skins + "/no_logo.jpg");
    // The range must match the cases in pictogram(), where 14 is the default. Each type gets an
    // unlit and a lit picture, told apart by off and on in the file name.
    for (int type = 8; type <= 14; ++type) {
        categoryButton(skins + "/pushbutton_off_" + std::to_string(type) + ".png", type, false);
        categoryButton(skins + "/pushbutton_on_" + std::to_string(type) + ".png", type, true);
    }
    // Writes a logo and an ini file per entry, so a new module needs only a new line in the table.
    for (const ModuleCard& card : kModuleCards) moduleCard(skins, card);
    // The number in the file name is the button's type, in the same pattern as the category
    // buttons; 600 and up keeps clear of their 8 to 14.
    for (const HeaderButton& b : kHeaderButtons) {
        labelButton(skins + "/pushbutton_off_" + std::to_string(b.type) + ".png", b.w, b.h, b.label, false);
        labelButton(skins + "/pushbutton_on_" + std::to_string(b.type) + ".png", b.w, b.h, b.label, true);
    }
    addXrc(chainHeaderXrc());
}

// Initialising this constant registers drawDialogs under the name dialogs; the drawing itself
// happens when the registered function is called with the output root.
const bool registered = registerArea("dialogs", &drawDialogs);

}  // namespace
