// Skinned linear fader: a handle image travelling along a drawn groove.
#pragma once

#include "primitives/qelControl/qelControl.h"
#include "primitives/qelControl/qelControlXmlHandler.h"

#include <memory>

class qelSlider : public qelControl {
public:
    qelSlider();
    qelSlider(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
              const wxString& name = "control");
    ~qelSlider() override;

    void reset();
    void setVertical(bool isVertical);
    void setLabel(const wxString& text) { caption = text; }
    float getLinearity(float p) const;
    float getInverseLinearity(float c) const;
    int getPixelFromCoeff(float p) const;
    float getCoeffFromPixel(int pixel) const;
    wxRect getHandleRect() const;
    static void solidifyAlpha(qelBitmap* image);
    // Lays out the track from the face size and the handle (done at every compose).
    void layout();

    wxSize DoGetBestSize() const override;
    void OnLDownControl(wxMouseEvent& event) override;
    void OnMouseMoveControl(wxMouseEvent& event) override;
    void OnApplyHSLOnBitmaps() override;
    bool OnLoadBitmaps() override;
    bool OnUnloadBitmaps() override;
    bool OnDoComposeBitmap() override;
    void OnFireDefaultEvent() override;

    int trackLeft = 0, trackTop = 0, trackWidth = 0, trackHeight = 0;
    std::unique_ptr<qelBitmap> topImage, bottomImage;
    int handleWidth = 0, handleHeight = 0;
    wxString caption;
    // The value text shows in the band above the track with or without a caption
    // (a hosted plug-in's parameter whose unit label is empty).
    bool alwaysShowValueText = false;
    bool hasTextBand() const { return !caption.empty() || alwaysShowValueText; }
    int grabOffset = 0;
    bool vertical = true;
    wxPoint pressPosition{0, 0};

private:
    wxDECLARE_DYNAMIC_CLASS(qelSlider);
    wxDECLARE_EVENT_TABLE();
};

class qelSliderXmlHandler : public qelControlXmlHandler {
public:
    qelSliderXmlHandler() : qelControlXmlHandler("qelSlider") {}
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelSliderXmlHandler);
};

void qelAddSliderXmlHandler();

// A horizontal borderless slider as the tweak dialogs build them: skin variant 1
// from "skins", the range, then the value (clamped), label, value format and
// taper (negative: linear).
qelSlider* qelCreateDialogSlider(wxWindow* parent, wxWindowID id, int width, const wxString& label, float minimum,
                                 float maximum, float value, const wxString& format, float taper = -1.0f);
