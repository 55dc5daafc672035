// Drawing and file helpers shared by every skin area.
#include "tools/skingen/skinDraw.h"

#include "primitives/qelBitmap/qelSharedBitmap.h"

#include <cairo.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace skingen {

namespace {
// Failures are counted and the run goes on, so one run can report several bad files. The total is
// read through failures().
int g_failures = 0;
// Counts files really replaced or created; a file whose bytes already match is not included.
int g_written = 0;
}  // namespace

// Owns an image surface and the context drawing on it, for the length of one render. The surface
// must stay declared before cr, since members are initialised in that order and cr is made from
// it. Do not copy a Canvas: both copies would release the same handles. A new image surface starts
// fully transparent.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(int w, int h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface))
    {
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// Converts cairo's premultiplied pixels into a wxImage with straight alpha.
wxImage toImage(cairo_surface_t* surface, bool withAlpha)
{
    // cairo may hold back drawing; the flush brings the pixel memory up to date before it is read
    // directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    // Rows may be padded, so they are found by the stride in bytes and not by w * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The false skips clearing the pixels, as the loop below sets them all.
    wxImage image(w, h, false);
    if (withAlpha) image.InitAlpha();
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            // ARGB32 is one 32-bit value in the machine's own byte order with alpha on top, so
            // these shifts hold on either byte order.
            const uint32_t p = row[x];
            const unsigned a = p >> 24;
            unsigned r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            // Divides the alpha back out, rounding to nearest: a stored red of 64 at alpha 128
            // gives (16320 + 64) / 128 = 128. Alpha 0 is left out because it would divide by zero,
            // and 255 because nothing would change.
            if (a > 0 && a < 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            // A premultiplied channel equal to its alpha comes out as exactly 255; the clamp
            // catches a channel above its alpha, which would wrap round in the cast.
            image.SetRGB(x, y, static_cast<unsigned char>(r > 255 ? 255 : r),
                         static_cast<unsigned char>(g > 255 ? 255 : g), static_cast<unsigned char>(b > 255 ? 255 : b));
            if (withAlpha) image.SetAlpha(x, y, static_cast<unsigned char>(a));
        }
    }
    return image;
}

// A file that cannot be opened counts as different, so a missing file gets written.
bool sameBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return old == bytes;
}

// Leaves a file with the same bytes untouched, so its modification time stays and build steps that
// go by time need not run again. Problems are printed and counted, not returned.
void writeIfChanged(const std::string& path, const std::vector<unsigned char>& bytes)
{
    if (sameBytes(path, bytes)) return;
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "skingen: cannot write %s\n", temporary.c_str());
            ++g_failures;
            return;
        }
    }
    // The inner block has ended, so the stream is closed before the file gets its final name.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "skingen: cannot rename %s\n", temporary.c_str());
        ++g_failures;
        return;
    }
    ++g_written;
}

// Encodes in memory first, because writeIfChanged compares the finished bytes with those on disk.
// The suffix of the path picks the format.
void save(const wxImage& image, const std::string& path)
{
    wxMemoryOutputStream stream;
    // SetOption changes the image it is called on, and the parameter is const.
    wxImage copy = image;
    const auto endsWith = [&path](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return path.size() > n && path.compare(path.size() - n, n, suffix) == 0;
    };
    const bool jpeg = endsWith(".jpg");
    if (jpeg) copy.SetOption(wxIMAGE_OPTION_QUALITY, 92);
    // Whatever ends in neither .jpg nor .ico is encoded as PNG. wxWidgets must have the handler
    // for the format registered before this, or SaveFile fails and the image is counted as a
    // failure.
    const wxBitmapType type = jpeg ? wxBITMAP_TYPE_JPEG : endsWith(".ico") ? wxBITMAP_TYPE_ICO : wxBITMAP_TYPE_PNG;
    if (!copy.SaveFile(stream, type)) {
        std::fprintf(stderr, "skingen: cannot encode %s\n", path.c_str());
        ++g_failures;
        return;
    }
    std::vector<unsigned char> bytes(stream.GetLength());
    stream.CopyTo(bytes.data(), bytes.size());
    writeIfChanged(path, bytes);
}

// The way from a painter to a file: a fresh transparent canvas, one call of paint, conversion to a
// wxImage, then save. Painters work in pixels with y pointing down.
void render(const std::string& path, int w, int h, const Painter& paint)
{
    Canvas canvas(w, h);
    paint(canvas.cr);
    // JPEG has no alpha channel. The alpha is dropped and not blended with a ground, so a painter
    // for a .jpg should cover the whole canvas first, as the two in graphImages do.
    const bool jpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
    save(toImage(canvas.surface, !jpeg), path);
}

