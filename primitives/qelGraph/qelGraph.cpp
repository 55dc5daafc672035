/*
 * Paints the plot control in two layers and turns mouse input into zooming and a value tip. The
 * lower layer, the template, holds grid, ticks, axes and units and is redrawn when its size
 * changes or templateStale is set; a composition copies it and adds curves and annotations on top.
 * Samples, ranges and conversions between values and pixels come from qelGraphData, whose pixel
 * results are relative to the plot area, so the drawing code adds the margins. The zoom band goes
 * straight to the device context after the blit, and syncSize settles the control's size before
 * pixels are converted.
 */
#include "primitives/qelGraph/qelGraph.h"

#include "primitives/qelGraph/qelGraphTicks.h"

#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelPopupMenu/qelPopupMenu.h"

#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/menu.h>

#include <algorithm>
#include <vector>

wxIMPLEMENT_DYNAMIC_CLASS(qelGraph, qelControl);
wxIMPLEMENT_DYNAMIC_CLASS(qelGraphXmlHandler, wxXmlResourceHandler);

// The menu id here has to match the one OnRDownControl appends, or choosing the item reaches no
// handler.
wxBEGIN_EVENT_TABLE(qelGraph, qelControl)
    EVT_MENU(XRCID("IDS_ZOOM_OUT_FULL"), qelGraph::OnZoomOutFull)
    EVT_SIZE(qelGraph::OnSize)
wxEND_EVENT_TABLE()

namespace {

// Pixels a y-axis tick needs at least.
constexpr int kTickSpacing = 30;
// Pixels between x-axis ticks at least: room for a label such as "20k".
constexpr int kXTickSpacing = 40;

// An invalid wxColour has no channels to read, so it yields a default qelGraphColour instead.
qelGraphColour toGraphColour(const wxColour& colour)
{
    if (!colour.IsOk()) return {};
    return {colour.Red(), colour.Green(), colour.Blue()};
}

// Drops one separator at most, since OnLoadBitmaps puts its own "/" after the folder: "skin/"
// becomes "skin", "skin//" becomes "skin/".
wxString withoutTrailingSeparator(wxString path)
{
    if (path.EndsWith("/") || path.EndsWith("\\")) path.RemoveLast();
    return path;
}

}  // namespace

qelGraph::qelGraph() { init(); }

qelGraph::qelGraph(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                   const wxValidator& validator, const wxString& name)
    : qelControl(parent, id, pos, size, style | wxNO_BORDER, validator, name)
{
    init();
}

qelGraph::~qelGraph() = default;

// Shared by both constructors and reset(). The colour flags are cleared together with the colours,
// so curves go back to the colour of their own data set.
void qelGraph::init()
{
    resetAxes();
    backgroundColour = wxColour(215, 215, 210);
    for (int s = 0; s < 2; ++s) {
        scaleColour[s] = *wxBLACK;
        scaleColourSet[s] = false;
    }
    // The graph draws without skin images; its face may be composed at once.
    bitmapsLoaded = true;
    composeNeeded = true;
}

void qelGraph::reset()
{
    // A null templateBitmap makes the next composition build a new one, and a null highlightBitmap
    // lets OnLoadBitmaps read the skin images again.
    markerBitmap.reset();
    templateBitmap.reset();
    highlightBitmap.reset();
    init();
}

// Settles the control's size before drawing or converting mouse positions. A cached size that is
// already positive wins over the window's, which lets the highlight image dictate the size; only
// an unknown size is asked from the window.
void qelGraph::syncSize()
{
    if (cachedWidth <= 0 || cachedHeight <= 0) {
        const wxSize size = GetClientSize();
        cachedWidth = size.x;
        cachedHeight = size.y;
    }
    controlWidth = cachedWidth;
    controlHeight = cachedHeight;
}

void qelGraph::setData(float* values, int count, REFRESH_HOW how, int set, wxColour colour, int scale)
{
    setData(values, nullptr, count, how, set, colour, scale);
}

void qelGraph::setData(double* values, int count, REFRESH_HOW how, int set, wxColour colour, int scale)
{
    setData(nullptr, values, count, how, set, colour, scale);
}

// Both typed overloads end here with the other pointer null. The samples are stored before the
// refresh so that a redraw already sees them.
void qelGraph::setData(float* floats, double* doubles, int count, REFRESH_HOW how, int set, wxColour colour, int scale)
{
    storeData(floats, doubles, count, set, toGraphColour(colour), scale);
    refresh(how);
}

