// Test support for the widgets' resource handlers: a resource of its own with
// the standard handlers and the widget's, loaded from text written to a file.
#pragma once

#include "tests/support/qvTest.h"

#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace qvtest {

class XrcResource {
public:
    // Takes ownership of the handlers.
    explicit XrcResource(std::initializer_list<wxXmlResourceHandler*> handlers)
    {
        resource.InitAllHandlers();
        for (wxXmlResourceHandler* h : handlers) resource.AddHandler(h);
    }
    // Writes text to folder/fileName and loads it; false when loading fails.
    bool load(const std::string& folder, const char* fileName, const std::string& text)
    {
        const wxString xrc = wxString::FromUTF8(folder) + "/" + fileName;
        writeFile(xrc.ToStdString(), std::vector<unsigned char>(text.begin(), text.end()));
        return resource.Load(xrc);
    }
    // The panel "panel" of the loaded text built on parent, or null.
    wxPanel* panel(wxWindow* parent) { return resource.LoadPanel(parent, "panel"); }

private:
    wxXmlResource resource;
};

// The child of panel named in the resource, as W, or null.
template <class W>
W* xrcChild(wxWindow* panel, const char* name)
{
    return dynamic_cast<W*>(panel->FindWindow(XRCID(name)));
}

}  // namespace qvtest
