// Shared helpers of the skin generator. Each skin area lives in its own
// skin_<area>.cpp, draws through these helpers and registers itself with
//     static const bool registered = skingen::registerArea("editor", &drawEditorSkin);
// Its XRC objects go through addXrc; main writes them all into skins/QuovaneKx.xrc.
#pragma once

#include <cairo.h>
#include <wx/image.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace skingen {

constexpr double kPi = 3.14159265358979323846;

using Painter = std::function<void(cairo_t*)>;
// Draws one area's files below the share folder (root); skins go to root + "/skins".
using AreaPainter = void (*)(const std::string& root);

bool registerArea(const char* name, AreaPainter draw);
// Appends XRC <object> elements (without the <resource> wrapper) to the skin's resource file.
void addXrc(const std::string& objects);
void drawAreas(const std::string& root);
void writeXrc(const std::string& path);
int failures();
int written();
// Counts a failure: skingen then exits non-zero.
void fail();

// Files: written only when their bytes changed, through a temporary file.
void writeIfChanged(const std::string& path, const std::vector<unsigned char>& bytes);
// PNG or JPEG (by the ".jpg" suffix).
void save(const wxImage& image, const std::string& path);
wxImage toImage(cairo_surface_t* surface, bool withAlpha);
// Paints a w x h canvas and saves it (PNG with alpha, or JPEG).
void render(const std::string& path, int w, int h, const Painter& paint);
bool makeFolder(const std::string& dir);

// Drawing.
void setRgb(cairo_t* cr, unsigned rgb, double alpha = 1.0);
void outline(cairo_t* cr, unsigned rgb);
void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// Centred on cx, in DejaVu Sans.
void text(cairo_t* cr, const char* label, double cx, double baseline, double size, unsigned rgb, bool bold = true);
void drawKnobCap(cairo_t* cr, double cx, double cy, double radius, double pointer, unsigned body, unsigned mark);
double pointerAngle(double p);

// Widget assets.
void knobLayers(const std::string& dir, int type, unsigned body, unsigned mark);
void filmStrip(const std::string& path, int size, int frames, unsigned body, unsigned mark);
void decoration(const std::string& path, int size, unsigned colour);
void pushButton(const std::string& path, int w, int h, bool lit, unsigned led);
void labelButton(const std::string& path, int w, int h, const char* label, bool lit);
void sliderHandle(const std::string& path, int w, int h, unsigned colour);
void perspectiveBody(const std::string& path, int size, int viewsPerHalf);
void perspectiveFace(const std::string& path, int size, bool on);
// Brushed metal with a title bar and screws, the ground of every panel background.
void paintPanel(cairo_t* cr, int w, int h, unsigned tint, const char* title);
// A brushed panel with a title and labels drawn at the given x positions.
void panelBackground(const std::string& path, int w, int h, unsigned tint, const char* title,
                     const std::vector<std::pair<const char*, int>>& labels);
void dropDownImages(const std::string& dir, int type);
void graphImages(const std::string& dir, int type);
void progressImages(const std::string& dir, int type, int w, int h);
void textDisplayImages(const std::string& dir, int type);
void fileSelectorIcons(const std::string& dir);
void folderButton(const std::string& dir, int type, bool toRoot);

}  // namespace skingen