// Once set, the scale's colour overrides the colours given with the data sets on it, see
// curveColour. Any scale other than 1 counts as 0.
void qelGraph::setColor(wxColour colour, int scale)
{
    scale = scale == 1 ? 1 : 0;
    scaleColour[scale] = colour;
    scaleColourSet[scale] = true;
}

void qelGraph::setUnitX(const wxString& unit, int scale)
{
    unitX[scale == 1 ? 1 : 0] = unit;
    templateStale = true;
}

// An empty unit also switches off the scale's ticks, labels and vertical axis line, so a change
// here can alter much more of the template than one text.
void qelGraph::setUnitY(const wxString& unit, int scale)
{
    unitY[scale == 1 ? 1 : 0] = unit;
    templateStale = true;
}

void qelGraph::annotate(float x, float y, const wxString& text, bool refreshNow, int scale)
{
    addAnnotation(x, y, text, scale);
    if (refreshNow) refreshControl(true);
}

void qelGraph::refresh(REFRESH_HOW how)
{
    if (how == REFRESH_NONE) return;
    refreshControl(how == REFRESH_NOW);
}

wxColour qelGraph::gridColour() const { return qelBitmap::getBlendedColor(*wxBLACK, backgroundColour, 0.15f); }

wxColour qelGraph::axisColour() const { return qelBitmap::getBlendedColor(backgroundColour, *wxBLACK, 0.5f); }

wxColour qelGraph::scaleTextColour(int scale) const
{
    return scaleColourSet[scale] ? scaleColour[scale] : axisColour();
}

// The scale's explicit colour comes first; the colour passed to setData counts only while setColor
// has not been called for that scale.
wxColour qelGraph::curveColour(int set) const
{
    const DATA_HOLD& d = dataSets[set];
    const int s = d.scale == 1 ? 1 : 0;
    if (scaleColourSet[s]) return scaleColour[s];
    return wxColour(d.colour.red, d.colour.green, d.colour.blue);
}

// Skips the work once the highlight image is there. Both images are optional: without the
// highlight the face stays plain, without the marker annotations get only their leader lines.
bool qelGraph::OnLoadBitmaps()
{
    if (highlightBitmap) return false;
    const wxString folder = withoutTrailingSeparator(bitmapPath);
    const wxString highlightFile = wxString::Format("%s/%s/graph_highlight_%d.jpg", qelSkinRoot(), folder, type);
    if (wxFileExists(highlightFile)) {
        wxImage image;
        const wxSize size = GetSize();
        // Rescale needs a positive width and height, so a window without a size yet gets no
        // highlight.
        if (qelLoadSkinImage(highlightFile, image) && size.x > 0 && size.y > 0) {
            image.Rescale(size.x, size.y);
            highlightBitmap = std::make_unique<qelBitmap>(image);
            highlightBitmap->setAlpha(1.0f);
        }
    }
    const wxString markerFile = wxString::Format("%s/%s/graph_circle_%d.jpg", qelSkinRoot(), folder, type);
    if (wxFileExists(markerFile)) markerBitmap = std::make_unique<qelBitmap>(markerFile, wxBITMAP_TYPE_ANY);
    // Without the highlight image the size stays the window's.
    if (highlightBitmap && highlightBitmap->Ok()) {
        cachedWidth = highlightBitmap->GetWidth();
        cachedHeight = highlightBitmap->GetHeight();
    }
    return true;
}

