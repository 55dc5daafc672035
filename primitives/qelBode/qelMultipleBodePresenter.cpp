/*
 * Shows a dialog that compares a measured probe with a reference probe and with a curve exported
 * from a simulator. The add overloads fill the probe and overlay lists along with the choice
 * controls, so a choice index is also a list index. Pressing the update button runs updateBode,
 * which filters the test record, transforms both records, derives the curves and passes them to
 * the graph. Up to three filters are either applied to the test signal or drawn as responses of
 * their own. Selections and filter settings live in globals, so the next dialog opens with them.
 */
#include "primitives/qelBode/qelMultipleBodePresenter.h"

#include "platform/fft/FFTReal.h"
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBode/qelBodeFlogger.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelSlider/qelSlider.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <limits>

// These outlive the dialog: updateBode stores the selections here, and add applies them again when
// the next dialog fills its lists. An empty choice stores wxNOT_FOUND, which selectIfValid later
// ignores.
int g_iDefaultRef = 0;
int g_iDefaultTest = 0;
int g_iDefaultOverlay = 0;
bool g_smoothProbe = false;
// Index of the selected radio button: 0 overlays the curves, 1 shows program over simulator, 2
// shows the inverse together with the filters.
int g_iDisplayMode = 0;

// Creation by class name goes through the default constructor, so a dialog made that way still
// needs a call to Create.
wxIMPLEMENT_DYNAMIC_CLASS(qelMultipleBodePresenter, wxDialog);

wxBEGIN_EVENT_TABLE(qelMultipleBodePresenter, wxDialog)
    EVT_CLOSE(qelMultipleBodePresenter::OnCloseWindow)
    EVT_BUTTON(qelMultipleBodePresenter::ID_UPDATE, qelMultipleBodePresenter::OnButtonAnalyze)
    EVT_RADIOBOX(qelMultipleBodePresenter::ID_MODE, qelMultipleBodePresenter::OnRadioboxSelected)
    EVT_BUTTON(qelMultipleBodePresenter::ID_ENTER, qelMultipleBodePresenter::OnButtonClick)
wxEND_EVENT_TABLE()

namespace {

// Must match the position of the filter design entry in the modes array of CreateControls.
const int kFilterDesignMode = 2;

// Bins drawn and measured: 10 Hz .. 30 kHz.
const float kLowestShownHz = 10.0f;
const float kHighestShownHz = 30000.0f;

wxStaticText* label(wxWindow* parent, const char* text)
{
    return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(text));
}

// Offers the first `kinds` entries of the table, so kinds may be at most 7. The order matters: the
// index is stored as the filter kind, and filterStep treats 5 and above as second order.
wxChoice* kindList(wxWindow* parent, wxWindowID id, int kinds)
{
    static const char* const kKinds[] = {"Select filter...", "Lowpass",        "Highpass",           "Lowshelf (m)",
                                         "Highshelf (m)",    "EQ (2nd order)", "Lowpass (2nd order)"};
    wxArrayString items;
    for (int i = 0; i < kinds; ++i) items.Add(wxGetTranslation(kKinds[i]));
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, items);
    choice->SetSelection(0);
    return choice;
}

wxCheckBox* makeIntegrateBox(wxWindow* parent, wxWindowID id)
{
    auto* box = new wxCheckBox(parent, id, wxGetTranslation("Integrate!"));
    box->SetValue(false);
    box->SetToolTip(wxGetTranslation(
        "Instead of overlaying as a separate curve, apply the filter as it would be in the program."));
    return box;
}