// Takes 0xRRGGBB: 0xffa030 becomes 1.0, 0.627 and 0.188. It replaces the context's current source,
// including a gradient set earlier.
void setRgb(cairo_t* cr, unsigned rgb, double alpha)
{
    cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha);
}

// Strokes the current path one pixel wide in rgb.
void outline(cairo_t* cr, unsigned rgb)
{
    // The stroke uses up the path. Callers that want a filled shape with an edge use
    // cairo_fill_preserve first, so that the path is still there for this call.
    setRgb(cr, rgb);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A closed path through the points.
void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points)
{
    // Adds to the current path without starting a new one, so a caller can join further shapes and
    // fill them together, as folderButton does with its bar.
    bool first = true;
    for (const auto& p : points) {
        if (first)
            cairo_move_to(cr, p.first, p.second);
        else
            cairo_line_to(cr, p.first, p.second);
        first = false;
    }
    cairo_close_path(cr);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Without a new sub-path, cairo_arc would draw a line from the current point, if there is one,
    // to the start of the first corner.
    cairo_new_sub_path(cr);
    // The corners run clockwise from the top right, since angles grow clockwise with y down.
    // cairo_arc joins each arc to the one before with a straight line, and those lines are the
    // sides.
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Centres the label across cx but takes the baseline as given, so callers place it vertically
// themselves, often as a share of the height. The label is not shrunk to fit.
void text(cairo_t* cr, const char* label, double cx, double baseline, double size, unsigned rgb, bool bold)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label, &extents);
    setRgb(cr, rgb);
    // Centres the visible ink and not the advance width. With a width of 40, a bearing of 2 and cx
    // at 50, the pen starts at 28 and the ink covers 30 to 70.
    cairo_move_to(cr, cx - extents.width / 2 - extents.x_bearing, baseline);
    cairo_show_text(cr, label);
}

// A knob cap seen from above; the pointer at screen angle `pointer` (radians,
// clockwise from +x with y down).
void drawKnobCap(cairo_t* cr, double cx, double cy, double radius, double pointer, unsigned body, unsigned mark)
{
    // The small inner circle sits up and to the left of the centre, which puts the highlight there
    // and darkens the rim on the far side.
    cairo_pattern_t* grad = cairo_pattern_create_radial(cx - radius * 0.35, cy - radius * 0.4, radius * 0.1, cx, cy,
                                                        radius);
    const double r = ((body >> 16) & 255) / 255.0, g = ((body >> 8) & 255) / 255.0, b = (body & 255) / 255.0;
    // Lightening by 0.35 can pass full brightness, so it is capped at 1; the dark stop is a
    // product and cannot.
    cairo_pattern_add_color_stop_rgb(grad, 0.0, std::fmin(1, r + 0.35), std::fmin(1, g + 0.35), std::fmin(1, b + 0.35));
    cairo_pattern_add_color_stop_rgb(grad, 1.0, r * 0.55, g * 0.55, b * 0.55);
    cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
    cairo_set_source(cr, grad);
    cairo_fill(cr);
    // The context holds its own reference to its source, so the pattern may be released here.
    cairo_pattern_destroy(grad);
    // Grip ridges round the rim.
    cairo_set_line_width(cr, radius * 0.04);
    for (int k = 0; k < 24; ++k) {
        // Ridges stand 15 degrees apart, counted from the pointer, so the whole rim turns with it
        // from one drawing to the next.
        const double a = pointer + k * 2 * kPi / 24;
        setRgb(cr, 0x000000, 0.35);
        cairo_move_to(cr, cx + std::cos(a) * radius * 0.86, cy + std::sin(a) * radius * 0.86);
        cairo_line_to(cr, cx + std::cos(a) * radius * 0.98, cy + std::sin(a) * radius * 0.98);
        cairo_stroke(cr);
    }
    cairo_set_line_width(cr, radius * 0.12);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setRgb(cr, mark);
    cairo_move_to(cr, cx + std::cos(pointer) * radius * 0.25, cy + std::sin(pointer) * radius * 0.25);
    cairo_line_to(cr, cx + std::cos(pointer) * radius * 0.82, cy + std::sin(pointer) * radius * 0.82);
    cairo_stroke(cr);
}

// Screen angle of the pointer for a knob position p in 0..1: lower left at the
// minimum, clockwise through the top to lower right.
double pointerAngle(double p) { return kPi * 0.75 + p * kPi * 1.5; }

