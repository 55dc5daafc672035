// Text helpers the product engine's source files share.
#pragma once

#include <wx/string.h>

#include <string>

namespace qvKxNativeDetail {
inline std::string utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}
}  // namespace qvKxNativeDetail
