// Row builders for the effect and utility panel tables (qvAmpPanelTable.h).
#pragma once

#include "product/panels/frame/qvAmpPanelTable.h"

#include <array>
#include <cstddef>

namespace qvrows {

constexpr int kNone = -1;

template <size_t N>
using Rows = std::array<qvAmpPanelRow, N>;

// A knob or slider: its value as a float, the host notified unless said otherwise.
constexpr qvAmpPanelRow knob(const char* id, int param, bool notify = true)
{
    return {id,      qvAmpControl::Knob, param, qvAmpSend::Pressed, notify, false, qvAmpEnable::Untouched,
            kNone,   nullptr,            nullptr, qvAmpConvert::None, true,  true,  false};
}
// A knob sending whole numbers only (a stepped parameter): its value floored into
// ceil(min) to floor(max), the host notified unless said otherwise.
constexpr qvAmpPanelRow wholeKnob(const char* id, int param, bool notify = true)
{
    qvAmpPanelRow r = knob(id, param, notify);
    r.wholeNumber = true;
    return r;
}
// A toggle switch sending its pressed state, shown from its parameter.
constexpr qvAmpPanelRow toggle(const char* id, int param, bool notify)
{
    qvAmpPanelRow r = knob(id, param, notify);
    r.kind = qvAmpControl::Switch;
    return r;
}
// A display the panel's timer feeds (meter, drawn bitmap, read-out text).
constexpr qvAmpPanelRow meter(const char* id)
{
    qvAmpPanelRow r = knob(id, kNone, false);
    r.kind = qvAmpControl::Meter;
    return r;
}
// A window the panel finds but neither sends nor reads through the frame.
constexpr qvAmpPanelRow label(const char* id)
{
    qvAmpPanelRow r = meter(id);
    r.kind = qvAmpControl::Label;
    return r;
}
// A button running the panel's command hook; tag tells the hook which.
constexpr qvAmpPanelRow command(const char* id, int param, int tag)
{
    qvAmpPanelRow r = knob(id, param, false);
    r.kind = qvAmpControl::Command;
    r.send = qvAmpSend::True;
    r.stateId = tag;
    return r;
}
// A momentary button sending true without telling the host.
constexpr qvAmpPanelRow momentary(const char* id, int param)
{
    qvAmpPanelRow r = knob(id, param, false);
    r.kind = qvAmpControl::SelectButton;
    r.send = qvAmpSend::True;
    return r;
}

// Every row filled: a table declared longer than its rows would end in empty rows.
template <size_t N>
constexpr bool complete(const Rows<N>& rows)
{
    for (const qvAmpPanelRow& r : rows)
        if (r.xrcId == nullptr) return false;
    return true;
}

// An effect panel: the base's small buttons (x 674, y 5), debug toggle and blanket
// enabling; the refresh walks the rows in table order unless a hook replaces it.
template <size_t N>
constexpr qvAmpPanelSpec effect(const char* module, const char* resource, const char* background, const Rows<N>& rows,
                                const qvPanelHooks* hooks = nullptr, bool boolStart = false)
{
    qvAmpPanelSpec spec{module, resource, background, 5,           false, false,
                        false,  nullptr,  rows.data(), static_cast<int>(N)};
    spec.rowOrderRefresh = true;
    spec.boolStart = boolStart;
    spec.hooks = hooks;
    return spec;
}

}  // namespace qvrows