// Writes the separate layers of one knob type, told apart by the name's prefix and sharing the
// type number. The body and mark colours reach the rotating cap only.
void knobLayers(const std::string& dir, int type, unsigned body, unsigned mark)
{
    const int size = 48;
    const std::string n = std::to_string(type) + ".png";
    // Drawn at twice the size of the other layers, with the pointer at the minimum position. At
    // half scale the cap's radius is 18.7 pixels, which leaves the back's scale marks, starting at
    // 20.2, in view.
    render(dir + "/knob_rotate_" + n, size * 2, size * 2, [&](cairo_t* cr) {
        drawKnobCap(cr, size, size, size * 0.78, pointerAngle(0.0), body, mark);
    });
    render(dir + "/knob_back_" + n, size, size, [&](cairo_t* cr) {
        cairo_arc(cr, size / 2.0, size / 2.0, size * 0.48, 0, 2 * kPi);
        setRgb(cr, 0x101010, 0.85);
        cairo_fill(cr);
        setRgb(cr, 0xd0c8b0);
        cairo_set_line_width(cr, 1.2);
        // Eleven marks, 27 degrees apart. The middle one, k = 5, has the angle 135 + 135 = 270
        // degrees, which is straight up with y down.
        for (int k = 0; k <= 10; ++k) {
            const double a = pointerAngle(k / 10.0);
            cairo_move_to(cr, size / 2.0 + std::cos(a) * size * 0.42, size / 2.0 + std::sin(a) * size * 0.42);
            cairo_line_to(cr, size / 2.0 + std::cos(a) * size * 0.47, size / 2.0 + std::sin(a) * size * 0.47);
            cairo_stroke(cr);
        }
    });
    render(dir + "/knob_overlay_" + n, size, size, [&](cairo_t* cr) {
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, size);
        cairo_pattern_add_color_stop_rgba(grad, 0.0, 1, 1, 1, 0.45);
        // The gloss has faded out by half height. A gradient carries its last stop onwards, so the
        // lower half stays clear.
        cairo_pattern_add_color_stop_rgba(grad, 0.5, 1, 1, 1, 0.0);
        cairo_arc(cr, size / 2.0, size / 2.0, size * 0.36, 0, 2 * kPi);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
    });
    render(dir + "/knob_rotateshadow_" + n, size, size, [&](cairo_t* cr) {
        // Inside the inner circle the shadow keeps its full 0.6. It reaches zero at 0.46 of the
        // size, the radius of the arc filled below, so the disc shows no hard edge.
        cairo_pattern_t* grad = cairo_pattern_create_radial(size / 2.0, size / 2.0, size * 0.3, size / 2.0,
                                                            size / 2.0, size * 0.46);
        cairo_pattern_add_color_stop_rgba(grad, 0.0, 0, 0, 0, 0.6);
        cairo_pattern_add_color_stop_rgba(grad, 1.0, 0, 0, 0, 0.0);
        cairo_arc(cr, size / 2.0, size / 2.0, size * 0.46, 0, 2 * kPi);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
    });
    render(dir + "/knob_handle_min_" + n, 6, 6, [&](cairo_t* cr) {
        cairo_arc(cr, 3, 3, 2.6, 0, 2 * kPi);
        setRgb(cr, 0x604030);
        cairo_fill(cr);
    });
    render(dir + "/knob_handle_max_" + n, 6, 6, [&](cairo_t* cr) {
        cairo_arc(cr, 3, 3, 2.6, 0, 2 * kPi);
        setRgb(cr, 0xff4020);
        cairo_fill(cr);
    });
}

// Stacks square frames downwards in one image: frame k starts at y = k * size, the first shows the
// minimum and the last the maximum.
void filmStrip(const std::string& path, int size, int frames, unsigned body, unsigned mark)
{
    render(path, size, size * frames, [&](cairo_t* cr) {
        for (int k = 0; k < frames; ++k) {
            // Dividing by frames - 1 makes the last frame reach exactly 1: with 5 frames the
            // positions are 0, 0.25, 0.5, 0.75 and 1. A single frame would divide by zero, so it
            // shows the minimum.
            const double p = frames > 1 ? static_cast<double>(k) / (frames - 1) : 0.0;
            const double cy = k * size + size / 2.0;
            // Shadow below the cap, then the cap with a value ring.
            cairo_arc(cr, size / 2.0 + size * 0.03, cy + size * 0.04, size * 0.36, 0, 2 * kPi);
            setRgb(cr, 0x000000, 0.35);
            cairo_fill(cr);
            cairo_set_line_width(cr, size * 0.05);
            setRgb(cr, 0xffa030, 0.9);
            // The ring grows from the minimum to the pointer, 270 degrees at full value. cairo_arc
            // adds full turns to an end angle below its start; the tiny extra keeps the end above
            // the start at p = 0, where the ring is too short to see.
            cairo_arc(cr, size / 2.0, cy, size * 0.43, pointerAngle(0.0), pointerAngle(0.0) + 1e-6 + p * kPi * 1.5);
            cairo_stroke(cr);
            drawKnobCap(cr, size / 2.0, cy, size * 0.35, pointerAngle(p), body, mark);
        }
    });
}

