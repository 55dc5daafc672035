/*
 * Shows one or two arrays of samples in a modal dialog that holds a single graph. The float form
 * of AUTOGRAPH_INTERNAL builds the dialog on the stack, gives each array its own scale through
 * setUpScale and blocks in ShowModal until the dialog is closed. The double form converts its
 * input to float and hands over to the float form. The graph exists only once Create has run,
 * which the constructor with arguments sees to.
 */
#include "primitives/qelGraph/qelGraph.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/window.h>

#include <algorithm>
#include <vector>

// Lets wx create the class by name through the default constructor; such a dialog has no controls
// until Create is called.
wxIMPLEMENT_DYNAMIC_CLASS(qelAutoGraph, wxDialog);

wxBEGIN_EVENT_TABLE(qelAutoGraph, wxDialog)
    EVT_CLOSE(qelAutoGraph::OnCloseWindow)
wxEND_EVENT_TABLE()

qelAutoGraph::qelAutoGraph() = default;

qelAutoGraph::qelAutoGraph(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                           long style)
{
    Create(parent, id, caption, pos, size, style);
}

qelAutoGraph::~qelAutoGraph() = default;

bool qelAutoGraph::Create(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                          long style)
{
    // Keeps command events of the controls from travelling on to the parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    // Needs the sizer that CreateControls installs. The dialog is fitted to the sizer's minimum,
    // so the size argument is only a starting value, and centring comes last because it depends on
    // the final size.
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void qelAutoGraph::CreateControls()
{
    auto* sizer = new wxFlexGridSizer(2, 1, 0, 0);
    SetSizer(sizer);
    graph = new qelGraph(this, 10001, wxDefaultPosition, wxSize(512, 400), wxNO_BORDER, wxDefaultValidator, "control");
    graph->linearityX[0] = -1.0f;
    graph->linearityY[0] = -1.0f;
    graph->templateStale = true;
    graph->setType(0);
    graph->setBitmapPath("skins");
    graph->loadBitmaps();
    sizer->Add(graph, 0, wxALL | wxEXPAND, 5);
}

void qelAutoGraph::annotate(float x, float y, const wxString& text, bool refreshNow, int scale)
{
    if (graph) graph->annotate(x, y, text, refreshNow, scale);
}

wxBitmap qelAutoGraph::GetBitmapResource(const wxString&) { return wxNullBitmap; }

wxIcon qelAutoGraph::GetIconResource(const wxString&) { return wxNullIcon; }

// Skip passes the event on to wxDialog's own handler, which ends the modal loop; without it the
// dialog would stay open.
void qelAutoGraph::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }

namespace {

void rangeOf(const float* values, unsigned long count, float& lo, float& hi)
{
    lo = hi = 0.0f;
    if (count == 0) return;
    lo = hi = values[0];
    for (unsigned long i = 1; i < count; ++i) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
}

void setUpScale(qelGraph* g, int s, float* values, unsigned long count, float xFrom, float xTo, float linearity,
                const wxString& unitY, const wxString& unitX, const wxColour& colour)
{
    float lo, hi;
    rangeOf(values, count, lo, hi);
    const float r = hi - lo;
    g->setUnitX(unitX, s);
    g->setUnitY(unitY, s);
    g->minX[s] = xFrom;
    g->maxX[s] = xTo;
    // A tenth of the range is left free at each end: values from 0 to 10 give an axis from -1 to
    // 11.
    g->minY[s] = lo - 0.1f * r;
    g->maxY[s] = hi + 0.1f * r;
    g->linearityX[s] = linearity;
    g->templateStale = true;
    // Counts beyond int are cut; the graph holds at most INT_MAX samples per set.
    const int n = static_cast<int>(std::min<unsigned long>(count, 0x7fffffffUL));
    g->setData(values, n, REFRESH_LATER, s, colour, s);
}

}  // namespace

void AUTOGRAPH_INTERNAL(wxWindow* parent, float* values, unsigned long count, float xFrom, float xTo, wxKeyCode key,
                        float* values2, float linearity, const wxString& unitY0, const wxString& unitY1,
                        const wxString& unitX, const wxString& title)
{
    if (!parent) parent = wxGetActiveWindow();
    // Any key but Return ends the call before a dialog is built, so a key handler can pass every
    // key on.
    if (key != WXK_RETURN) return;
    qelAutoGraph dialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(400, 300),
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    qelGraph* g = dialog.graph;
    if (values) setUpScale(g, 0, values, count, xFrom, xTo, linearity, unitY0, unitX, *wxBLACK);
    if (values2) {
        setUpScale(g, 1, values2, count, xFrom, xTo, linearity, unitY1, unitX, wxColour(170, 50, 50));
        g->scaleColour[1] = wxColour(160, 80, 80);
        g->scaleColourSet[1] = true;
    }
    dialog.ShowModal();
}

int AUTOGRAPH_INTERNAL(wxWindow* parent, double* values, unsigned long count, float xFrom, float xTo, wxKeyCode key,
                       double* values2, float linearity, const wxString& unitY0, const wxString& unitY1,
                       const wxString& unitX, const wxString& title)
{
    // These copies live until the inner call returns, which is after the dialog has closed, so
    // their data stays valid for as long as the graph is shown. They are made before the key is
    // looked at, so also for keys that open nothing.
    std::vector<float> first(count, 0.0f);
    std::vector<float> second(count, 0.0f);
    for (unsigned long i = 0; i < count; ++i) {
        if (values) first[i] = static_cast<float>(values[i]);
        if (values2) second[i] = static_cast<float>(values2[i]);
    }
    // A null values2 is passed on as null, which leaves out the second scale. A null values acts
    // differently: first keeps its zeros and, with count above 0, is drawn as a flat line.
    AUTOGRAPH_INTERNAL(parent, first.data(), count, xFrom, xTo, key, values2 ? second.data() : nullptr, linearity,
                       unitY0, unitY1, unitX, title);
    return 0;
}
