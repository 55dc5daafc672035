// The Bode presenter window: the response between two probe recordings of the
// Bode probe logger, plotted as magnitude and phase over frequency, beside
// magnitude curves imported from a circuit simulator's text export, with three
// adjustable filters fitted to the difference and the code that sets them up.
// GUI thread only.
#pragma once

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"

#include <wx/dialog.h>

#include <memory>
#include <vector>

template <typename T>
class FFTReal;
class qelGraph;
class qelSlider;
class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxRadioBox;
class wxStaticText;
class wxTextCtrl;

// One probe recording handed to the window.
struct MULTIPLE_BODE_UNIT {
    qelSafeStorage<double> values;  // N samples
    wxString name;
    wxString unit;
    float span = 0.0f;
};

// One magnitude curve of a simulator export.
struct IMPORTED_OVERLAY {
    static constexpr int kCapacity = 2000;  // points per curve
    qelSafeStorage<double> frequencies;     // Hz
    qelSafeStorage<double> magnitudes;      // dB
    wxString name;
    int count = 0;
};

// One saved row of filter settings for the array code.
struct allfilterparameters {
    double position = 0;
    float freq[3] = {};
    float db[3] = {};
    float q[3] = {};    // only filter 2's is written
    int type[3] = {};
    float gain[3] = {};  // only filter 1's is written
};

// Settings of the window kept for the life of the process.
extern int g_iDefaultRef;
extern int g_iDefaultTest;
extern int g_iDefaultOverlay;
extern bool g_smoothProbe;
extern int g_iDisplayMode;
extern float g_iDropDown1, g_iDropDown2, g_iDropDown3;
extern float g_fFreq1, g_fFreq2, g_fFreq3;
extern float g_fQ2;
extern float g_fCoarseDb1, g_fCoarseDb2, g_fCoarseDb3;
extern float g_fFineDb1, g_fFineDb2, g_fFineDb3;
extern float g_fCoarseGainDb1, g_fFineGainDb1;
extern std::vector<allfilterparameters> g_filterParameterVector;

// ---------------------------------------------------------------------------
// The window's arithmetic, kept apart so that it is checked without a display.

// The decimal number at the start of text (blanks skipped, sign, digits, point,
// exponent); 0 when none starts it or it does not fit a finite double.
double qelReadLeadingNumber(const char* text, size_t length);

// Reads a simulator export: every unbroken run of data lines (a non-zero leading
// number, then "(<magnitude>dB" in the line) becomes one curve named after the
// file, or after the file and the text of its "Step Information: ... (Run: "
// line. A curve stops at kCapacity points, the file at kMaxOverlays curves and
// kMaxBytes bytes; each cut is logged once. False (nothing added) when the file
// cannot be read.
constexpr int kQelMaxOverlays = 256;
constexpr long kQelMaxExportBytes = 64L << 20;
bool qelImportSimulatorExport(const wxString& path, std::vector<std::unique_ptr<IMPORTED_OVERLAY>>& overlays);

// Phase of (b + i a) minus phase of (d + i c), each folded into a half-turn,
// then unwrapped by half-turns to lie within 0.65 pi of previous.
float getRadianDiff(float a, float b, float c, float d, float previous);

// Moving mean of half values: bin k averages bins k - w .. k + w - 1 inside the
// array, w = k / 5 + 5.
void qelSmoothBins(const double* in, double* out, int half);

// The overlay on the probe bins: bin k of n at rate takes the magnitude of the
// first point at or above k * rate / n; bins above the last point stay 0 dB.
void qelOverlayOnBins(const IMPORTED_OVERLAY& overlay, int n, float rate, double* out);

// The set-up code of the three filters from the settings variables above.
wxString qelComposeOneShotCode();
// One array declaration over the saved rows (column 0 freq, 1 db, 2 gain, 3 q).
wxString getOneArrayString(const wxString& name, int column, int filter);
// The array code of all saved rows; empty with none.
wxString qelComposeArrayCode();

// ---------------------------------------------------------------------------