// A scale to lie round a knob, on a transparent ground. It takes its angles from pointerAngle, so
// its marks line up with the pointers of knobLayers and filmStrip.
void decoration(const std::string& path, int size, unsigned colour)
{
    render(path, size, size, [&](cairo_t* cr) {
        setRgb(cr, colour);
        cairo_set_line_width(cr, 1.0);
        for (int k = 0; k <= 20; ++k) {
            const double a = pointerAngle(k / 20.0);
            // Marks 0, 5, 10, 15 and 20 are the long ones. For a size of 100 they run from radius
            // 40 to 49, the others from 44.
            const double inner = k % 5 == 0 ? 0.40 : 0.44;
            cairo_move_to(cr, size / 2.0 + std::cos(a) * size * inner, size / 2.0 + std::sin(a) * size * inner);
            cairo_line_to(cr, size / 2.0 + std::cos(a) * size * 0.49, size / 2.0 + std::sin(a) * size * 0.49);
            cairo_stroke(cr);
        }
    });
}

// One state of a button with a round lamp. The led colour matters for the lit image alone; the
// unlit lamp has a fixed dark brown.
void pushButton(const std::string& path, int w, int h, bool lit, unsigned led)
{
    render(path, w, h, [&](cairo_t* cr) {
        roundedRect(cr, 1, 1, w - 2, h - 2, 4);
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(grad, 0.0, 0.55, 0.55, 0.58);
        cairo_pattern_add_color_stop_rgb(grad, 1.0, 0.22, 0.22, 0.25);
        cairo_set_source(cr, grad);
        // Keeps the path, so the outline follows the very edge that was filled.
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(grad);
        outline(cr, 0x101010);
        // The lamp's radius goes by the height, 4.4 pixels for a button 20 high. The outline's
        // stroke has emptied the path, so no line runs from the border to this circle.
        cairo_arc(cr, w / 2.0, h / 2.0, h * 0.22, 0, 2 * kPi);
        if (lit)
            setRgb(cr, led);
        else
            setRgb(cr, 0x302820);
        cairo_fill(cr);
    });
}

// A push button face with a centred label; lit faces glow green.
void labelButton(const std::string& path, int w, int h, const char* label, bool lit)
{
    render(path, w, h, [&](cairo_t* cr) {
        roundedRect(cr, 1, 1, w - 2, h - 2, 5);
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, h);
        // The lit face differs in its upper colour, where green stands above red and blue; both
        // states end in the same dark grey.
        cairo_pattern_add_color_stop_rgb(grad, 0.0, lit ? 0.35 : 0.42, lit ? 0.45 : 0.42, lit ? 0.35 : 0.46);
        cairo_pattern_add_color_stop_rgb(grad, 1.0, 0.16, 0.16, 0.18);
        cairo_set_source(cr, grad);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(grad);
        outline(cr, 0x050505);
        // Size and baseline go by the height: 24 pixels give 10.08 type on a baseline at 16.32. A
        // label too long for w runs over the edge, so choose w to suit it.
        text(cr, label, w / 2.0, h * 0.68, h * 0.42, lit ? 0xc0ffc0 : 0xe8e8e8);
    });
}

void sliderHandle(const std::string& path, int w, int h, unsigned colour)
{
    render(path, w, h, [&](cairo_t* cr) {
        // Set in by half a pixel, so the one-pixel outline falls on whole pixels along the
        // straight sides.
        roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
        setRgb(cr, colour);
        cairo_fill_preserve(cr);
        outline(cr, 0x000000);
        setRgb(cr, 0xffffff, 0.8);
        // The light line runs along the longer side: a 30 by 12 handle gets one from x = 2 to 28
        // at y = 6. A square handle gets a vertical one. Its width is the 1 that outline has left
        // set.
        if (w > h) {
            cairo_move_to(cr, 2, h / 2.0);
            cairo_line_to(cr, w - 2, h / 2.0);
        } else {
            cairo_move_to(cr, w / 2.0, 2);
            cairo_line_to(cr, w / 2.0, h - 2);
        }
        cairo_stroke(cr);
    });
}

