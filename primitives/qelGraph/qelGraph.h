// Plot control: up to eight data sets on two scales, with grid, labels,
// annotations, cursor read-out, drag zoom and "Zoom out full"; and the plot dialog
// that shows one or two curves in one call.
#pragma once

#include "primitives/qelControl/qelControl.h"
#include "primitives/qelControl/qelControlXmlHandler.h"
#include "primitives/qelGraph/qelGraphData.h"

#include <wx/dialog.h>

#include <memory>

// REFRESH_NONE only stores the change, which suits several setData calls in a row; the other two
// both call refreshControl, with true for REFRESH_NOW and false for REFRESH_LATER.
enum REFRESH_HOW { REFRESH_NONE = 0, REFRESH_NOW = 1, REFRESH_LATER = 2 };

// Joins two bases: qelControl supplies the window and the composed bitmap, qelGraphData the
// samples, ranges, zoom state and conversions. The class itself adds the drawing and the mouse
// handling.
class qelGraph : public qelControl, public qelGraphData {
public:
    // Sets the defaults without a parent; the XML handler uses it and creates the window in a
    // separate step.
    qelGraph();
    qelGraph(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
             const wxString& name = "control");
    ~qelGraph() override;

    void setData(float* values, int count, REFRESH_HOW how, int set, wxColour colour, int scale);
    void setData(double* values, int count, REFRESH_HOW how, int set, wxColour colour, int scale);
    // Pass one of the two pointers and null for the other. With both null or a count below 1 the
    // set is hidden.
    void setData(float* floats, double* doubles, int count, REFRESH_HOW how, int set, wxColour colour, int scale);
    void setColor(wxColour colour, int scale);
    void setUnitX(const wxString& unit, int scale);
    void setUnitY(const wxString& unit, int scale);
    // The text goes to the first free annotation slot, and that slot also fixes its row in the
    // legend.
    void annotate(float x, float y, const wxString& text, bool refreshNow, int scale);
    void refresh(REFRESH_HOW how);
    // Defaults of everything but the data sets and unit texts (hides qelControl::reset).
    void reset();

    // Colours derived from the background and the scale colours.
    wxColour gridColour() const;
    wxColour axisColour() const;
    // The scale is used directly as an index here, so it must be 0 or 1; the setters map other
    // values to 0.
    wxColour scaleTextColour(int scale) const;
    wxColour curveColour(int set) const;

    // Needs templateBitmap to exist; normally reached through OnDoComposeBitmap.
    void doComposeTemplate();
    // The graph keeps ownership. The pointer is null before the first composition and goes stale
    // after a resize or reset.
    const qelBitmap* templateImage() const { return templateBitmap.get(); }
    // Last read-out shown in the value tip ("" when removed).
    const wxString& lastReadout() const { return readout; }

    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;
    void OnAfterBlit(wxDC* dc) override;
    void OnLDownControl(wxMouseEvent& event) override;
    void OnRDownControl(wxMouseEvent& event) override;
    void OnLUpControl(wxMouseEvent& event) override;
    void OnMouseMoveControl(wxMouseEvent& event) override;
    bool OnSubclassHandlesMouseClicks() override { return true; }
    void OnZoomOutFull(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);

    // Cached lower layer of the drawing. Resetting it forces a rebuild, while templateStale asks
    // for a redraw into the same bitmap.
    std::unique_ptr<qelBitmap> templateBitmap;
    // Stays null when the skin has no highlight image; when present, its size becomes the
    // control's size.
    std::unique_ptr<qelBitmap> highlightBitmap;
    std::unique_ptr<qelBitmap> markerBitmap;
    wxColour backgroundColour{215, 215, 210};
    wxColour scaleColour[2];
    // Tells an explicitly chosen colour from the black that scaleColour starts with.
    bool scaleColourSet[2] = {false, false};

private:
    void init();
    // Call before using pixel positions, as the mouse handlers do.
    void syncSize();
    wxString readout;

    wxDECLARE_DYNAMIC_CLASS(qelGraph);
    wxDECLARE_EVENT_TABLE();
};

class qelGraphXmlHandler : public qelControlXmlHandler {
public:
    qelGraphXmlHandler();
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelGraphXmlHandler);
};

// Dialog built around a single graph, which callers can reach through the public pointer.
class qelAutoGraph : public wxDialog {
public:
    qelAutoGraph();
    qelAutoGraph(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                 long style);
    ~qelAutoGraph() override;

    bool Create(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();
    void annotate(float x, float y, const wxString& text, bool refreshNow, int scale);
    void waitContinue() {}
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    // Starts out null, and as a plain pointer it does not express ownership.
    qelGraph* graph = nullptr;

private:
    void OnCloseWindow(wxCloseEvent& event);

    wxDECLARE_DYNAMIC_CLASS(qelAutoGraph);
    wxDECLARE_EVENT_TABLE();
};

// Shows the curves modally when key is WXK_RETURN; any other key shows nothing.
void AUTOGRAPH_INTERNAL(wxWindow* parent, float* values, unsigned long count, float xFrom, float xTo, wxKeyCode key,
                        float* values2, float linearity, const wxString& unitY0, const wxString& unitY1,
                        const wxString& unitX, const wxString& title);
int AUTOGRAPH_INTERNAL(wxWindow* parent, double* values, unsigned long count, float xFrom, float xTo, wxKeyCode key,
                       double* values2, float linearity, const wxString& unitY0, const wxString& unitY1,
                       const wxString& unitX, const wxString& title);

