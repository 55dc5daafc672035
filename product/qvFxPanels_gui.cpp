// The effect panel tables. Rows stand in the order the panel finds its
// controls and the refresh reads them.
#include "product/qvFxPanels.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

using C = qvAmpControl;
using S = qvAmpSend;
using E = qvAmpEnable;
using V = qvAmpConvert;

constexpr int kNone = -1;

template <size_t N>
using Rows = std::array<qvAmpPanelRow, N>;

// A knob or slider: its value as a float, the host notified.
constexpr qvAmpPanelRow knob(const char* id, int param)
{
    return {id, C::Knob, param, S::Pressed, true, false, E::Untouched, kNone, nullptr, nullptr, V::None, true, true,
            false};
}
// A button of a radio pair sending a fixed value, the host notified.
constexpr qvAmpPanelRow radio(const char* id, int param, bool value)
{
    return {id,      C::Radio, param,   value ? S::True : S::False, true, false, E::Untouched, kNone,
            nullptr, nullptr,  V::None, true,                       true, false};
}

constexpr Rows<7> kChorus = {
    knob("IDS_DELAY", 140),  knob("IDS_MIX", 141),   knob("IDS_FEEDBACK", 142), knob("IDS_SPEED", 143),
    knob("IDS_DEPTH", 144),  knob("IDS_WIDTH", 145), knob("IDS_COLORING", 146),
};
constexpr Rows<7> kFlanger = {
    knob("IDS_DELAY", 140), knob("IDS_FEEDBACK", 142), knob("IDS_SPEED", 143), knob("IDS_DEPTH", 144),
    knob("IDS_MIX", 141),   knob("IDS_MIX2", 203),     knob("IDS_OUTPUT", 113),
};
// The waveform switch 185: true is the sine sweep.
constexpr Rows<9> kPhaser = {
    knob("IDS_FROM_FREQ", 29),        knob("IDS_TO_FREQ", 30), knob("IDS_RATE", 31),
    knob("IDS_FEEDBACK", 142),        knob("IDS_DEPTH", 144),  knob("IDS_COLORING_AMOUNT", 163),
    knob("IDS_STEREO", 145),          radio("IDS_SINE", 185, true), radio("IDS_RAMP", 185, false),
};
constexpr Rows<9> kVolume = {
    knob("IDS_DEPTH1", 144),        knob("IDS_COLORING_AMOUNT1", 163), knob("IDS_DEPTH2", 165),
    knob("IDS_COLORING_AMOUNT2", 164), knob("IDS_ENHANCER_FREQ", 127), knob("IDS_ENHANCER_DELAY", 128),
    knob("IDS_MIX", 141),           knob("IDS_REVERB_LENGTH", 24),     knob("IDS_REVERB_AMOUNT", 162),
};

// Effect panels keep the base's small buttons (x 674, y 5), its debug toggle
// and its blanket enabling.
template <size_t N>
constexpr qvAmpPanelSpec effect(const char* module, const char* resource, const char* background, const Rows<N>& rows,
                                bool boolStart = false)
{
    return {module, resource, background, 5, false, false, false, nullptr, rows.data(), static_cast<int>(N), true,
            boolStart};
}

const qvAmpPanelSpec kSpecs[kQvFxPanelCount] = {
    effect("chorus", "IDS_CHORUS_GUI", "chorus_background.jpg", kChorus),
    effect("flanger", "IDS_FLANGER_GUI", "flanger_background.jpg", kFlanger),
    effect("fx_03", "IDS_FX_03_GUI", "fx_03_background.jpg", kPhaser, true),
    effect("fx_volume", "IDS_FX_VOLUME_GUI", "fx_volume_background.jpg", kVolume),
};

}  // namespace

const qvAmpPanelSpec& qvFxPanelSpecAt(int index) { return kSpecs[index]; }

const qvAmpPanelSpec* qvFindFxPanelSpec(const char* module)
{
    if (module == nullptr) return nullptr;
    for (const qvAmpPanelSpec& spec : kSpecs)
        if (std::strcmp(spec.module, module) == 0) return &spec;
    return nullptr;
}

void qvRegisterFxPanels()
{
    qvRegisterTablePanels<qvFxPanelSpecAt>(std::make_integer_sequence<int, kQvFxPanelCount>());
}