// A box-shaped button body seen from the left (view 0) to the right of a panel.
void perspectiveBody(const std::string& path, int size, int viewsPerHalf)
{
    // A strip of frames from top to bottom: the first half has the deeper body and lighter face,
    // the second half a shallow body and darker face. Both halves hold the same views in the same
    // order.
    render(path, size, size * viewsPerHalf * 2, [&](cairo_t* cr) {
        for (int half = 0; half < 2; ++half) {
            for (int v = 0; v < viewsPerHalf; ++v) {
                const double top = (half * viewsPerHalf + v) * size;
                // Runs from -0.5 in the first view to 0.5 in the last. A lone view would divide by
                // zero, so it is seen straight on.
                const double lean = viewsPerHalf > 1 ? (static_cast<double>(v) / (viewsPerHalf - 1) - 0.5) : 0.0;
                const double depth = half == 0 ? 5.0 : 2.0;
                const double side = -lean * depth * 1.6;
                // The dark side shows at one edge only. A positive side, 4 in the first view of
                // the first half, widens the box to the right; a negative one moves its left edge
                // out by the same amount. The face drawn next covers the rest.
                cairo_rectangle(cr, 3 + (side < 0 ? side : 0), top + 3, size - 6 + std::fabs(side), size - 6 + depth);
                setRgb(cr, 0x1a1a1a);
                cairo_fill(cr);
                cairo_rectangle(cr, 3, top + 3, size - 6, size - 6);
                setRgb(cr, half == 0 ? 0x6a6a70 : 0x4a4a50);
                cairo_fill(cr);
            }
        }
    });
}

// The face is a separate transparent image, and the margin of 15 percent round it stays clear. The
// two states differ in colour alone.
void perspectiveFace(const std::string& path, int size, bool on)
{
    render(path, size, size, [&](cairo_t* cr) {
        roundedRect(cr, size * 0.15, size * 0.15, size * 0.7, size * 0.7, size * 0.08);
        setRgb(cr, on ? 0x30c040 : 0x808088);
        cairo_fill(cr);
        text(cr, "M", size / 2.0, size * 0.66, size * 0.45, 0x101010);
    });
}

// Brushed metal, a darker title bar with the title, four screws.
void paintPanel(cairo_t* cr, int w, int h, unsigned tint, const char* title)
{
    setRgb(cr, tint);
    cairo_paint(cr);
    // A fixed seed gives the same grain on every run, so an unchanged panel encodes to the same
    // pixels and its file can be left alone.
    uint32_t seed = 12345;
    cairo_set_line_width(cr, 1);
    for (int y = 0; y < h; ++y) {
        // A linear congruential generator that relies on unsigned 32-bit wrap-around. The top byte
        // is used because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        const double shade = ((seed >> 24) & 255) / 255.0;
        cairo_set_source_rgba(cr, shade, shade, shade, 0.06);
        // A line one pixel wide centred on y + 0.5 covers exactly one row; on a whole number it
        // would smear over two.
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, w, y + 0.5);
        cairo_stroke(cr);
    }
    // Shades the panel from light at the top to dark at the bottom. It comes after the grain, so
    // it tones the grain too, and before the title bar, which would otherwise be shaded as well.
    cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(grad, 0, 1, 1, 1, 0.12);
    cairo_pattern_add_color_stop_rgba(grad, 1, 0, 0, 0, 0.25);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, grad);
    cairo_fill(cr);
    cairo_pattern_destroy(grad);
    cairo_rectangle(cr, 0, 0, w, 22);
    setRgb(cr, 0x000000, 0.45);
    cairo_fill(cr);
    text(cr, title, w / 2.0, 16, 13, 0xe8e0c8);
    // The upper screws are centred at y = 30 with a radius of 3, clear of the title bar that ends
    // at 22. The others are placed from the right and bottom edges, so they follow the panel's
    // size.
    for (int sx : {6, w - 6}) {
        for (int sy : {30, h - 8}) {
            cairo_arc(cr, sx, sy, 3, 0, 2 * kPi);
            setRgb(cr, 0x505050);
            cairo_fill(cr);
        }
    }
}

// A panel background: brushed metal, a title bar, engraved labels along the bottom.
void panelBackground(const std::string& path, int w, int h, unsigned tint, const char* title,
                     const std::vector<std::pair<const char*, int>>& labels)
{
    render(path, w, h, [&](cairo_t* cr) {
        paintPanel(cr, w, h, tint, title);
        // The number beside each label is the x of its centre. All labels share one baseline, 12
        // pixels above the bottom, and are not kept from overlapping.
        for (const auto& label : labels) text(cr, label.first, label.second, h - 12, 10, 0x1c1c1c);
    });
}

