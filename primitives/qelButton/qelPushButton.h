// Skinned two-state buttons: sticky or momentary, radio groups, a bound bool, a
// hover frame; and the perspective button whose body follows its place on the panel.
#pragma once

#include "primitives/qelControl/qelControl.h"
#include "primitives/qelControl/qelControlXmlHandler.h"

#include <memory>

class qelPushButton : public qelControl {
public:
    qelPushButton();
    qelPushButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                  const wxString& name = "control");
    ~qelPushButton() override;

    void reset();
    void press(bool wanted, bool simulateClick);
    using qelValueModel::setAutoVariable;
    void setAutoVariable(bool* variable);
    void unpressGroup();
    // Replaces both faces by a pair made from one template (the caller owns the old ones).
    void loadPairFromTemplate(qelBitmap* templateImage);
    bool isPressed() const { return pressed; }
    // Number of click events posted (diagnostics and tests).
    int clicksPosted = 0;

    void OnAfterBlit(wxDC*) override {}
    void OnLostFocusControl(wxFocusEvent& event) override;
    void OnLDownControl(wxMouseEvent& event) override;
    void OnLUpControl(wxMouseEvent& event) override;
    void OnMouseMoveControl(wxMouseEvent& event) override;
    void OnDoubleClickControl(wxMouseEvent& event) override;
    void OnMouseLeaveControl(wxMouseEvent& event) override;
    void OnApplyHSLOnBitmaps() override;
    bool OnLoadBitmaps() override;
    bool OnUnloadBitmaps() override;
    bool OnDoComposeBitmap() override;
    void OnFireDefaultEvent() override;

    std::unique_ptr<qelBitmap> onImage;
    std::unique_ptr<qelBitmap> offImage;
    int group = 0;
    bool pressed = false;
    bool sticky = true;
    bool hoverFrame = false;
    bool skipHoverFrameOnce = false;
    bool hovering = false;
    bool* boundBool = nullptr;

protected:
    void setState(bool state);
    // Draws the dotted hover frame into the face (GTK 3 has no inverting pen).
    void drawHoverFrame();

private:
    wxDECLARE_DYNAMIC_CLASS(qelPushButton);
    wxDECLARE_EVENT_TABLE();
};

// Body frames of a perspective button: frame t weighted w, frame v weighted 1 - w;
// n is the number of frames per half (released, then pressed).
struct qelPerspectiveFrames {
    int first = 0;
    int second = 0;
    float weight = 1.0f;
    bool valid = false;
};
qelPerspectiveFrames qelSelectPerspectiveFrames(int framesPerHalf, int x, int parentWidth, bool released);

class qelPerspectiveButton : public qelPushButton {
public:
    qelPerspectiveButton();
    qelPerspectiveButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize, long style = 0,
                         const wxValidator& validator = wxDefaultValidator, const wxString& name = "control");
    ~qelPerspectiveButton() override;

    void computeFrame(qelBitmap* strip, qelBitmap* target, float op, bool released);
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    int shapeId = -1;
    qelBitmap* strip = nullptr;
    std::shared_ptr<qelBitmap> pressedFace;
    std::shared_ptr<qelBitmap> releasedFace;

private:
    std::shared_ptr<qelBitmap> reduceFace(const qelBitmap* source, int shift);
    wxDECLARE_DYNAMIC_CLASS(qelPerspectiveButton);
    wxDECLARE_EVENT_TABLE();
};

class qelPushButtonXmlHandler : public qelControlXmlHandler {
public:
    qelPushButtonXmlHandler() : qelControlXmlHandler("qelPushButton") {}
    wxObject* DoCreateResource() override;

protected:
    explicit qelPushButtonXmlHandler(const wxString& name) : qelControlXmlHandler(name) {}
    void readButton(qelPushButton* control);

private:
    wxDECLARE_DYNAMIC_CLASS(qelPushButtonXmlHandler);
};

class qelPerspectiveButtonXmlHandler : public qelPushButtonXmlHandler {
public:
    qelPerspectiveButtonXmlHandler() : qelPushButtonXmlHandler("qelPerspectiveButton") {}
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelPerspectiveButtonXmlHandler);
};

void qelAddButtonXmlHandlers();
