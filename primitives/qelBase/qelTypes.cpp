#include "primitives/qelBase/qelTypes.h"

#include <wx/string.h>

#include <algorithm>

void qelNameToStorage(const wxString& wide, void* storage, int byteSize)
{
    if (storage == nullptr || byteSize <= 0) return;
    auto* out = static_cast<unsigned char*>(storage);
    std::memset(out, 0, static_cast<size_t>(byteSize));
    const int maxUnits = byteSize / 4 - 1;
    int unit = 0;
    for (wxString::const_iterator it = wide.begin(); it != wide.end() && unit < maxUnits; ++it, ++unit) {
        const uint32_t c = static_cast<uint32_t>((*it).GetValue());
        out[unit * 4 + 0] = static_cast<unsigned char>(c >> 24);
        out[unit * 4 + 1] = static_cast<unsigned char>(c >> 16);
        out[unit * 4 + 2] = static_cast<unsigned char>(c >> 8);
        out[unit * 4 + 3] = static_cast<unsigned char>(c);
    }
}

wxString qelStorageToName(const void* storage, int byteSize)
{
    wxString wide;
    if (storage == nullptr || byteSize < 4) return wide;
    const auto* in = static_cast<const unsigned char*>(storage);
    for (int unit = 0; unit < byteSize / 4; ++unit) {
        const uint32_t c = (uint32_t(in[unit * 4]) << 24) | (uint32_t(in[unit * 4 + 1]) << 16) |
                           (uint32_t(in[unit * 4 + 2]) << 8) | uint32_t(in[unit * 4 + 3]);
        if (c == 0) break;
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            wide += wxUniChar('?');
            continue;
        }
        wide += wxUniChar(c);
    }
    return wide;
}

void string2storage(const std::string& text, void* storage, int byteSize)
{
    qelNameToStorage(text.empty() ? wxString() : wxString(text.c_str(), wxConvLocal), storage, byteSize);
}

std::string storage2string(const void* storage, int byteSize)
{
    const wxString wide = qelStorageToName(storage, byteSize);
    const wxScopedCharBuffer local = wide.mb_str(wxConvLocal);
    if (local.length() == 0 && !wide.empty()) return std::string(wide.utf8_str().data());
    return std::string(local.data(), local.length());
}

float linToLogTaper(float x, float t)
{
    x = std::min(1.0f, std::max(0.0f, x));
    const float twoLnT = static_cast<float>(2.0 * std::log(static_cast<double>(t)));
    const float e = twoLnT * (1.0f - x);
    return static_cast<float>(std::exp(static_cast<double>(e)));
}

float qelGainToDb(float gain)
{
    if (!(gain > 0.0f)) return kQelMinusInfDb;
    return static_cast<float>(std::log(static_cast<double>(gain)) * kLevelLaw);
}

float qelDbToGain(float dB)
{
    if (dB <= kQelMinusInfDb) return 0.0f;
    const float ratio = dB / static_cast<float>(kLevelLaw);  // single-precision division, double exponential
    return static_cast<float>(std::exp(static_cast<double>(ratio)));
}

float qelParallellResistors(float a, float b)
{
    if (a > 0.0f && b > 0.0f) return 1.0f / (1.0f / a + 1.0f / b);
    return 1.0f;
}
