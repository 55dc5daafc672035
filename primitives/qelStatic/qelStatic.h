// Skinned static bitmap (one image file) and static text (one line rendered at
// twice the size and halved for smooth edges; with an additional id it is a
// clickable label).
#pragma once

#include "primitives/qelControl/qelControl.h"
#include "primitives/qelControl/qelControlXmlHandler.h"

#include <memory>

class qelStaticBitmap : public qelControl {
public:
    qelStaticBitmap();
    qelStaticBitmap(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                    const wxString& name = "control");
    ~qelStaticBitmap() override;

    // The file is relative to the resource root; false when no such file exists.
    // An image already held stays until it is unloaded.
    bool setBitmapFile(const wxString& file);
    void deleteBitmap();
    const qelBitmap* image() const { return bitmap.get(); }
    qelBitmap* image() { return bitmap.get(); }

    void OnApplyHSLOnBitmaps() override;
    bool OnLoadBitmaps() override;
    bool OnUnloadBitmaps() override;
    bool OnDoComposeBitmap() override;

private:
    std::unique_ptr<qelBitmap> bitmap;

    wxDECLARE_DYNAMIC_CLASS(qelStaticBitmap);
    wxDECLARE_EVENT_TABLE();
};

class qelStaticText : public qelControl {
public:
    qelStaticText();
    qelStaticText(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                  const wxString& name = "control");
    ~qelStaticText() override;

    void setLabel(const wxString& text);
    const wxString& getLabel() const { return label; }
    void setAdditionalID(const wxString& name);
    void setAdditionalID_int(int id);
    int getAdditionalID() const { return additionalId; }
    void allowFontResize(bool allow) { fontResize = allow; }
    // Font size (of the double-size rendering) used by the last compose.
    int lastFontSize() const { return fontSizeUsed; }

    void OnAfterBlit(wxDC* dc) override;
    void OnLostFocusControl(wxFocusEvent& event) override;
    void OnLDownControl(wxMouseEvent& event) override;
    void OnMouseMoveControl(wxMouseEvent& event) override;
    void OnMouseLeaveControl(wxMouseEvent& event) override;
    bool OnDoComposeBitmap() override;

    bool hoverFrame = false;
    int textXOffset = 0;  // pixels of the double-size rendering
    int textTop = 0;
    bool leftAligned = false;
    int textWidth = 0;    // the text's width in control pixels at the last compose

private:
    wxString label;
    int additionalId = -1;
    bool skipHoverFrameOnce = false;
    bool fontResize = true;
    int fontSizeUsed = 0;

    wxDECLARE_DYNAMIC_CLASS(qelStaticText);
    wxDECLARE_EVENT_TABLE();
};

class qelStaticBitmapXmlHandler : public qelControlXmlHandler {
public:
    qelStaticBitmapXmlHandler();
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelStaticBitmapXmlHandler);
};

class qelStaticTextXmlHandler : public qelControlXmlHandler {
public:
    qelStaticTextXmlHandler();
    wxObject* DoCreateResource() override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelStaticTextXmlHandler);
};
