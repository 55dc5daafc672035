// Base of every skinned control: value model, skin settings, a face composed in
// memory and painted in one blit, mouse and focus routing to subclass hooks, the
// value tip and the MIDI-learn menu.
#pragma once

#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelControl/qelValueModel.h"

#include <wx/control.h>
#include <wx/timer.h>

#include <functional>
#include <memory>


// The skin root: g_resourceDirectory of the folder layer.
wxString qelSkinRoot();

class qelControl : public wxControl, public qelValueModel {
public:
    qelControl();
    qelControl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
               const wxString& name = "control");
    ~qelControl() override;

    void reset();

    // Value model with repaint.
    void setValue(float v) override;

    // Text and skin settings.
    void setUnit(const wxString& text) { unit = text; }
    void setValuePrintf(const wxString& text) { valuePrintf = text; }
    void setToolTip(const wxString& format, bool show);
    void setType(int t);
    void setBitmapPath(const wxString& path);
    void setHSLModifiers(const wxString& text);
    void setHSLModifiers(float hue, float saturation, float lightness);
    void loadBitmaps();

    // Painting.
    void refreshControl(bool update);
    bool Enable(bool enable = true) override;
    wxSize DoGetBestSize() const override;
    // Rebuilds the face now when it is stale; answers whether a face exists.
    bool composeNow();
    const std::shared_ptr<qelBitmap>& getComposed() const { return composed; }
    void composeBackgroundChar();
    void applyTransferChar();
    void drawLayeredBitmaps(qelBitmap* background, qelBitmap* a, qelBitmap* b, int x, int y, int w, int h, float mix,
                            float op);
    void drawLayeredBitmaps(const std::shared_ptr<qelBitmap>& background, const std::shared_ptr<qelBitmap>& a,
                            const std::shared_ptr<qelBitmap>& b, int x, int y, int w, int h, float mix, float op);
    static void DrawMultiLineText(wxDC* dc, const wxString& text, int x, int y, int lineStep);
    void solidifyBackgroundColor();
    void letParentProcessMouseEvent(wxMouseEvent& event);

    // Gesture timing: a simulated release after delayMs (negative cancels).
    void simulateButtonUp(int delayMs);
    // Runs the simulated release when its time has come on the control clock.
    void checkSimulatedRelease();
    // Milliseconds of the control clock; tests replace it.
    static long long nowMs();
    static void setClock(std::function<long long()> clock);

    // Value tip.
    void splashTip();
    void removeTip(bool = false);

    static qelControl* whichControlInvokedMidiLearnMenu();
    static qelControl* weInvokedMidiLearnMenu(qelControl* control);

    // Event handlers (public: buttons and tests run them with their own events).
    void OnPaint(wxPaintEvent& event);
    void OnVisualControlEraseBackground(wxEraseEvent&) {}
    void OnMouseEnter(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    void OnLDown(wxMouseEvent& event);
    void OnLUp(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnLostFocus(wxFocusEvent& event);
    void OnTimerLButUp(wxTimerEvent& event);
    void OnRDown(wxMouseEvent& event);
    void OnScrollWheel(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMoveControl(wxMoveEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    // Hooks.
    virtual void OnSetParentWindowBitmap() {}
    virtual void OnAfterBlit(wxDC*) {}
    virtual void OnLostFocusControl(wxFocusEvent&) {}
    virtual void OnLDownControl(wxMouseEvent&) {}
    virtual void OnRDownControl(wxMouseEvent&) {}
    virtual void OnLUpControl(wxMouseEvent&) {}
    virtual void OnMouseMoveControl(wxMouseEvent&) {}
    virtual void OnDoubleClickControl(wxMouseEvent&) {}
    virtual void OnMouseLeaveControl(wxMouseEvent&) {}
    virtual bool OnScrollWheelControl(wxMouseEvent&) { return false; }
    virtual bool OnSubclassHandlesMouseClicks() { return false; }
    virtual void OnApplyHSLOnBitmaps() {}
    virtual bool OnLoadBitmaps() { return false; }
    virtual bool OnUnloadBitmaps() { return true; }
    virtual bool OnDoComposeBitmapBackground();
    virtual bool OnDoComposeBitmap() { return true; }
    virtual void OnFireDefaultEvent() {}

    wxString bitmapPath;
    std::unique_ptr<qelFontBunch> fontBunch;
    qelControlCallback* controlCallbacks = nullptr;
    int cachedWidth = 0;
    int cachedHeight = 0;
    float drawingOpacity = 1.0f;
    bool composeNeeded = true;
    std::shared_ptr<qelBitmap> composed;
    std::shared_ptr<qelBitmap> backgroundCharacteristic;
    qelBitmap** parentBackground = nullptr;
    wxString unit;
    wxString valuePrintf = "%.02f %s";
    float centrePercent = 50.0f;
    bool useBackgroundCharacteristic = false;
    float transferSaturation = 0.0f;
    float transferContrast = 0.5f;
    int type = -1;
    std::unique_ptr<wxTimer> buttonUpTimer;
    long long buttonUpDueMs = -1;
    wxPoint previousMouse{0, 0};
    wxPoint lastMouse{0, 0};
    bool leftDown = false;
    bool movedSinceCompose = true;
    int buttonUpDelay = 500;
    bool captureOnPress = true;
    float hueModifier = 0.0f;
    float saturationModifier = 0.0f;
    float lightnessModifier = 0.0f;
    bool bitmapsLoaded = false;
    wxString toolTip;
    bool midiAwareGlobally = false;
    bool midiAware = false;
    float movementWeight = 0.0f;

protected:
    // Sends a scroll thumb-track event with the value truncated toward zero.
    wxScrollEvent makeScrollEvent(float v);

private:
    wxDECLARE_DYNAMIC_CLASS(qelControl);
    wxDECLARE_EVENT_TABLE();
};