class qelMultipleBodePresenter : public wxDialog {
public:
    enum : int {
        ID_REFERENCE = 10001,
        ID_OVERLAY = 10002,
        ID_GRAPH = 10003,
        ID_UPDATE = 10004,
        ID_TEST = 10005,
        ID_SMOOTH = 10006,
        ID_GAIN_FINE1 = 10007,
        ID_KIND1 = 10008,
        ID_FREQ1 = 10009,
        ID_DB_FINE1 = 10010,
        ID_MODE = 10011,
        ID_NOTEBOOK = 10012,
        ID_INTEGRATE1 = 10013,
        ID_ONESHOT_PAGE = 10014,
        ID_ONESHOT_TEXT = 10015,
        ID_GAIN_COARSE1 = 10016,
        ID_PAGE2 = 10017,
        ID_PAGE1 = 10018,
        ID_KIND2 = 10019,
        ID_FREQ2 = 10020,
        ID_INTEGRATE2 = 10021,
        ID_DB_FINE2 = 10022,
        ID_PAGE3 = 10023,
        ID_KIND3 = 10024,
        ID_FREQ3 = 10025,
        ID_INTEGRATE3 = 10026,
        ID_DB_COARSE3 = 10027,
        ID_ARRAY_PAGE = 10028,
        ID_ARRAY_TEXT = 10029,
        ID_ARRAY_POSITION = 10030,
        ID_ENTER = 10031,
        ID_DB_COARSE1 = 10032,
        ID_DB_COARSE2 = 10033,
        ID_DB_FINE3 = 10034,
        ID_Q2 = 10035,
    };

    qelMultipleBodePresenter();
    qelMultipleBodePresenter(wxWindow* parent, wxWindowID id, const wxString& caption,
                             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                             long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    ~qelMultipleBodePresenter() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    void add(const double* values, int count, float rate, const wxString& name, const wxString& unit, float span);
    void add(const float* values, int count, float rate, const wxString& name, const wxString& unit, float span);
    // Imports a simulator export (nothing when it cannot be read).
    void add(const wxString& path);

    // Recomputes and replots everything. Draws nothing without probes, without a
    // selection in the reference or test choice, or for a stale selection.
    void updateBode();
    void resetOverlayFilters();
    void saveFilterParameters();
    void composeArrayCode();
    void deleteprobes();

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

    // State, read by tests and the logger.
    std::vector<std::unique_ptr<MULTIPLE_BODE_UNIT>> probeList;
    std::vector<std::unique_ptr<IMPORTED_OVERLAY>> overlayList;
    int analysisLength = 0;  // N
    float sampleRate = 44100.0f;
    qelSafeStorage<double> magnitude, phase, overlay, difference, zeroLine, meanLine;
    qelSafeStorage<double> filterCurve[3];
    qelcGenfilter<double, 1> filters[3];

    wxChoice* referenceChoice = nullptr;
    wxChoice* testChoice = nullptr;
    wxChoice* overlayChoice = nullptr;
    wxCheckBox* smoothBox = nullptr;
    wxRadioBox* modeBox = nullptr;
    wxNotebook* notebook = nullptr;
    qelGraph* graph = nullptr;
    wxChoice* kindChoice[3] = {};
    qelSlider* freqSlider[3] = {};
    qelSlider* coarseDbSlider[3] = {};
    qelSlider* fineDbSlider[3] = {};
    wxCheckBox* integrateBox[3] = {};
    qelSlider* qSlider = nullptr;
    qelSlider* coarseGainSlider = nullptr;
    qelSlider* fineGainSlider = nullptr;
    wxStaticText* totalGainText = nullptr;
    wxTextCtrl* oneShotText = nullptr;
    wxTextCtrl* arrayText = nullptr;
    wxTextCtrl* arrayPosition = nullptr;

private:
    void init();
    void OnCloseWindow(wxCloseEvent& event);
    void OnButtonAnalyze(wxCommandEvent& event);
    void OnRadioboxSelected(wxCommandEvent& event);
    void OnButtonClick(wxCommandEvent& event);
    // Runs one signal through filter i with its processing step.
    double filterStep(int i, double x);
    void filterResponse(int i, FFTReal<double>& fft);

    wxDECLARE_DYNAMIC_CLASS(qelMultipleBodePresenter);
    wxDECLARE_EVENT_TABLE();
};