// Redraws the whole template. templateBitmap must exist already, as it is dereferenced without a
// test; OnDoComposeBitmap creates it first.
void qelGraph::doComposeTemplate()
{
    // Loading comes before syncSize because OnLoadBitmaps may replace the cached size with that of
    // the highlight image.
    loadBitmaps();
    syncSize();
    qelBitmap& t = *templateBitmap;
    const int W = controlWidth;
    const int H = controlHeight;
    const wxColour grid = gridColour();
    const wxColour axis = axisColour();
    t.set(backgroundColour, 0, 0, 10000, 10000, 1.0f);
    t.fontSize = 12;
    t.fontBold = false;

    for (int s = 0; s < 2; ++s) {
        t.textColour = scaleTextColour(s);
        if (unitY[s].empty()) continue;
        int w = 0, h = 0;
        t.GetTextExtent(unitY[s], &w, &h);
        t.DrawText(unitY[s], s == 0 ? marginX[0] - w - 2 : W - w - 2, 2);
        // Ticks on round values, about one per kTickSpacing pixels; 0 stands out on the first scale.
        const int ph = plotHeight(s);
        // Pixel rows grow downwards, so row ph gives the lowest value and row 0 the highest. A
        // plot 300 pixels high asks for 300 / 30 = 10 ticks, and a very low one still asks for 1.
        const qelTicks ticks =
            qelRoundTicks(yPixel2Value(static_cast<float>(ph), s), yPixel2Value(0.0f, s), std::max(1, ph / kTickSpacing));
        for (double value : ticks.values) {
            const float yoff = yValue2Pixel(static_cast<float>(value), s);
            const float y = static_cast<float>(marginY[s]) + yoff;
            const bool zero = s == 0 && value == 0.0;
            t.drawLine(static_cast<float>(marginX[s]), y, static_cast<float>(W - marginX[s]), y, zero ? axis : grid,
                       1.0f);
            // The short marks lie outside the plot, to the left for the first scale and to the
            // right for the second, next to their labels.
            if (s == 0)
                t.drawLine(static_cast<float>(marginX[s] - 3), y, static_cast<float>(marginX[s]), y, t.textColour, 1.0f);
            else
                t.drawLine(static_cast<float>(W - marginX[s]), y, static_cast<float>(W - marginX[s] + 3), y,
                           t.textColour, 1.0f);
            const wxString label = qelTickLabel(value, ticks.step);
            t.GetTextExtent(label, &w, &h);
            // Centres the label on its grid line.
            const int top = static_cast<int>(y) - h / 2;
            t.DrawText(label, s == 0 ? marginX[s] - w - 4 : W - marginX[s] + 5, top);
        }
    }

    // Ticks on round values at least kXTickSpacing pixels apart: uniform steps on a
    // linear axis, the finest round step each decade allows on a warped one.
    const int pw = plotWidth(0);
    float lo = 0.0f, hi = 0.0f, warp = 0.0f;
    xRange(0, lo, hi, warp);
    std::vector<double> xTicks;
    // Only a warped axis that starts at zero or above takes the spaced ticks. The lambda gives the
    // tick search the same mapping the curves use, so the spacing is measured in real pixels.
    if (warp > 0.0f && lo >= 0.0f) {
        xTicks = qelSpacedTicks(lo, hi, [this](double v) { return xValue2Pixel(static_cast<float>(v), 0); },
                                kXTickSpacing);
    } else {
        xTicks = qelRoundTicks(lo, hi, std::max(1, pw / kXTickSpacing)).values;
    }
    for (double value : xTicks) {
        const float xoff = xValue2Pixel(static_cast<float>(value), 0);
        // The half pixel of slack keeps ticks on the plot's edges despite rounding. The test is
        // written as a negated range so that a NaN position is skipped too.
        if (!(xoff >= -0.5f && xoff <= static_cast<float>(pw) + 0.5f)) continue;
        const float x = static_cast<float>(marginX[0]) + xoff;
        t.drawLine(x, static_cast<float>(marginY[0]), x, static_cast<float>(H - marginY[0] + 5), grid, 1.0f);
        t.drawLine(x, static_cast<float>(H - marginY[0]), x, static_cast<float>(H - marginY[0] + 5), axis, 1.0f);
        const wxString label = qelTickLabelKilo(value);
        t.textColour = axis;
        int w = 0, h = 0;
        t.GetTextExtent(label, &w, &h);
        // Centres the label under the tick: with x = 100 and a label 20 pixels wide it starts at
        // 100 + 1 - 10 = 91.
        t.DrawText(label, static_cast<int>(x + 1.0f - static_cast<float>(w / 2)), H - marginY[0] + 5);
    }
    int w = 0, h = 0;
    t.GetTextExtent(unitX[0], &w, &h);
    t.DrawText(unitX[0], W - w - 2, H - marginY[0] + 5);

    // The axes are drawn after the grid so that they cover it where the lines meet.
    for (int s = 0; s < 2; ++s) {
        const float bottom = static_cast<float>(H - marginY[s]);
        t.drawLine(static_cast<float>(marginX[s]), bottom, static_cast<float>(W - marginX[s]), bottom, axis, 1.0f);
        if (unitY[s].empty()) continue;
        const float x = static_cast<float>(s == 0 ? marginX[0] : W - marginX[1]);
        t.drawLine(x, bottom, x, static_cast<float>(marginY[s]), scaleTextColour(s), 1.0f);
    }
    t.DrawEtchedRectangle(wxRect(0, 0, W, H), backgroundColour, true);
    // Comes last, so the highlight tints the finished template, grid and labels included.
    if (highlightBitmap) t.add(highlightBitmap.get(), 0, 0, 0.125f);
}

