// Rotary knob and the film-strip knobs.
#pragma once

#include "primitives/qelControl/qelControl.h"
#include "primitives/qelControl/qelControlXmlHandler.h"
#include "primitives/qelKnob/qelKnobMotion.h"

#include <functional>
#include <memory>
#include <vector>

class qelKnob : public qelControl {
public:
    qelKnob();
    qelKnob(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
            long style = 0, const wxValidator& validator = wxDefaultValidator, const wxString& name = "control");
    ~qelKnob() override;

    void reset();
    // A value from outside (a refresh the parent queued before the knob's latest
    // change) is dropped while that change waits in the parent's queue: the parent
    // reads the knob's value when it takes the change, and must find the knob's own.
    void setValue(float v) override;
    // Changes posted to the parent that it has not come to yet.
    int unreadChanges() const { return unread; }
    void OnTimerUpdate(wxTimerEvent& event);
    // One drag tick with the pointer where pointerPosition() says.
    void dragTick() { OnPseudoMouseMoveControl(pointerPosition().y); }
    // One drag tick with the pointer at screenY (screen coordinates).
    void OnPseudoMouseMoveControl(int screenY);
    bool isDragTimerRunning() const { return dragTimer.IsRunning(); }

    void OnLDownControl(wxMouseEvent& event) override;
    void OnLUpControl(wxMouseEvent& event) override;
    void OnMouseMoveControl(wxMouseEvent&) override {}
    void OnDoubleClickControl(wxMouseEvent& event) override;
    void OnApplyHSLOnBitmaps() override;
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;
    void OnFireDefaultEvent() override;

    // Where the drag reads the pointer; tests replace it.
    static void setPointerSource(std::function<wxPoint()> source);
    static wxPoint pointerPosition();

    std::shared_ptr<qelBitmap> layerBack, layerRotate, layerOverlay, layerRotateShadow, layerHandleMin,
        layerHandleMax;
    qelKnobMotion motion{*this};
    wxTimer dragTimer;
    // Number of scroll events posted (for diagnostics and tests).
    int eventsPosted = 0;

protected:
    void postScroll(float v);
    void startTimer();
    // Runs a move of the knob's own (drag, glide, release snap): its values always land.
    template <typename F>
    void ownMove(F&& move)
    {
        moving = true;
        move();
        moving = false;
    }

    int unread = 0;
    bool moving = false;

private:
    wxDECLARE_DYNAMIC_CLASS(qelKnob);
    wxDECLARE_EVENT_TABLE();
};

// Frame choice of a film strip: lower frame i weighted a, upper frame j weighted 1 - a.
struct qelFilmStripFrames {
    int lower = 0;
    int upper = 0;
    float lowerWeight = 1.0f;
};
qelFilmStripFrames qelSelectFilmStripFrames(const qelValueModel& model, int frameCount);
// Decoration files in the order they are tried.
std::vector<wxString> qelDecorationCandidates(const wxString& root, const wxString& folder, int type,
                                              int alternativeDecorationType);
// Depth shading factor g of a control centred at centrePercent of its panel.
float qelDepthShading(float colorDepthEffect, float centrePercent);

class qelFilmStripControl : public qelKnob {
public:
    qelFilmStripControl();
    qelFilmStripControl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = 0,
                        const wxValidator& validator = wxDefaultValidator, const wxString& name = "control");
    ~qelFilmStripControl() override;

    void reset();
    void setLabelText(const wxString& text);
    void setColorDepthEffect(float strength);
    void OnSetParentWindowBitmap() override { labelDirty = true; }
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    qelBitmap* strip = nullptr;
    std::shared_ptr<qelBitmap> labelBitmap;
    std::shared_ptr<qelBitmap> decoration;
    std::shared_ptr<qelBitmap> decorationOriginal;
    int frameCount = 0;
    wxString labelText;
    int labelSize = 10;
    bool labelDirty = true;
    bool labelAtBottom = true;
    int alternativeDecorationType = -1;
    float colorDepthEffect = 0.0f;
    int internalYOffset = 0;

private:
    wxDECLARE_DYNAMIC_CLASS(qelFilmStripControl);
    wxDECLARE_EVENT_TABLE();
};

class qelFilmStripControl2 : public qelKnob {
public:
    qelFilmStripControl2();
    qelFilmStripControl2(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize, long style = 0,
                         const wxValidator& validator = wxDefaultValidator, const wxString& name = "control");
    ~qelFilmStripControl2() override;

    void reset();
    void setTopLabelText(const wxString& text);
    void setBottomLabelText(const wxString& text);
    void setColorDepthEffect(float strength);
    void OnSetParentWindowBitmap() override { labelDirty = true; }
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    qelBitmap* strip = nullptr;
    std::shared_ptr<qelBitmap> topLabelBitmap;
    std::shared_ptr<qelBitmap> bottomLabelBitmap;
    std::shared_ptr<qelBitmap> decoration;
    std::shared_ptr<qelBitmap> decorationOriginal;
    int frameCount = 0;
    int frameHeight = 0;
    wxString topLabelText;
    wxString bottomLabelText;
    int labelSize = 10;
    bool labelDirty = true;
    int alternativeDecorationType = -1;
    float colorDepthEffect = 0.0f;
    int internalYOffset = 0;
    int topLabelOffsetY = 0;
    int bottomLabelOffsetY = 0;

private:
    wxDECLARE_DYNAMIC_CLASS(qelFilmStripControl2);
    wxDECLARE_EVENT_TABLE();
};

class qelKnobXmlHandler : public qelControlXmlHandler {
public:
    qelKnobXmlHandler() : qelControlXmlHandler("qelKnob") {}
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelKnobXmlHandler);
};

class qelFilmStripControlXmlHandler : public qelControlXmlHandler {
public:
    qelFilmStripControlXmlHandler() : qelControlXmlHandler("qelFilmStripControl") {}
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelFilmStripControlXmlHandler);
};

class qelFilmStripControl2XmlHandler : public qelControlXmlHandler {
public:
    qelFilmStripControl2XmlHandler() : qelControlXmlHandler("qelFilmStripControl2") {}
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelFilmStripControl2XmlHandler);
};

// Adds the knob, film-strip and two-label film-strip handlers to the resource loader.
void qelAddKnobXmlHandlers();
