// Read-only display of up to eight rows of text over a skin background, with an
// optional highlight laid over the text. Derives from the toolkit control
// directly: no value, no mouse handling.
#pragma once

#include "primitives/qelTextDisplay/qelTextDisplayRows.h"

#include <wx/control.h>
#include <wx/xrc/xmlres.h>

#include <memory>

class qelBitmap;
class qelFontBunch;

class qelTextDisplay : public wxControl {
public:
    qelTextDisplay();
    qelTextDisplay(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                   const wxString& name = "control");
    ~qelTextDisplay() override;

    void reset();
    // Loads the highlight and background of this skin variant; a missing file
    // keeps the image held before.
    void setType(int type);
    // Stores the text of row 0..7 (other rows are refused) and repaints.
    void setText(const wxString& text, int row);
    // Rows drawn, limited to 0..8.
    void setRowCount(int rows) { rowCount = qelTextDisplayClampRowCount(rows); }
    int getRowCount() const { return rowCount; }
    const wxString& getText(int row) const;
    const qelBitmap* getFace() const { return face.get(); }
    const qelBitmap* getBackground() const { return background.get(); }
    const qelBitmap* getHighlight() const { return highlight.get(); }

    wxString bitmapPath;
    void* parentBackground = nullptr;  // set by the panel's set-up; not drawn

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnVisualControlEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);
    void composeFace();
    wxString imagePath(const char* kind) const;

    std::unique_ptr<qelFontBunch> fontBunch;
    int clientWidth = 0;
    int clientHeight = 0;
    std::unique_ptr<qelBitmap> face;
    std::unique_ptr<qelBitmap> background;
    std::unique_ptr<qelBitmap> highlight;
    wxString rows[kTextDisplayRows];
    int type = -1;
    int rowCount = 1;

    wxDECLARE_DYNAMIC_CLASS(qelTextDisplay);
    wxDECLARE_EVENT_TABLE();
};

class qelTextDisplayXmlHandler : public wxXmlResourceHandler {
public:
    qelTextDisplayXmlHandler();
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(qelTextDisplayXmlHandler);
};