// Returns false when there is nothing to draw on. Otherwise the template is reused if it fits, and
// the curves, markers, leader lines and legend go over it in that order.
bool qelGraph::OnDoComposeBitmap()
{
    syncSize();
    if (!composed || controlWidth <= 0 || controlHeight <= 0) return false;
    // A bitmap of the wrong size must be replaced, while a stale one of the right size is just
    // drawn over.
    if (!templateBitmap || templateBitmap->GetWidth() != controlWidth ||
        templateBitmap->GetHeight() != controlHeight) {
        templateBitmap = std::make_unique<qelBitmap>(controlWidth, controlHeight);
        doComposeTemplate();
    } else if (templateStale) {
        doComposeTemplate();
    }
    templateStale = false;
    composed->copyDirect(templateBitmap.get());

    wxColour leader[2];
    for (int s = 0; s < 2; ++s) leader[s] = qelBitmap::getBlendedColor(backgroundColour, scaleColour[s], 0.5f);

    std::vector<wxPointF> points;
    for (int s = 0; s < 2; ++s) {
        // Runs from the last set to the first, so on each scale set 0 is painted on top of the
        // others.
        for (int d = kDataSets - 1; d >= 0; --d) {
            DATA_HOLD& set = dataSets[d];
            if (set.values.empty() || set.scale != s || !set.shown) continue;
            // Curve points are built lazily: storeData, a zoom or a resize only marks them
            // invalid, and the first composition afterwards pays for the work.
            if (!set.pointsValid) buildCurve(d);
            if (hideCurves || set.pointCount < 2) continue;
            points.resize(static_cast<size_t>(set.pointCount));
            for (int i = 0; i < set.pointCount; ++i)
                points[static_cast<size_t>(i)] = {set.points[static_cast<size_t>(i)].x,
                                                  set.points[static_cast<size_t>(i)].y};
            // The points are relative to the plot area, so the margins are passed along as the
            // offset.
            composed->DrawLines(set.pointCount, points.data(), curveColour(d), 0.5f, marginX[s], marginY[s]);
        }
    }

    composed->fontSize = 11;
    composed->fontBold = false;
    if (!hasAnnotations()) return true;
    // The legend stacks at the top right, below the second scale's unit when it has one.
    const int legendTop = unitY[1].empty() ? 5 : 20;
    for (int s = 0; s < 2; ++s) {
        for (int j = 0; j < kAnnotations; ++j) {
            const VALUE_ANNOTATION& a = annotations[j];
            if (a.text.empty() || a.scale != s) continue;
            // Annotations are stored as values and converted at each composition, so they move
            // with the zoom and the size.
            const int px = static_cast<int>(static_cast<float>(marginX[s]) + xValue2Pixel(a.x, s));
            const int py = static_cast<int>(static_cast<float>(marginY[s]) + yValue2Pixel(a.y, s));
            if (markerBitmap && markerBitmap->Ok())
                composed->normal(markerBitmap.get(), px - markerBitmap->GetWidth() / 2,
                                 py - markerBitmap->GetHeight() / 2, 1.0f);
            int w = 0, h = 0;
            composed->GetTextExtent(a.text, &w, &h);
            // The leader ends 5 pixels left of its legend text, at mid height of the row. With a
            // width of 400, a text 60 by 12 in slot 2 and legendTop 5, it ends at x = 400 - 60 -
            // 10 = 330 and y = 6 + 28 + 5 = 39, and the text starts at x = 335.
            composed->drawLine(static_cast<float>(px), static_cast<float>(py),
                               static_cast<float>(controlWidth - w - 10), static_cast<float>(h / 2 + 14 * j + legendTop),
                               leader[s], 0.5f);
        }
    }
    // A second pass writes the legend after all leaders and markers, so no line crosses out a
    // text. Rows follow the slot index, which keeps the annotations of both scales in one stack.
    for (int j = 0; j < kAnnotations; ++j) {
        const VALUE_ANNOTATION& a = annotations[j];
        if (a.text.empty()) continue;
        int w = 0, h = 0;
        composed->GetTextExtent(a.text, &w, &h);
        composed->DrawText(a.text, controlWidth - w - 5, 14 * j + legendTop, 1.0f);
    }
    return true;
}