// The drop-down's glass overlay (scaled to the control) and its three icons:
// "All items..." (a list), "Previous" (up) and "Next" (down).
void dropDownImages(const std::string& dir, int type)
{
    const std::string t = std::to_string(type);
    render(dir + "/graph_overlay_" + t + ".png", 200, 24, [](cairo_t* cr) {
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, 24);
        cairo_pattern_add_color_stop_rgba(grad, 0.0, 1, 1, 1, 0.30);
        cairo_pattern_add_color_stop_rgba(grad, 0.45, 1, 1, 1, 0.08);
        cairo_pattern_add_color_stop_rgba(grad, 0.55, 0, 0, 0, 0.0);
        cairo_pattern_add_color_stop_rgba(grad, 1.0, 0, 0, 0, 0.12);
        cairo_rectangle(cr, 0, 0, 200, 24);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
    });
    render(dir + "/graph_icon_" + t + ".png", 12, 12, [](cairo_t* cr) {
        setRgb(cr, 0x202020);
        // Three rows, 3.5 pixels apart, of a small square and a bar. The six rectangles collect in
        // one path and are filled together after the loop.
        for (int k = 0; k < 3; ++k) {
            cairo_rectangle(cr, 1, 1.5 + k * 3.5, 2, 2);
            cairo_rectangle(cr, 4, 1.5 + k * 3.5, 7, 2);
        }
        cairo_fill(cr);
    });
    const auto triangle = [](cairo_t* cr, bool up) {
        if (up)
            polygon(cr, {{0.5, 5.5}, {4, 0.5}, {7.5, 5.5}});
        else
            polygon(cr, {{0.5, 0.5}, {4, 5.5}, {7.5, 0.5}});
        setRgb(cr, 0x202020);
        cairo_fill(cr);
    };
    // The letter after the type number tells the icons apart: none for the list, b for up, c for
    // down. Whoever loads the icons depends on these names.
    render(dir + "/graph_icon_" + t + "b.png", 8, 6, [&](cairo_t* cr) { triangle(cr, true); });
    render(dir + "/graph_icon_" + t + "c.png", 8, 6, [&](cairo_t* cr) { triangle(cr, false); });
}

