// guidegen <file.pdf>: writes the user guide of the standalone application as a
// PDF, with cairo's own text on A4 pages. The text is kept here, beside the
// drawing, so a change of the program and of its guide go together.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// styleOf turns a kind into its looks, and main gives three kinds extra treatment: a Title gets
// space below it, a Heading is kept with the text after it, and an Item gets a bullet.
enum class Kind { Title, Heading, Text, Item };

// One paragraph, heading or bullet point. The adjacent literals of a long text are joined by the
// compiler, so the line breaks in the table do not show on the page; wrap decides where lines end.
struct Block {
    Kind kind;
    const char* text;
};

// The order here is the order on the pages. An Item holds no bullet of its own, since main draws
// it. Separate words with plain spaces: words() splits at nothing else, so a newline or tab would
// stay inside a word.
const Block kGuide[] = {
    {Kind::Title, "Quovane LUX user guide"},
    {Kind::Text,
     "Quovane models guitar amplifiers, cabinets and effects at the level of their circuits. The standalone "
     "application runs one chain of modules on your audio interface; the same chain runs inside hosts as a "
     "plug-in. This guide covers the standalone application."},

    {Kind::Heading, "Starting"},
    {Kind::Text,
     "The application shows its splash window, then the main window with the rack. About two seconds later it "
     "opens the audio devices. At the first start it asks for them in File > Audio devices:"},
    {Kind::Item, "Technology: ALSA for a sound card, JACK when a JACK server runs."},
    {Kind::Item, "Input and output: the device and the channels (a stereo pair or one channel)."},
    {Kind::Item, "Sample rate and, for ALSA, the latency (block length)."},
    {Kind::Text,
     "The choice is kept. At the next start the same devices are used as long as the technology offers them "
     "under the same names; other JACK clients may come and go. Without a sound card, start a JACK server on "
     "its dummy backend first (jackd --no-realtime -d dummy) and choose JACK and \"system\". In JACK's "
     "patchbays the application is the client \"Quovane\". The window title shows the processing load."},

    {Kind::Heading, "The rack"},
    {Kind::Text,
     "The first slot is the chain header: the input and output levels with their normalise buttons, the level "
     "meters and the limiter lamp, the program and bank lists with their buttons, and the OPT, HELP and INFO "
     "buttons (options, this guide, about the program). "
     "Each module of the chain has its panel below."},
    {Kind::Item, "Add a module with the button in the empty part of the rack, or right-click a panel: Replace "
                 "module, Insert module before or after, Add module at the end. The module chooser lists the "
                 "modules by category."},
    {Kind::Item, "Drag a panel by its left edge to move the module in the chain; Delete module removes it."},
    {Kind::Item, "The small buttons of a panel bypass the module, open its tweak window (the circuit and more "
                 "parameters), switch mono or stereo processing, and load or save its parameters."},

    {Kind::Heading, "Programs and banks"},
    {Kind::Text,
     "A program is the whole chain with every parameter. Programs live in banks; the factory bank comes with "
     "the application."},
    {Kind::Item, "Choose a program or bank in its list, or step through it with the arrows beside the list."},
    {Kind::Item, "Bank NEW makes an empty bank and opens its name for editing: type the name and press Return "
                 "(Escape keeps the old name). Any other button of the header also ends the edit and keeps what "
                 "you typed."},
    {Kind::Item, "Program SAVE stores the chain in the selected program. With no program selected it saves a "
                 "new one and opens its name for editing; program NEW does the same at once."},
    {Kind::Item, "Click the name in a list to rename the selected program or bank."},
    {Kind::Item, "EXPORT and IMPORT write and read single programs and whole banks as files."},
    {Kind::Text,
     "When you quit (File > Exit, the close box, or the end of your session) the chain is kept and comes back "
     "at the next start, with the program and bank it came from."},

    {Kind::Heading, "MIDI"},
    {Kind::Text,
     "File > MIDI devices chooses the MIDI input. File > MIDI mapping assigns controllers: select a parameter "
     "in the list, then move the controller. Program changes select programs of the current bank."},

    {Kind::Heading, "Other makers' VST 2 plug-ins"},
    {Kind::Text,
     "The VST Host module runs Linux VST 2 plug-ins inside the chain. Its LOAD button opens the plug-in list: "
     "the search folders (by default ~/.vst, ~/.lxvst, /usr/local/lib/vst, /usr/local/lib/lxvst, /usr/lib/vst "
     "and /usr/lib/lxvst, or $VST_PATH), and the plug-ins found there. \"Refresh now\" looks for new or "
     "removed files; each new file is queried in a separate scanner program (quovane-vstscan, beside the "
     "application), so a plug-in that crashes while it loads is marked and skipped. Choose a plug-in to load "
     "it; Close or Escape leaves the list."},

    {Kind::Heading, "Files"},
    {Kind::Text,
     "Preferences, banks, the last program, impulse responses and the session log are kept per user in "
     "~/.local/share/Harlund Electronics/Quovane LUX (or $XDG_DATA_HOME instead of ~/.local/share; the "
     "environment variable QUOVANE_SHARED_DIR names another folder). Factory files missing there are copied "
     "in at start; your own files are never overwritten."},
};

