// Resource handler helpers.
#include "primitives/qelControl/qelControlXmlHandler.h"

#include <wx/xml/xml.h>

#include <cctype>
#include <charconv>
#include <string>

namespace {
// Fills a control from the child elements of its resource node. Each typed reader fetches the
// text, converts it and answers whether the element was there, so an absent one leaves the
// control's own default in place. Numbers go through std::from_chars, which ignores the locale but
// accepts neither leading spaces nor a plus sign, hence the stripping here. A control needs
// createWindow before finish, which works on the existing window.
std::string leadingNumberText(const wxString& text)
{
    std::string s = text.ToStdString();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    return s.substr(i);
}
}  // namespace

float qelParseNumber(const wxString& text)
{
    const std::string s = leadingNumberText(text);
    double value = 0.0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Trailing text is ignored, so "12px" gives 12; no digits or a value outside double gives 0.
    if (result.ec != std::errc()) return 0.0f;
    return qelCleanFloat(static_cast<float>(value));
}

int qelParseInteger(const wxString& text)
{
    const std::string s = leadingNumberText(text);
    long value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec != std::errc()) return 0;
    // Larger values are limited, but one that does not even fit a long has already given 0 above.
    if (value > 2000000000L) return 2000000000;
    if (value < -2000000000L) return -2000000000;
    return static_cast<int>(value);
}

bool qelParseBoolean(const wxString& text) { return text.Strip(wxString::both) == "1"; }

qelControlXmlHandler::qelControlXmlHandler(const wxString& name) : className(name) { AddWindowStyles(); }

bool qelControlXmlHandler::CanHandle(wxXmlNode* node) { return node && node->GetAttribute("class") == className; }

bool qelControlXmlHandler::text(const wxString& name, wxString& out)
{
    if (!HasParam(name)) return false;
    out = GetParamValue(name);
    return true;
}

// A present but unreadable number still answers true, with out set to 0.
bool qelControlXmlHandler::number(const wxString& name, float& out)
{
    wxString t;
    if (!text(name, t)) return false;
    out = qelParseNumber(t);
    return true;
}

bool qelControlXmlHandler::integer(const wxString& name, int& out)
{
    wxString t;
    if (!text(name, t)) return false;
    out = qelParseInteger(t);
    return true;
}

bool qelControlXmlHandler::boolean(const wxString& name, bool& out)
{
    wxString t;
    if (!text(name, t)) return false;
    out = qelParseBoolean(t);
    return true;
}

void qelControlXmlHandler::createWindow(qelControl* control)
{
    long style = 0;
    if (HasParam("style")) style = GetStyle("style", 0);
    control->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), style, wxDefaultValidator, "control");
    control->SetBackgroundStyle(wxBG_STYLE_PAINT);
}

void qelControlXmlHandler::readRange(qelControl* control)
{
    float v;
    if (number("fLog", v)) control->logTaper = v;
    if (number("fMin", v)) control->setMin(v);
    if (number("fMax", v)) control->setMax(v);
    // The value comes last because clamping and mirroring need both limits: fMin 10, fMax 0 and
    // fValue 2 store limits 0..10 and the mirrored value 8.
    if (number("fValue", v)) control->setInitialValue(v);
}

void qelControlXmlHandler::readSkin(qelControl* control)
{
    wxString t;
    int n;
    if (text("BITMAP_PATH", t)) control->setBitmapPath(t);
    if (integer("Type", n)) control->setType(n);
}

void qelControlXmlHandler::finish(qelControl* control)
{
    SetupWindow(control);
    control->solidifyBackgroundColor();
}