// The graph's highlight (added at a low weight over the plot, scaled to it) and
// the marker of annotated points.
void graphImages(const std::string& dir, int type)
{
    const std::string t = std::to_string(type);
    render(dir + "/graph_highlight_" + t + ".jpg", 400, 200, [](cairo_t* cr) {
        // Black covers the canvas first because the JPEG drops alpha. Where the image is added to
        // the plot, black also leaves the plot as it is.
        setRgb(cr, 0x000000);
        cairo_paint(cr);
        // Both circles have their centre in the upper left part and the inner one lies above the
        // image, so the light seems to fall in from the top edge.
        cairo_pattern_t* grad = cairo_pattern_create_radial(120, -40, 20, 160, 40, 320);
        cairo_pattern_add_color_stop_rgb(grad, 0.0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(grad, 1.0, 0, 0, 0);
        cairo_rectangle(cr, 0, 0, 400, 200);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
    });
    // Opaque (a JPEG): its ground is the graph's own background colour.
    render(dir + "/graph_circle_" + t + ".jpg", 9, 9, [](cairo_t* cr) {
        setRgb(cr, 0xd7d7d2);
        cairo_paint(cr);
        cairo_arc(cr, 4.5, 4.5, 3.2, 0, 2 * kPi);
        setRgb(cr, 0xc03010);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
    });
}

// A progress bar pair of equal size: the unlit "min" and the lit "max" image.
// Wider than high is a horizontal bar, higher than wide a vertical one, square a lamp.
void progressImages(const std::string& dir, int type, int w, int h)
{
    const std::string t = std::to_string(type);
    const bool lamp = w == h;
    const auto bar = [w, h, lamp](cairo_t* cr, bool lit) {
        // Half the side as corner radius turns the square into a disc. A bar gets a quarter of its
        // shorter side, 3 pixels for 100 by 12.
        roundedRect(cr, 0.5, 0.5, w - 1, h - 1, std::min(w, h) / (lamp ? 2.0 : 4.0));
        if (lit) {
            // The gradient follows the way the bar fills: left to right, or bottom to top for a
            // vertical one, whose line starts at y = h. The green stop is thus at the low end and
            // the red at the high end. A lamp has its light spot slightly up and left.
            cairo_pattern_t* grad = lamp ? cairo_pattern_create_radial(w * 0.4, h * 0.4, 1, w / 2.0, h / 2.0, w / 2.0)
                                  : w > h ? cairo_pattern_create_linear(0, 0, w, 0)
                                          : cairo_pattern_create_linear(0, h, 0, 0);
            if (lamp) {
                cairo_pattern_add_color_stop_rgb(grad, 0.0, 0.85, 1.0, 0.7);
                cairo_pattern_add_color_stop_rgb(grad, 1.0, 0.1, 0.6, 0.1);
            } else {
                cairo_pattern_add_color_stop_rgb(grad, 0.0, 0.15, 0.8, 0.2);
                cairo_pattern_add_color_stop_rgb(grad, 0.7, 0.95, 0.85, 0.1);
                cairo_pattern_add_color_stop_rgb(grad, 1.0, 0.95, 0.2, 0.1);
            }
            cairo_set_source(cr, grad);
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(grad);
        } else {
            setRgb(cr, 0x202226);
            cairo_fill_preserve(cr);
        }
        outline(cr, 0x0a0a0a);
    };
    // Both images come from the same shape, so part of the lit one laid over the unlit one meets
    // it without a step.
    render(dir + "/progress_min_" + t + ".png", w, h, [&](cairo_t* cr) { bar(cr, false); });
    render(dir + "/progress_max_" + t + ".png", w, h, [&](cairo_t* cr) { bar(cr, true); });
}

// The text display's light panel (rows are drawn in black at 5 + 11·row) and its gloss.
void textDisplayImages(const std::string& dir, int type)
{
    const std::string t = std::to_string(type);
    // The lambdas below use w and h without capturing them, which works because they are constants
    // known at compile time.
    const int w = 180, h = 98;
    render(dir + "/textdisplay_background_" + t + ".png", w, h, [](cairo_t* cr) {
        roundedRect(cr, 0, 0, w, h, 4);
        setRgb(cr, 0x30302c);
        cairo_fill(cr);
        roundedRect(cr, 2, 2, w - 4, h - 4, 3);
        setRgb(cr, 0xb8c8a0);
        cairo_fill(cr);
    });
    render(dir + "/textdisplay_highlight_" + t + ".png", w, h, [](cairo_t* cr) {
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgba(grad, 0.0, 1, 1, 1, 0.22);
        cairo_pattern_add_color_stop_rgba(grad, 0.4, 1, 1, 1, 0.0);
        // Has the same inset as the light panel, so the gloss leaves the dark frame alone. It has
        // faded out by y = 39.2.
        roundedRect(cr, 2, 2, w - 4, h - 4, 3);
        cairo_set_source(cr, grad);
        cairo_fill(cr);
        cairo_pattern_destroy(grad);
    });
}

// The file selector's list icons (18 × 18): a folder, a page, a page with a mark.
void fileSelectorIcons(const std::string& dir)
{
    render(dir + "/generic_folder.png", 18, 18, [](cairo_t* cr) {
        polygon(cr, {{1.5, 4.5}, {6.5, 4.5}, {8.5, 6.5}, {16.5, 6.5}, {16.5, 15.5}, {1.5, 15.5}});
        setRgb(cr, 0xe8b840);
        cairo_fill_preserve(cr);
        outline(cr, 0x805a10);
    });
    // Shared by both file icons, so the marked page matches the plain one under its mark.
    const auto page = [](cairo_t* cr) {
        polygon(cr, {{3.5, 1.5}, {11.5, 1.5}, {14.5, 4.5}, {14.5, 16.5}, {3.5, 16.5}});
        setRgb(cr, 0xfafafa);
        cairo_fill_preserve(cr);
        outline(cr, 0x505050);
        // The text lines collect in one path and are stroked at once, in the width of 1 left by
        // outline.
        for (int k = 0; k < 4; ++k) {
            cairo_move_to(cr, 5.5, 6.5 + k * 2.5);
            cairo_line_to(cr, 12.5, 6.5 + k * 2.5);
        }
        setRgb(cr, 0xa0a0a0);
        cairo_stroke(cr);
    };
    render(dir + "/generic_file.png", 18, 18, page);
    render(dir + "/filtered_file.png", 18, 18, [&](cairo_t* cr) {
        page(cr);
        // Painted after the page, so the green disc covers its lower right corner. The fill
        // empties the path before the tick is begun.
        cairo_arc(cr, 12.5, 12.5, 4, 0, 2 * kPi);
        setRgb(cr, 0x2a8a3a);
        cairo_fill(cr);
        cairo_move_to(cr, 10.5, 12.5);
        cairo_line_to(cr, 12, 14);
        cairo_line_to(cr, 14.5, 11);
        setRgb(cr, 0xffffff);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    });
}

// The file selector's Up (an arrow) and Root (an arrow to a bar) button faces.
void folderButton(const std::string& dir, int type, bool toRoot)
{
    const int w = 32, h = 24;
    const auto face = [toRoot](cairo_t* cr, bool on) {
        roundedRect(cr, 1, 1, w - 2, h - 2, 4);
        cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, h);
        // The released face runs from light to dark and the pressed one from darker to lighter,
        // which makes it look pushed in.
        cairo_pattern_add_color_stop_rgb(grad, 0.0, on ? 0.35 : 0.62, on ? 0.35 : 0.62, on ? 0.38 : 0.66);
        cairo_pattern_add_color_stop_rgb(grad, 1.0, on ? 0.50 : 0.30, on ? 0.50 : 0.30, on ? 0.54 : 0.34);
        cairo_set_source(cr, grad);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(grad);
        outline(cr, 0x101010);
        // The Root arrow starts 3 pixels lower to make room for its bar. The bar covers y = 4 to 6
        // and the tip is at 8, which leaves a gap of 2.
        const double top = toRoot ? 8 : 5;
        const double x = w / 2.0;
        // Clockwise from the tip: a head 12 wide and 6 high on a shaft 5 wide. The shaft ends at y
        // = 19 in both forms, so the Root arrow is the shorter one.
        polygon(cr, {{x, top}, {x + 6, top + 6}, {x + 2.5, top + 6}, {x + 2.5, h - 5.0}, {x - 2.5, h - 5.0},
                     {x - 2.5, top + 6}, {x - 6, top + 6}});
        if (toRoot) cairo_rectangle(cr, w / 2.0 - 7, 4, 14, 2);
        setRgb(cr, 0xf0f0f0);
        cairo_fill(cr);
    };
    const std::string t = std::to_string(type);
    render(dir + "/pushbutton_off_" + t + ".png", w, h, [&](cairo_t* cr) { face(cr, false); });
    render(dir + "/pushbutton_on_" + t + ".png", w, h, [&](cairo_t* cr) { face(cr, true); });
}