void qelGraph::OnAfterBlit(wxDC* dc)
{
    // Equal coordinates mean no band, the same test zoomToBand uses, so a band that is not drawn
    // does not zoom either.
    if (!dc || dragStartX == dragEndX || dragStartY == dragEndY) return;
    const int left = std::min(dragStartX, dragEndX), right = std::max(dragStartX, dragEndX);
    const int top = std::min(dragStartY, dragEndY), bottom = std::max(dragStartY, dragEndY);
    dc->SetBrush(*wxTRANSPARENT_BRUSH);
    dc->SetPen(wxPen(wxColour(127, 100, 90), 1, wxPENSTYLE_DOT));
    // A plain dotted pen: GTK 3 device contexts draw nothing with an inverting function.
    dc->DrawRectangle(left, top, right - left, bottom - top);
}

// Start and end begin equal, so no band shows until the mouse moves; the repaint removes whatever
// band was there.
void qelGraph::OnLDownControl(wxMouseEvent& event)
{
    dragStartX = dragEndX = event.GetX();
    dragStartY = dragEndY = event.GetY();
    Refresh(true, nullptr);
}

void qelGraph::OnRDownControl(wxMouseEvent&)
{
    auto* menu = new wxMenu;
    menu->Append(XRCID("IDS_ZOOM_OUT_FULL"), wxGetTranslation("Zoom out full"), wxString());
    PopupMenuWrapper(this, menu);
}

void qelGraph::OnLUpControl(wxMouseEvent&)
{
    // A release without a press seen by this control must not zoom. A plain click has equal
    // corners, so zoomToBand refuses it.
    if (!leftDown) return;
    syncSize();
    if (zoomToBand(dragStartX, dragStartY, dragEndX, dragEndY)) refreshControl(false);
}

void qelGraph::OnMouseMoveControl(wxMouseEvent& event)
{
    // Dragging only repaints; the composed bitmap stays as it is because the band is drawn after
    // the blit.
    if (leftDown) {
        dragEndX = event.GetX();
        dragEndY = event.GetY();
        Refresh(true, nullptr);
    }
    syncSize();
    readout = cursorReadout(event.GetX(), event.GetY());
    if (!readout.empty()) {
        // Units reach the read-out as arguments only. The value tip formats a text
        // holding exactly one numeric conversion, so a unit that makes one gets its
        // '%' doubled and the read-out is never used as a format.
        wxString tip = readout;
        if (qelIsSafeValueFormat(tip, false)) tip.Replace("%", "%%");
        setToolTip(tip, true);
    } else {
        // Outside the plot, or without samples, the read-out is empty and the tip has to go.
        setToolTip(wxString(), false);
        removeTip(true);
    }
}

void qelGraph::OnZoomOutFull(wxCommandEvent&)
{
    zoomOutFull();
    refreshControl(false);
}

void qelGraph::OnSize(wxSizeEvent&)
{
    const wxSize size = GetClientSize();
    // The cache is overwritten here because syncSize would otherwise keep the old positive size.
    cachedWidth = size.x;
    cachedHeight = size.y;
    controlWidth = size.x;
    controlHeight = size.y;
    composed.reset();
    templateBitmap.reset();
    // Curve points are in pixels of the old size, so they are rebuilt from the samples.
    invalidateCurves();
    refreshControl(true);
}

qelGraphXmlHandler::qelGraphXmlHandler() : qelControlXmlHandler("qelGraph") {}

wxObject* qelGraphXmlHandler::DoCreateResource()
{
    // The cast gives null for a missing instance as well as for one of another type, and a new
    // graph is made in both cases.
    qelGraph* graph = dynamic_cast<qelGraph*>(m_instance);
    if (!graph) graph = new qelGraph();
    createWindow(graph);
    wxString t;
    int n;
    float v;
    if (text("BITMAP_PATH", t)) graph->setBitmapPath(withoutTrailingSeparator(t));
    if (integer("TYPE", n)) graph->setType(n);
    // A property missing from the resource leaves the default, a linear axis. The resource sets
    // the warp of the first scale only.
    if (number("ALINEARITY_X", v)) {
        graph->linearityX[0] = v;
        graph->templateStale = true;
    }
    if (number("ALINEARITY_Y", v)) {
        graph->linearityY[0] = v;
        graph->templateStale = true;
    }
    SetupWindow(graph);
    return graph;
}