constexpr double kPageWidth = 595.0;  // A4 in points
constexpr double kPageHeight = 842.0;
// Kept free on all four sides. Body text therefore has 595 - 120 = 475 points of width, and y runs
// from 60 to 782.
constexpr double kMargin = 60.0;

// The size does more than pick the font: main also derives the line height and the baseline from
// it. The indent moves the left edge only, so indented text is narrower, 461 points for an Item.
struct Style {
    double size;
    cairo_font_weight_t weight;
    double before;  // space above the block, points
    double indent;
};

Style styleOf(Kind kind)
{
    switch (kind) {
    case Kind::Title: return {22.0, CAIRO_FONT_WEIGHT_BOLD, 0.0, 0.0};
    case Kind::Heading: return {14.0, CAIRO_FONT_WEIGHT_BOLD, 16.0, 0.0};
    case Kind::Item: return {10.5, CAIRO_FONT_WEIGHT_NORMAL, 4.0, 14.0};
    // Text leaves the switch for the return below, which also serves a value that matches no case.
    // With no default label, a compiler can warn when a new Kind is added without a case.
    case Kind::Text: break;
    }
    return {10.5, CAIRO_FONT_WEIGHT_NORMAL, 7.0, 0.0};
}

// Splits at spaces. Runs of spaces and spaces at either end give no empty words, so "a  b " yields
// "a" and "b".
std::vector<std::string> words(const char* text)
{
    std::vector<std::string> out;
    std::string word;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    // The last word usually has no space after it to push it out.
    if (!word.empty()) out.push_back(word);
    return out;
}

// Lines of at most width points in the current font.
std::vector<std::string> wrap(cairo_t* cr, const char* text, double width)
{
    // Greedy filling: words join the line until the next one would pass the width. The measuring
    // uses whatever font is set in cr, so the caller must select face and size first.
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : words(text)) {
        // The whole candidate line is measured afresh, so the joining space counts towards the
        // width.
        const std::string candidate = line.empty() ? word : line + " " + word;
        cairo_text_extents_t extents;
        cairo_text_extents(cr, candidate.c_str(), &extents);
        // The test for an empty line lets a word wider than the column stand alone and overrun it.
        // Without the test, such a word would push an empty line ahead of itself.
        if (extents.x_advance > width && !line.empty()) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: guidegen <file.pdf>\n");
        return 2;
    }
    const std::string target = argv[1];
    // The PDF grows beside its target and takes the target's name at the end, so a failed run
    // leaves an earlier guide as it was.
    const std::string temporary = target + ".tmp";
    cairo_surface_t* surface = cairo_pdf_surface_create(temporary.c_str(), kPageWidth, kPageHeight);
    // A fixed date: the same text gives the same file.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Quovane LUX user guide");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, "Harlund Electronics");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2026-01-01T00:00:00Z");
    cairo_t* cr = cairo_create(surface);
    // The top of the next line, in points from the top of the page. It is not the baseline, which
    // lies one font size lower.
    double y = kMargin;
    for (const Block& block : kGuide) {
        const Style style = styleOf(block.kind);
        // Face and size must be set before wrap is called, or the lines would be measured in the
        // font of the block before.
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, style.weight);
        cairo_set_font_size(cr, style.size);
        // Body text of 10.5 points advances 15.225 points a line.
        const double lineHeight = style.size * 1.45;
        const double left = kMargin + style.indent;
        const std::vector<std::string> lines = wrap(cr, block.text, kPageWidth - kMargin - left);
        // Added ahead of the page check, so a block that moves to a new page starts at the margin
        // without this space.
        y += style.before;
        // A heading never ends a page.
        const double keep = block.kind == Kind::Heading ? 3.0 * lineHeight : 0.0;
        // Checks room for the first line, plus three more for a heading. A heading's line is 14 *
        // 1.45 = 20.3 points, so it needs 81.2 and moves to the next page once y passes 700.8.
        if (y + lineHeight + keep > kPageHeight - kMargin) {
            cairo_show_page(cr);
            y = kMargin;
        }
        if (block.kind == Kind::Item) {
            // The bullet hangs in the indent: it starts at 63 points and the item's text at 74, on
            // the same baseline.
            cairo_move_to(cr, kMargin + 3.0, y + style.size);
            // cairo_show_text takes UTF-8; these three bytes are the bullet sign, U+2022.
            cairo_show_text(cr, "\xE2\x80\xA2");
        }
        for (const std::string& line : lines) {
            // Checked again for each line, so a long paragraph can run on to the next page. The
            // selected font stays in force across cairo_show_page.
            if (y + lineHeight > kPageHeight - kMargin) {
                cairo_show_page(cr);
                y = kMargin;
            }
            cairo_move_to(cr, left, y + style.size);
            cairo_show_text(cr, line.c_str());
            y += lineHeight;
        }
        if (block.kind == Kind::Title) y += 6.0;
    }
    // The loop ends a page just when more text needs room, so the last page is still open here.
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF. The status is read after it, so that errors met in
    // this last writing are seen too.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // A surface keeps its first error, so one check covers the earlier writes. The rename runs
    // only after a success; if either step fails, the temporary file is removed.
    if (status != CAIRO_STATUS_SUCCESS || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "guidegen: could not write %s\n", target.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