// True when the folder is there afterwards, whether it existed or was made with any missing
// parents. A failure is returned and not counted here; the caller decides whether to call fail().
bool makeFolder(const std::string& dir)
{
    if (wxDirExists(dir)) return true;
    return wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL);
}


namespace {

// One registered part of the skin. The name is kept as a pointer, so it must outlive the list; a
// string literal does.
struct Area {
    const char* name;
    AreaPainter draw;
};

// The list is made on the first call. Areas can therefore register while other source files are
// still initialising their globals, when a plain global vector might not have been constructed
// yet.
std::vector<Area>& areas()
{
    static std::vector<Area> list;
    return list;
}

// Made on first use for the same reason as the list of areas.
std::vector<std::string>& xrcObjects()
{
    static std::vector<std::string> list;
    return list;
}

}  // namespace

// Returns true so that the call can initialise a global variable, which is a way to run it before
// main. Names are not checked for duplicates: an area registered twice is drawn twice.
bool registerArea(const char* name, AreaPainter draw)
{
    areas().push_back({name, draw});
    return true;
}

// The text goes into the file as it is, without escaping or checking, so it must be well-formed
// XML that can stand inside the resource element.
void addXrc(const std::string& objects) { xrcObjects().push_back(objects); }

void drawAreas(const std::string& root)
{
    // Registration order follows link order; sort so the output never depends on it.
    std::vector<Area> sorted = areas();
    // Compares the names' characters and not their addresses. std::sort does not keep the order of
    // equal names, so give each area its own.
    std::sort(sorted.begin(), sorted.end(), [](const Area& a, const Area& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Area& area : sorted) area.draw(root);
}

// Wraps what addXrc has gathered so far, in the order of the calls, so it belongs after the last
// of them.
void writeXrc(const std::string& path)
{
    // With nothing gathered no file is written, and one already there is left as it is.
    if (xrcObjects().empty()) return;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n";
    for (const std::string& objects : xrcObjects()) text += objects;
    text += "</resource>\n";
    writeIfChanged(path, std::vector<unsigned char>(text.begin(), text.end()));
}

int failures() { return g_failures; }
// Stays at zero for a run in which all files already had the right bytes.
int written() { return g_written; }
// Lets code in other source files add its own failures to the count, which is not visible outside
// this one.
void fail() { ++g_failures; }

}  // namespace skingen
