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
constexpr qvRowBuilder knob(const char* id, int param, bool notify = true)
{
    return qvRowBuilder(id, qvAmpControl::Knob, param).notifyHost(notify);
}
// A knob sending whole numbers only: its value floored into ceil(min) to floor(max).
constexpr qvRowBuilder wholeKnob(const char* id, int param, bool notify)
{
    return knob(id, param, notify).wholeNumber(true);
}
// A toggle switch sending its pressed state, shown from its parameter.
constexpr qvRowBuilder toggle(const char* id, int param, bool notify)
{
    return knob(id, param, notify).kind(qvAmpControl::Switch);
}
// A display the panel's timer feeds (meter, drawn bitmap, read-out text).
constexpr qvRowBuilder meter(const char* id)
{
    return knob(id, kNone, false).kind(qvAmpControl::Meter);
}
// A window the panel finds but neither sends nor reads through the frame.
constexpr qvRowBuilder label(const char* id)
{
    return meter(id).kind(qvAmpControl::Label);
}
// A button running the panel's command hook; tag tells the hook which.
constexpr qvRowBuilder command(const char* id, int param, int tag)
{
    return knob(id, param, false).kind(qvAmpControl::Command).send(qvAmpSend::True).stateId(tag);
}
// A momentary button sending true without telling the host.
constexpr qvRowBuilder momentary(const char* id, int param)
{
    return knob(id, param, false).kind(qvAmpControl::SelectButton).send(qvAmpSend::True);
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
constexpr qvSpecBuilder effect(const char* module, const char* resource, const char* background, const Rows<N>& rows)
{
    return qvSpecBuilder(module, resource, background).rows(rows).rowOrderRefresh(true);
}

}  // namespace qvrows
