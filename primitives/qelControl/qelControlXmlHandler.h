// Shared parts of the skin resource handlers: attributes are child elements of the
// object node; numbers are parsed by us in the C locale (a leading number, 0 when
// none), integers likewise, booleans true only for the digit one.
#pragma once

#include "primitives/qelControl/qelControl.h"

#include <wx/xrc/xmlres.h>

float qelParseNumber(const wxString& text);
int qelParseInteger(const wxString& text);
bool qelParseBoolean(const wxString& text);

class qelControlXmlHandler : public wxXmlResourceHandler {
public:
    explicit qelControlXmlHandler(const wxString& className);
    bool CanHandle(wxXmlNode* node) override;

protected:
    bool text(const wxString& name, wxString& out);
    bool number(const wxString& name, float& out);
    bool integer(const wxString& name, int& out);
    bool boolean(const wxString& name, bool& out);
    // Window creation of the resource (no border added: the skin gives the style).
    void createWindow(qelControl* control);
    // Value attributes in their fixed order: "fLog", "fMin", "fMax", "fValue".
    void readRange(qelControl* control);
    void readSkin(qelControl* control);   // "BITMAP_PATH" then "Type"
    void finish(qelControl* control);     // SetupWindow and the notebook colour

private:
    wxString className;
};