void addCell(wxSizer* grid, wxWindow* window)
{
    grid->Add(window, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

int selectionOf(const wxChoice* choice)
{
    return choice != nullptr ? choice->GetSelection() : wxNOT_FOUND;
}

// An index outside the list leaves the selection alone. Lists that grow entry by entry rely on
// this: a remembered index of 2 takes effect only once the third entry has been appended.
void selectIfValid(wxChoice* choice, int index)
{
    if (choice != nullptr && index >= 0 && index < static_cast<int>(choice->GetCount())) choice->SetSelection(index);
}

// Range of values of bins whose frequency lies within lo .. hi, widened by start.
void rangeOver(const double* values, int half, int n, float rate, float lo, float hi, double& min, double& max)
{
    // min and max are read as well as written, so the caller must seed them. Bin k lies at k *
    // rate / n: at 44100 Hz and n = 32768, bin 7 is at 9.42 Hz and bin 8 at 10.77 Hz, which makes
    // 8 the first bin above a 10 Hz limit.
    for (int k = 0; k < half; ++k) {
        const float f = static_cast<float>(k) * rate / static_cast<float>(n);
        if (f < lo || f > hi) continue;
        min = std::min(min, values[k]);
        max = std::max(max, values[k]);
    }
}

// The range of the shown bins' values widened by a tenth of it on both sides
// (0 .. 0 when no bin is shown).
void paddedRange(const double* values, int half, int n, float rate, float& minY, float& maxY)
{
    // The inverted infinite seeds let the first shown bin set both ends. If none is shown, lo
    // stays above hi and both must become 0 before the padding, where infinity minus infinity
    // would give NaN. Values from -20 to 10 give a range of -23 to 13.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    rangeOver(values, half, n, rate, kLowestShownHz, kHighestShownHz, lo, hi);
    if (lo > hi) lo = hi = 0;
    minY = static_cast<float>(lo - 0.1 * (hi - lo));
    maxY = static_cast<float>(hi + 0.1 * (hi - lo));
}

}  // namespace

// Leaves the window uncreated; Create has to follow before the dialog can be shown.
qelMultipleBodePresenter::qelMultipleBodePresenter() { init(); }

qelMultipleBodePresenter::qelMultipleBodePresenter(wxWindow* parent, wxWindowID id, const wxString& caption,
                                                   const wxPoint& pos, const wxSize& size, long style)
{
    init();
    Create(parent, id, caption, pos, size, style);
}

qelMultipleBodePresenter::~qelMultipleBodePresenter() = default;

// Has to run before Create, because add and the selection helpers test the choice pointers for
// null to find out whether the controls exist.
void qelMultipleBodePresenter::init()
{
    referenceChoice = testChoice = overlayChoice = nullptr;
    smoothBox = nullptr;
    modeBox = nullptr;
    notebook = nullptr;
    graph = nullptr;
}

bool qelMultipleBodePresenter::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                      const wxSize& size, long style)
{
    // Keeps command events of the controls from propagating beyond the dialog to its parent
    // window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    // Fits the dialog to its contents and makes that the minimum size, so the size passed in does
    // not have to be large enough. Centring comes afterwards because it depends on the final size.
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

// Builds the controls from top to bottom and then restores the stored settings. The restoring part
// dereferences the sliders, choices and notebook, so it must stay behind their creation.
void qelMultipleBodePresenter::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* block = new wxBoxSizer(wxVERTICAL);
    top->Add(block, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // Two rows of four, filled in the order of the addCell calls: three labels and the smoothing
    // box first, then the three choices and the update button beneath them.
    auto* grid = new wxFlexGridSizer(2, 4, 0, 0);
    block->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    addCell(grid, label(this, "Reference point"));
    addCell(grid, label(this, "Probe 1 (program)"));
    wxStaticText* spiceLabel = label(this, "Probe 2 (LTSpice)");
    spiceLabel->SetToolTip(wxGetTranslation("The probe as reported by spice"));
    addCell(grid, spiceLabel);
    smoothBox = new wxCheckBox(this, ID_SMOOTH, wxGetTranslation("Smooth display"));
    smoothBox->SetValue(false);
    addCell(grid, smoothBox);
    referenceChoice = new wxChoice(this, ID_REFERENCE);
    addCell(grid, referenceChoice);
    testChoice = new wxChoice(this, ID_TEST);
    addCell(grid, testChoice);
    overlayChoice = new wxChoice(this, ID_OVERLAY);
    addCell(grid, overlayChoice);
    auto* update = new wxButton(this, ID_UPDATE, wxGetTranslation("Update display!"));
    update->SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    addCell(grid, update);

    // The order defines the values of g_iDisplayMode that updateBode and OnRadioboxSelected test.
    const wxString modes[] = {wxGetTranslation("Probe 1 + Probe 2"), wxGetTranslation("Probe 1 / Probe 2"),
                              wxGetTranslation("Probe 2 / Probe 1 (Filter design)")};
    modeBox = new wxRadioBox(this, ID_MODE, wxGetTranslation("Display mode"), wxDefaultPosition, wxDefaultSize, 3,
                             modes, 1, wxRA_SPECIFY_ROWS);
    modeBox->SetSelection(0);
    block->Add(modeBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* box = new wxStaticBox(this, wxID_ANY, wxGetTranslation("Error analysis and filter design"));
    auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    block->Add(boxSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    notebook = new wxNotebook(this, ID_NOTEBOOK);
    boxSizer->Add(notebook, 0, wxALL, 5);

    const float kLogFrequency = 6.0f;
    // Makes an empty page with a two-column grid, which the addCell loops fill row by row through
    // GetSizer. It uses the notebook as parent, so the notebook must exist before the first call.
    auto filterPage = [this](wxWindowID id, const char* title) {
        auto* page = new wxPanel(notebook, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
        auto* pageGrid = new wxFlexGridSizer(2, 0, 0);
        page->SetSizer(pageGrid);
        notebook->AddPage(page, wxGetTranslation(title));
        return page;
    };

    wxPanel* page = filterPage(ID_PAGE1, "Filter 1");
    kindChoice[0] = kindList(page, ID_KIND1, 5);
    freqSlider[0] = qelCreateDialogSlider(page, ID_FREQ1, 500, "Frequency", 5, 20000, 1000, "%.02fHz", kLogFrequency);
    integrateBox[0] = makeIntegrateBox(page, ID_INTEGRATE1);
    coarseDbSlider[0] = qelCreateDialogSlider(page, ID_DB_COARSE1, 150, "Coarse dB", -32, 18, 0, "%.02fdB");
    fineDbSlider[0] = qelCreateDialogSlider(page, ID_DB_FINE1, 350, "Fine dB", -12, 12, 0, "%.02fdB");
    totalGainText = new wxStaticText(page, wxID_STATIC, wxGetTranslation("Total gain"), wxDefaultPosition,
                                     wxSize(100, -1));
    coarseGainSlider = qelCreateDialogSlider(page, ID_GAIN_COARSE1, 150, "Coarse gain", -40, 6, 0, "%.02f");
    fineGainSlider = qelCreateDialogSlider(page, ID_GAIN_FINE1, 350, "Fine gain of filter...", -16, 0, 0, "%.02fdB");
    // The element type is spelled out because the controls have different classes and a plain
    // braced list could not deduce a common one.
    for (wxWindow* w : std::initializer_list<wxWindow*>{kindChoice[0], freqSlider[0], integrateBox[0], coarseDbSlider[0],
                                                        fineDbSlider[0], totalGainText, coarseGainSlider, fineGainSlider})
        addCell(page->GetSizer(), w);

    page = filterPage(ID_PAGE2, "Filter 2");
    // The second filter alone offers all seven kinds, including the two second-order ones, and it
    // has the Q slider that goes with them.
    kindChoice[1] = kindList(page, ID_KIND2, 7);
    freqSlider[1] = qelCreateDialogSlider(page, ID_FREQ2, 500, "Frequency", 5, 20000, 1000, "%.02fHz", kLogFrequency);
    integrateBox[1] = makeIntegrateBox(page, ID_INTEGRATE2);
    coarseDbSlider[1] = qelCreateDialogSlider(page, ID_DB_COARSE2, 150, "dB", -32, 20, 0, "%.02fdB");
    fineDbSlider[1] = qelCreateDialogSlider(page, ID_DB_FINE2, 350, "Fine dB", -12, 12, 0, "%.02fdB");
    qSlider = qelCreateDialogSlider(page, ID_Q2, 500, "Q (for EQ, LP only)", 0.01f, 10, 0.7f, "%.02f", kLogFrequency);
    for (wxWindow* w : std::initializer_list<wxWindow*>{kindChoice[1], freqSlider[1], integrateBox[1], coarseDbSlider[1],
                                                        fineDbSlider[1], qSlider})
        addCell(page->GetSizer(), w);

    page = filterPage(ID_PAGE3, "Filter 3");
    kindChoice[2] = kindList(page, ID_KIND3, 5);
    freqSlider[2] = qelCreateDialogSlider(page, ID_FREQ3, 500, "Frequency", 5, 20000, 1000, "%.02fHz", kLogFrequency);
    integrateBox[2] = makeIntegrateBox(page, ID_INTEGRATE3);
    coarseDbSlider[2] = qelCreateDialogSlider(page, ID_DB_COARSE3, 150, "Coarse dB", -32, 18, 0, "%.02fdB");
    fineDbSlider[2] = qelCreateDialogSlider(page, ID_DB_FINE3, 350, "Fine dB", -12, 12, 0, "%.02fdB");
    for (wxWindow* w : std::initializer_list<wxWindow*>{kindChoice[2], freqSlider[2], integrateBox[2], coarseDbSlider[2],
                                                        fineDbSlider[2]})
        addCell(page->GetSizer(), w);

    auto* oneShotPage = new wxPanel(notebook, ID_ONESHOT_PAGE, wxDefaultPosition, wxDefaultSize, wxSUNKEN_BORDER);
    auto* oneShotSizer = new wxBoxSizer(wxVERTICAL);
    oneShotPage->SetSizer(oneShotSizer);
    oneShotText = new wxTextCtrl(oneShotPage, ID_ONESHOT_TEXT, wxEmptyString, wxDefaultPosition, wxSize(500, 120),
                                 wxTE_MULTILINE | wxTE_READONLY | wxNO_BORDER);
    oneShotSizer->Add(oneShotText, 1, wxEXPAND | wxALL, 5);
    notebook->AddPage(oneShotPage, wxGetTranslation("One-shot C++ code..."));

    auto* arrayPage = new wxPanel(notebook, ID_ARRAY_PAGE);
    auto* arraySizer = new wxBoxSizer(wxVERTICAL);
    arrayPage->SetSizer(arraySizer);
    arrayText = new wxTextCtrl(arrayPage, ID_ARRAY_TEXT, wxEmptyString, wxDefaultPosition, wxSize(400, 90),
                               wxTE_MULTILINE | wxTE_READONLY | wxNO_BORDER);
    arraySizer->Add(arrayText, 1, wxEXPAND | wxALL, 5);
    auto* arrayGrid = new wxFlexGridSizer(2, 0, 0);
    arraySizer->Add(arrayGrid, 0, wxALL, 5);
    addCell(arrayGrid, label(arrayPage, "Array position"));
    arrayPosition = new wxTextCtrl(arrayPage, ID_ARRAY_POSITION);
    arrayPosition->SetToolTip(wxGetTranslation("For example 0.25, 0.75 etc..."));
    addCell(arrayGrid, arrayPosition);
    addCell(arrayGrid, new wxButton(arrayPage, ID_ENTER, wxGetTranslation("Enter")));
    notebook->AddPage(arrayPage, wxGetTranslation("Dynamic array C++ code..."));

    graph = new qelGraph(this, ID_GRAPH, wxDefaultPosition, wxSize(800, 400), wxNO_BORDER, wxDefaultValidator,
                         "control");
    graph->setType(0);
    graph->setBitmapPath("skins");
    graph->linearityX[0] = 8.0f;
    graph->linearityY[0] = -1.0f;
    graph->templateStale = true;
    top->Add(graph, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // The last window's settings.
    smoothBox->SetValue(g_smoothProbe);
    if (g_iDisplayMode >= 0 && g_iDisplayMode < 3) modeBox->SetSelection(g_iDisplayMode);
    // The filter pages can be operated only in filter design mode; OnRadioboxSelected applies the
    // same rule when the mode changes.
    notebook->Enable(g_iDisplayMode == kFilterDesignMode);
    const float frequencies[3] = {g_fFreq1, g_fFreq2, g_fFreq3};
    const float fine[3] = {g_fFineDb1, g_fFineDb2, g_fFineDb3};
    const float coarse[3] = {g_fCoarseDb1, g_fCoarseDb2, g_fCoarseDb3};
    // The kinds are held as floats next to the other settings and are cast back to an index below.
    // A stored kind that the page's list does not contain leaves "Select filter..." selected.
    const float kinds[3] = {g_iDropDown1, g_iDropDown2, g_iDropDown3};
    for (int i = 0; i < 3; ++i) {
        freqSlider[i]->setValue(frequencies[i]);
        fineDbSlider[i]->setValue(fine[i]);
        coarseDbSlider[i]->setValue(coarse[i]);
        selectIfValid(kindChoice[i], static_cast<int>(kinds[i]));
    }
    qSlider->setValue(g_fQ2);
    coarseGainSlider->setValue(g_fCoarseGainDb1);
    fineGainSlider->setValue(g_fFineGainDb1);
}

// Copies the record, so the caller's buffer may go away after the call. A null pointer or an empty
// record is ignored and adds no entry to the choices either, which keeps their indices in step
// with probeList.
void qelMultipleBodePresenter::add(const double* values, int count, float rate, const wxString& name,
                                   const wxString& unit, float span)
{
    if (values == nullptr || count <= 0) return;
    // Length and rate are shared by all probes and the last one added decides them. updateBode
    // therefore checks that both chosen records hold at least this many values.
    analysisLength = count;
    sampleRate = rate;
    auto probe = std::make_unique<MULTIPLE_BODE_UNIT>();
    probe->values.copy(values, count, 0, 0);
    probe->name = name;
    probe->unit = unit;
    probe->span = span;
    probeList.push_back(std::move(probe));
    if (referenceChoice) referenceChoice->Append(name);
    if (testChoice) testChoice->Append(name);
    // Repeated after each append, since the remembered index may become valid only with this
    // entry.
    selectIfValid(referenceChoice, g_iDefaultRef);
    selectIfValid(testChoice, g_iDefaultTest);
}

// Widens the samples into a temporary vector and forwards them. The vector may die on return
// because the double overload keeps its own copy.
void qelMultipleBodePresenter::add(const float* values, int count, float rate, const wxString& name,
                                   const wxString& unit, float span)
{
    if (values == nullptr || count <= 0) return;
    std::vector<double> copy(values, values + count);
    add(copy.data(), count, rate, name, unit, span);
}

// One export can add several curves, or none. Only the entries from `before` onwards are new: with
// 2 curves present and 3 imported, indices 2 to 4 are appended to the choice.
void qelMultipleBodePresenter::add(const wxString& path)
{
    const size_t before = overlayList.size();
    qelImportSimulatorExport(path, overlayList);
    if (overlayChoice == nullptr) return;
    for (size_t i = before; i < overlayList.size(); ++i) {
        overlayChoice->Append(overlayList[i]->name);
        selectIfValid(overlayChoice, g_iDefaultOverlay);
    }
}

// With an empty list updateBode returns before it touches any record.
void qelMultipleBodePresenter::deleteprobes() { probeList.clear(); }

// Advances filter i by one sample and changes its state, so samples must be fed in order. The
// order of the second filter comes from the stored kind, not from what its choice control shows at
// the moment.
double qelMultipleBodePresenter::filterStep(int i, double x)
{
    const bool secondOrder = i == 1 && g_iDropDown2 >= 5;
    return secondOrder ? filters[i].inline_process_2nd_denorm(x, 0) : filters[i].inline_process_1st_denorm(x, 0);
}

// Gets the response from the filter's output for a unit impulse, cut off after n samples, and
// writes dB values into filterCurve[i]. updateBode must have allocated that curve and reset the
// filter, since any remaining state would add to the output.
void qelMultipleBodePresenter::filterResponse(int i, FFTReal<double>& fft)
{
    const int n = analysisLength;
    const int half = n / 2;
    qelSafeStorage<double> impulse(n), output(n), impulseSpectrum(n), outputSpectrum(n);
    impulse[0] = 1.0;
    for (int k = 0; k < n; ++k) output[k] = filterStep(i, impulse[k]);
    fft.do_fft(impulseSpectrum.getData(), impulse.getData());
    fft.do_fft(outputSpectrum.getData(), output.getData());
    for (int k = 0; k < half; ++k) {
        double ir, ii, orr, oi;
        qelBodeBin(impulseSpectrum.getData(), n, k, ir, ii);
        qelBodeBin(outputSpectrum.getData(), n, k, orr, oi);
        // Dividing by the spectrum of the impulse itself removes the scaling of the transform, so
        // a filter that passes its input unchanged has a gain of 1 in each bin.
        double reference = std::sqrt(ir * ir + ii * ii) * 10000;
        if (reference == 0) reference = 0.0001;
        filterCurve[i][k] = qelGainToDb(static_cast<float>(std::sqrt(orr * orr + oi * oi) * 10000 / reference));
    }
}

// Recomputes everything from the stored records. The selections are saved first, so they are
// remembered even when the checks below end the update without drawing.
void qelMultipleBodePresenter::updateBode()
{
    g_iDefaultOverlay = selectionOf(overlayChoice);
    g_iDefaultRef = selectionOf(referenceChoice);
    g_iDefaultTest = selectionOf(testChoice);
    g_smoothProbe = smoothBox->GetValue();

    // Comes before any call of filterStep. Within one update a filter runs either over the test
    // signal or over the impulse, never both, so one reset is enough.
    resetOverlayFilters();

    bool integrate[3];
    for (int i = 0; i < 3; ++i) integrate[i] = integrateBox[i]->GetValue();
    g_iDisplayMode = modeBox->GetSelection();
    const bool filterDesign = g_iDisplayMode == kFilterDesignMode;

    const int probes = static_cast<int>(probeList.size());
    if (probes == 0 || g_iDefaultRef < 0 || g_iDefaultRef >= probes || g_iDefaultTest < 0 ||
        g_iDefaultTest >= probes || analysisLength < 4)
        return;
    const MULTIPLE_BODE_UNIT& test = *probeList[g_iDefaultTest];
    const MULTIPLE_BODE_UNIT& reference = *probeList[g_iDefaultRef];
    // Records may differ in length. A longer one is used up to analysisLength, while a shorter one
    // would be read past its end, so the update stops here.
    if (test.values.getCount() < analysisLength || reference.values.getCount() < analysisLength) return;

    const int n = analysisLength;
    const int half = n / 2;
    qelSafeStorage<double>* curves[] = {&magnitude, &phase, &overlay, &difference, &zeroLine, &meanLine,
                                        &filterCurve[0], &filterCurve[1], &filterCurve[2]};
    // Gives each curve n / 2 bins for the present length, as the loops below index all of them up
    // to half.
    for (qelSafeStorage<double>* curve : curves) *curve = qelSafeStorage<double>(half);

    FFTReal<double> fft(n);
    qelSafeStorage<double> testSignal(n), referenceSignal(n), testSpectrum(n), referenceSpectrum(n);
    for (int k = 0; k < n; ++k) {
        // Integrated filters work in series on the test probe alone: the output of filter 1 feeds
        // filter 2 and then filter 3. They apply in each display mode, and the reference stays
        // unfiltered.
        double x = test.values[k];
        for (int i = 0; i < 3; ++i)
            if (integrate[i]) x = filterStep(i, x);
        testSignal[k] = x;
        referenceSignal[k] = reference.values[k];
    }
    fft.do_fft(testSpectrum.getData(), testSignal.getData());
    fft.do_fft(referenceSpectrum.getData(), referenceSignal.getData());

    if (filterDesign)
        for (int i = 0; i < 3; ++i)
            if (!integrate[i]) filterResponse(i, fft);

    // Carries the phase of the bin below into getRadianDiff, so the bins have to be processed
    // upwards from 0.
    float previous = 0.0f;
    for (int k = 0; k < half; ++k) {
        double tr, ti, rr, ri;
        qelBodeBin(testSpectrum.getData(), n, k, tr, ti);
        qelBodeBin(referenceSpectrum.getData(), n, k, rr, ri);
        const float t = std::sqrt(static_cast<float>(tr) * static_cast<float>(tr) +
                                  static_cast<float>(ti) * static_cast<float>(ti)) * 10000.0f;
        float r = std::sqrt(static_cast<float>(rr) * static_cast<float>(rr) +
                            static_cast<float>(ri) * static_cast<float>(ri)) * 10000.0f;
        // Avoids dividing by zero where the reference has no content in this bin.
        if (r == 0.0f) r = 0.0001f;
        magnitude[k] = qelGainToDb(t / r);
        const float p = getRadianDiff(static_cast<float>(ti), static_cast<float>(tr), static_cast<float>(ri),
                                      static_cast<float>(rr), previous);
        phase[k] = p;
        previous = p;
    }
    if (g_smoothProbe) {
        // The smoothing reads from a copy because its result overwrites magnitude. It runs before
        // the ranges and the difference are computed, so both follow the smoothed curve; the phase
        // is left as it is.
        std::vector<double> raw(magnitude.getData(), magnitude.getData() + half);
        qelSmoothBins(raw.data(), magnitude.getData(), half);
    }

    const float rate = sampleRate;
    graph->visibleMinX = kLowestShownHz;
    graph->visibleMaxX = kHighestShownHz;
    // Scale 0 carries dB and scale 1 radians; both share the same frequency axis from 0 to half
    // the sample rate.
    for (int s = 0; s < 2; ++s) {
        graph->minX[s] = 0.0f;
        graph->maxX[s] = rate / 2.0f;
        graph->linearityX[s] = 8.0f;
        graph->setUnitX("Hz", s);
    }
    graph->setUnitY("dB", 0);
    graph->setUnitY("Radians", 1);
    paddedRange(magnitude.getData(), half, n, rate, graph->minY[0], graph->maxY[0]);
    paddedRange(phase.getData(), half, n, rate, graph->minY[1], graph->maxY[1]);
    graph->templateStale = true;
    graph->setColor(wxColour(160, 80, 80), 1);
    // Curve slots: 0 is the magnitude, 1 the phase, 2 the overlay and 3 to 5 the filters. The
    // difference modes further down use slots 0 to 2 again for other curves.
    graph->setData(magnitude.getData(), half, REFRESH_LATER, 0, wxColour(0, 0, 0), 0);
    graph->setData(phase.getData(), half, REFRESH_LATER, 1, wxColour(170, 50, 50), 1);

    const int overlayIndex = g_iDefaultOverlay;
    if (overlayIndex < 0 || overlayIndex >= static_cast<int>(overlayList.size())) {
        graph->setData(static_cast<double*>(nullptr), 0, REFRESH_LATER, 2, wxColour(100, 100, 150), 0);
    } else if (overlayList[overlayIndex]->count > 0) {
        // Brings the simulator curve onto the same bins as magnitude, which lets the difference
        // below be taken index by index.
        qelOverlayOnBins(*overlayList[overlayIndex], n, rate, overlay.getData());
        graph->setData(overlay.getData(), half, REFRESH_LATER, 2, wxColour(100, 100, 150), 0);
    }

    // A ratio of gains is a difference in dB. With the program at -3 dB and the simulator at -1
    // dB, mode 1 shows -2 and mode 2 shows +2, the correction a filter would have to supply.
    if (g_iDisplayMode == 1 || g_iDisplayMode == 2) {
        const bool programOverSimulator = g_iDisplayMode == 1;
        for (int k = 0; k < half; ++k)
            difference[k] = programOverSimulator ? magnitude[k] - overlay[k] : overlay[k] - magnitude[k];
        // The seeds keep the axis from shrinking around a tiny error: with the margin of 0.5 added
        // below it spans at least -1.5 to 1.5 dB.
        double min = -1, max = 1;
        rangeOver(difference.getData(), half, n, rate, 30.0f, 20000.0f, min, max);
        double weighted = 0, weights = 0;
        for (int k = 0; k < half; ++k) {
            const float f = static_cast<float>(k) * rate / static_cast<float>(n);
            if (f < 30.0f || f > 12000.0f) continue;
            // Bins are evenly spaced in Hz, so high frequencies would dominate a plain mean. The
            // weight falls from 0.995 at 30 Hz to 0.368 at 6 kHz and 0.135 at 12 kHz.
            const double w = std::exp(-f / 6000.0);
            weighted += difference[k] * w;
            weights += w;
        }
        // No bin between 30 Hz and 12 kHz: the mean line lies at 0 dB.
        const double mean = weights > 0 ? weighted / weights : 0.0;
        for (int k = 0; k < half; ++k) meanLine[k] = mean;
        // Replaces the dB range derived from magnitude, which no longer fits now that slot 0 shows
        // the difference.
        graph->minY[0] = static_cast<float>(min - 0.5);
        graph->maxY[0] = static_cast<float>(max + 0.5);
        graph->templateStale = true;
        graph->setData(difference.getData(), half, REFRESH_LATER, 0, wxColour(0, 0, 0), 0);
        graph->setData(zeroLine.getData(), half, REFRESH_LATER, 1, wxColour(0, 100, 0), 0);
        graph->setData(meanLine.getData(), half, REFRESH_LATER, 2, wxColour(100, 0, 0), 0);
    }

    if (filterDesign) {
        const wxColour colours[3] = {wxColour(0, 0, 128), wxColour(0, 128, 128), wxColour(128, 0, 128)};
        for (int i = 0; i < 3; ++i) {
            // An integrated filter is already contained in the magnitude curve, so its own slot is
            // given no data.
            if (integrate[i])
                graph->setData(static_cast<double*>(nullptr), 0, REFRESH_LATER, 3 + i, colours[i], 0);
            else
                graph->setData(filterCurve[i].getData(), half, REFRESH_LATER, 3 + i, colours[i], 0);
        }
    }
}

// No bitmaps are embedded; whatever name is asked for yields the null bitmap.
wxBitmap qelMultipleBodePresenter::GetBitmapResource(const wxString&) { return wxNullBitmap; }

wxIcon qelMultipleBodePresenter::GetIconResource(const wxString&) { return wxNullIcon; }

// Releases the probes and ends the modal loop, which lets ShowModal return in displayPlot. The
// window is not destroyed here, because there the dialog is a local object. EndModal is valid only
// for a modal dialog, so one shown otherwise is hidden.
void qelMultipleBodePresenter::OnCloseWindow(wxCloseEvent&)
{
    deleteprobes();
    if (IsModal())
        EndModal(0);
    else
        Hide();
}

void qelMultipleBodePresenter::OnButtonAnalyze(wxCommandEvent&) { updateBode(); }

// Stores the mode and enables or disables the filter pages. The curves stay as they are until the
// update button is pressed.
void qelMultipleBodePresenter::OnRadioboxSelected(wxCommandEvent&)
{
    g_iDisplayMode = modeBox->GetSelection();
    notebook->Enable(g_iDisplayMode == kFilterDesignMode);
}

void qelMultipleBodePresenter::OnButtonClick(wxCommandEvent&) { saveFilterParameters(); }
