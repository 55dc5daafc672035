// The tables of the fourteen amplifier, preamp and power-amp panels. Within a
// panel, knob rows stand in the order the refresh reads them: the reads share
// one float, so a read the module leaves unanswered repeats the one before.
#include "product/panels/frame/qvAmpPanelTable.h"

#include "product/modules/amps/amp_harlundBasalt.h"
#include "product/modules/amps/amp_harlundCobalt.h"
#include "product/modules/amps/amp_harlundDiruzeruvu.h"
#include "product/modules/amps/amp_harlundHeron.h"
#include "product/modules/amps/amp_harlundMeridian.h"
#include "product/modules/amps/amp_harlundQuarry.h"
#include "product/modules/poweramps/power_01.h"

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

// A shared head of rows followed by a panel's own.
template <size_t A, size_t B>
constexpr Rows<A + B> join(const Rows<A>& head, const Rows<B>& tail)
{
    Rows<A + B> rows{};
    for (size_t i = 0; i < A; ++i) rows[i] = head[i];
    for (size_t i = 0; i < B; ++i) rows[A + i] = tail[i];
    return rows;
}

constexpr qvAmpPanelRow knob(const char* id, int param, E enable = E::Module, int state = kNone,
                             V convert = V::None, bool scoped = false)
{
    return {id, C::Knob, param, S::Pressed, true, false, enable, state, nullptr, nullptr, convert, true, true, scoped};
}
constexpr qvAmpPanelRow heron(const char* id, int param, V convert = V::Heron)
{
    return knob(id, param, E::Module, kNone, convert);
}
constexpr qvAmpPanelRow gainStrip(const char* id, int param, E enable, int state, const char* clean, const char* other)
{
    return {id, C::GainStrip, param, S::Pressed, true, false, enable, state, clean, other, V::None, true, true, false};
}
constexpr qvAmpPanelRow toggle(const char* id, int param, S send, bool notify, bool refresh, E enable = E::Module,
                               int state = kNone, bool shown = true, bool inOurSkin = true)
{
    return {id, C::Switch, param, send, notify, refresh, enable, state, nullptr, nullptr, V::None, shown, inOurSkin,
            false};
}
constexpr qvAmpPanelRow selectButton(const char* id, int param)
{
    return {id, C::SelectButton, param, S::True, true, true, E::Untouched, kNone, nullptr, nullptr, V::None, true, true,
            false};
}
constexpr qvAmpPanelRow selector(const char* id)
{
    return {id, C::Selector, kNone, S::True, true, true, E::Module, kNone, nullptr, nullptr, V::None, true, true, false};
}
constexpr qvAmpPanelRow fatSwitch(const char* id, int param, int state)
{
    return {id, C::FatSwitch, param, S::Pressed, false, true, E::ModuleAndOff, state, nullptr, nullptr, V::None, true,
            true, false};
}
constexpr qvAmpPanelRow lamp(const char* id, int state, const char* on, const char* off, bool inOurSkin = true)
{
    return {id, C::Lamp, kNone, S::Pressed, false, false, E::Module, state, on, off, V::None, true, inOurSkin, false};
}
constexpr qvAmpPanelRow display(const char* id, int state, const char* on, const char* off)
{
    return {id, C::Display, kNone, S::Pressed, false, false, E::Untouched, state, on, off, V::None, true, true, false};
}
constexpr qvAmpPanelRow label(const char* id, int state)
{
    return {id, C::Label, kNone, S::Pressed, false, false, E::ModuleAndOn, state, nullptr, nullptr, V::None, true, true,
            false};
}

// Basalt and its preamp; the Basalt's mid knob logs its scope.
using B = qvBasaltId;
constexpr Rows<10> kBasaltHead = {
    toggle("IDS_HIGH_INPUT", B::InputAttenuation, S::NotPressed, true, true),
    toggle("IDS_BRIGHT", B::Bright, S::Pressed, false, true, E::ModuleAndOn, B::RhythmChannel),
    toggle("IDS_CRUNCH", B::Crunch, S::Pressed, false, true, E::ModuleAndOn, B::RhythmChannel),
    toggle("IDS_LEAD_CHANNEL", B::RhythmChannel, S::NotPressed, true, true),
    lamp("IDS_LED_RYTHM", B::RhythmChannel, "skins/Basalt_green_on.png", "skins/Basalt_green_off.png"),
    lamp("IDS_LED_LEAD", B::RhythmChannel, "skins/Basalt_red_off.png", "skins/Basalt_red_on.png"),
    knob("IDS_LEAD_GAIN", B::LeadGain),
    knob("IDS_LEAD_POST", B::LeadPostGain),
    knob("IDS_RYTHM_GAIN", B::RhythmGain),
    knob("IDS_RYTHM_POST", B::RhythmPostGain),
};
constexpr auto kBasalt = join(kBasaltHead, Rows<6>{
                                               knob("IDS_BASS", B::BassAlias),
                                               knob("IDS_MID", B::MidAlias, E::Module, kNone, V::None, true),
                                               knob("IDS_TREBLE", B::TrebleAlias),
                                               knob("IDS_RESONANCE", B::Resonance),
                                               knob("IDS_PRESENCE", B::Presence),
                                               knob("IDS_OUTPUT_ADJUST", B::OutputLevelAlias),
                                           });
constexpr auto kBasaltPre = join(kBasaltHead, Rows<4>{
                                                  knob("IDS_BASS", B::BassAlias),
                                                  knob("IDS_MID", B::MidAlias),
                                                  knob("IDS_TREBLE", B::TrebleAlias),
                                                  knob("IDS_OUTPUT_ADJUST", B::OutputLevelAlias),
                                              });

using D = qvDiruzeruvuId;
constexpr Rows<15> kBasaltPlus = {
    toggle("IDS_BRIGHT", D::Bright, S::Pressed, false, true, E::ModuleAndOn, D::RhythmChannel),
    toggle("IDS_CRUNCH", D::Crunch, S::Pressed, false, true, E::ModuleAndOn, D::RhythmChannel),
    toggle("IDS_LEAD_CHANNEL", D::RhythmChannel, S::NotPressed, true, true),
    display("IDS_SAY_CHANNEL", D::RhythmChannel, "RHYTHM", "LEAD"),
    lamp("IDS_LED_CHANNEL", D::RhythmChannel, "skins/Basalt_green_on.png", "skins/Basalt_red_on.png"),
    knob("IDS_PRE", D::PreGain),
    knob("IDS_POST", D::PostGain),
    knob("IDS_BASS", D::BassAlias),
    knob("IDS_MID", D::MidAlias),
    knob("IDS_TREBLE", D::TrebleAlias),
    knob("IDS_RESONANCE", D::Resonance),
    knob("IDS_PRESENCE", D::Presence),
    knob("IDS_OUTPUT_ADJUST", D::OutputLevelAlias),
    label("IDS_LABEL_CRUNCH", D::RhythmChannel),
    label("IDS_LABEL_BRIGHT", D::RhythmChannel),
};

// Cobalt and its preamp. The four Basalt switches and two lamps carry the
// Basalt's ids, which mean other things to the Cobalt module (the crunch switch
// would select the clean channel, the lead switch could leave no channel on,
// the high-input switch would always show pressed): our skin leaves them out,
// and the rows only serve a skin that defines them.
using Co = qvCobaltId;
constexpr Rows<17> kCobaltHead = {
    toggle("IDS_HIGH_INPUT", B::InputAttenuation, S::NotPressed, true, true, E::Module, kNone, true, false),
    toggle("IDS_LEAD_CHANNEL", B::RhythmChannel, S::NotPressed, true, true, E::Module, kNone, false, false),
    toggle("IDS_BRIGHT", B::Bright, S::Pressed, false, true, E::Module, kNone, false, false),
    toggle("IDS_CRUNCH", B::Crunch, S::Pressed, false, true, E::Module, kNone, false, false),
    lamp("IDS_LED_RYTHM", kNone, nullptr, nullptr, false),
    lamp("IDS_LED_LEAD", kNone, nullptr, nullptr, false),
    selectButton("IDC_SELECT_ULTRA", Co::Ultra),
    selectButton("IDC_SELECT_CRUNCH", Co::Crunch),
    selectButton("IDC_SELECT_CLEAN", Co::Clean),
    selector("IDS_CHANNEL"),
    fatSwitch("IDS_FAT_SWITCH", Co::Fat, Co::Clean),
    knob("IDS_FIRST_GAIN", Co::Gain),
    knob("IDS_SECOND_GAIN", Co::Volume, E::ModuleAndOff, Co::Clean),
    knob("IDS_MASTER", Co::Master),
    knob("IDS_BASS", Co::BassAlias),
    knob("IDS_MID", Co::MidAlias),
    knob("IDS_TREBLE", Co::TrebleAlias),
};
constexpr auto kCobalt = join(kCobaltHead, Rows<4>{
                                               knob("IDS_RESONANCE", Co::Resonance),
                                               knob("IDS_PRESENCE", Co::Presence),
                                               knob("IDS_OUTPUT_ADJUST", Co::OutputLevelAlias),
                                               knob("IDS_NOISE_GATE", Co::Gate, E::ModuleAndOff, Co::Clean),
                                           });
constexpr auto kCobaltPre = join(kCobaltHead, Rows<2>{
                                                  knob("IDS_OUTPUT_ADJUST", Co::OutputLevelAlias),
                                                  knob("IDS_NOISE_GATE", Co::Gate, E::ModuleAndOff, Co::Clean),
                                              });

using Qu = qvQuarryId;
constexpr Rows<11> kQuarry = {
    selectButton("IDC_SELECT_ULTRA", Qu::Lead),
    selectButton("IDC_SELECT_CRUNCH", Qu::Crunch),
    selectButton("IDC_SELECT_CLEAN", Qu::Clean),
    selector("IDS_CHANNEL"),
    gainStrip("IDS_FIRST_GAIN", Qu::Gain, E::Module, Qu::Clean, "VOLUME", "GAIN"),
    gainStrip("IDS_SECOND_GAIN", Qu::Volume, E::ModuleAndOff, Qu::Clean, "", "VOLUME"),
    knob("IDS_MASTER", Qu::Master),
    knob("IDS_BASS", Qu::BassAlias),
    knob("IDS_MID", Qu::MidAlias),
    knob("IDS_TREBLE", Qu::TrebleAlias),
    knob("IDS_OUTPUT_ADJUST", Qu::OutputLevelAlias),
};

// Heron and its preamp: knobs on a 1 to 12 scale, no conditional enabling.
using H = qvHeronId;
constexpr Rows<10> kHeron = {
    toggle("IDS_BOOST", H::Boost, S::Pressed, true, false, E::Untouched),
    toggle("IDS_GAIN_CHANNEL", H::Clean, S::NotPressed, true, false, E::Untouched),
    heron("IDS_NORMAL", H::NormalVolume),
    heron("IDS_PRE", H::PreGain),
    heron("IDS_POST", H::PostGain),
    heron("IDS_REVERB", H::ReverbAmount, V::HeronReverb),
    heron("IDS_BASS", H::Bass),
    heron("IDS_MID", H::Mid),
    heron("IDS_TREBLE", H::Treble),
    heron("IDS_OUTPUT_ADJUST", H::OutputLevel, V::None),
};

// Meridian and its preamp: switches never reach the host.
using Me = qvMeridianId;
constexpr Rows<9> kMeridianHead = {
    toggle("IDS_CHANNEL", Me::Clean, S::NotPressed, false, true, E::Untouched),
    toggle("IDS_BRIGHT", Me::Bright, S::Pressed, false, false, E::ModuleAndOn, Me::Clean),
    toggle("IDS_VOLUME_BOOST", Me::LeadVoicing, S::Pressed, false, false, E::ModuleAndOff, Me::Clean),
    toggle("IDS_GAIN_BOOST", Me::CathodeCap, S::Pressed, false, false, E::ModuleAndOff, Me::Clean),
    knob("IDS_FIRST_GAIN", Me::Gain, E::Untouched),
    knob("IDS_SECOND_GAIN", Me::LeadGain2, E::ModuleAndOff, Me::Clean),
    knob("IDS_BASS", Me::BassAlias),
    knob("IDS_MID", Me::MidAlias),
    knob("IDS_TREBLE", Me::TrebleAlias),
};
constexpr auto kMeridian = join(kMeridianHead, Rows<4>{
                                                   knob("IDS_RESONANCE", Me::Resonance, E::Untouched),
                                                   knob("IDS_PRESENCE", Me::Presence, E::Untouched),
                                                   knob("IDS_OUTPUT_ADJUST", Me::OutputLevelAlias),
                                                   knob("IDS_REVERB", Me::ReverbAmount, E::Untouched),
                                               });
constexpr auto kMeridianPre = join(kMeridianHead, Rows<2>{
                                                      knob("IDS_OUTPUT_ADJUST", Me::OutputLevelAlias),
                                                      knob("IDS_REVERB", Me::ReverbAmount, E::Untouched),
                                                  });

constexpr Rows<2> kPower01 = {knob("IDS_DRIVE", qvPower01Id::Drive),
                              knob("IDS_OUTPUT_ADJUST", qvPower01Id::OutputLevelAlias)};
constexpr Rows<3> kPowerBasalt = {knob("IDS_RESONANCE", B::Resonance), knob("IDS_PRESENCE", B::Presence),
                                  knob("IDS_OUTPUT_ADJUST", B::OutputLevelAlias)};
constexpr Rows<3> kPowerMeridian = {knob("IDS_RESONANCE", Me::Resonance), knob("IDS_PRESENCE", Me::Presence),
                                    knob("IDS_OUTPUT_ADJUST", Me::OutputLevelAlias)};
constexpr Rows<1> kPowerHeron = {knob("IDS_OUTPUT_ADJUST", H::OutputLevel)};


// module, resource, background, button y, refresh after the enable pass, own
// debug toggle, enabling step, scope-log source, rows.
const qvAmpPanelSpec kSpecs[kQvAmpPanelCount] = {
    {"amp_harlundBasalt", "IDS_AMP_HARLUNDBASALT_GUI", "amp_harlundBasalt_background.jpg", 58, true, true, true,
     "amp_harlundBasalt_gui", kBasalt.data(), static_cast<int>(kBasalt.size())},
    {"amp_harlundDiruzeruvu", "IDS_AMP_HARLUNDDIRUZERUVU_GUI", "amp_harlundDiruzeruvu_background.jpg", 58, true, true,
     true, nullptr, kBasaltPlus.data(), static_cast<int>(kBasaltPlus.size())},
    {"pre_harlundBasalt", "IDS_PRE_HARLUNDBASALT_GUI", "pre_harlundBasalt_background.jpg", 58, true, true, true,
     nullptr, kBasaltPre.data(), static_cast<int>(kBasaltPre.size())},
    {"amp_harlundCobalt", "IDS_AMP_HARLUNDCOBALT_GUI", "amp_harlundCobalt_background.jpg", 58, true, true, true,
     nullptr, kCobalt.data(), static_cast<int>(kCobalt.size())},
    {"pre_harlundCobalt", "IDS_PRE_HARLUNDCOBALT_GUI", "pre_harlundCobalt_background.jpg", 58, true, true, true,
     nullptr, kCobaltPre.data(), static_cast<int>(kCobaltPre.size())},
    {"amp_harlundQuarry", "IDS_AMP_HARLUNDQRY_GUI", "amp_harlundQuarry_background.jpg", 58, true, true, true, nullptr,
     kQuarry.data(), static_cast<int>(kQuarry.size())},
    {"amp_harlundHeron", "IDS_AMP_HARLUNDHERON_GUI", "amp_harlundHeron_background.jpg", 58, false, true, false,
     nullptr, kHeron.data(), static_cast<int>(kHeron.size())},
    {"pre_harlundHeron", "IDS_PRE_HARLUNDHERON_GUI", "pre_harlundHeron_background.jpg", 58, false, true, false, nullptr,
     kHeron.data(), static_cast<int>(kHeron.size())},
    {"amp_harlundMeridian", "IDS_AMP_HARLUNDMERIDIAN_GUI", "amp_harlundMeridian_background.jpg", 58, true, true, true,
     nullptr, kMeridian.data(), static_cast<int>(kMeridian.size())},
    {"pre_harlundMeridian", "IDS_PRE_HARLUNDMERIDIAN_GUI", "pre_harlundMeridian_background.jpg", 58, true, true, true,
     nullptr, kMeridianPre.data(), static_cast<int>(kMeridianPre.size())},
    {"power_01", "IDS_POWER_01_GUI", "power_01_background.jpg", 5, false, false, false, nullptr, kPower01.data(), static_cast<int>(kPower01.size())},
    {"power_harlundBasalt", "IDS_POWER_HARLUNDBASALT_GUI", "power_harlundBasalt_background.jpg", 58, true, true, false,
     nullptr, kPowerBasalt.data(), static_cast<int>(kPowerBasalt.size())},
    {"power_harlundHeron", "IDS_POWER_HARLUNDHERON_GUI", "power_harlundHeron_background.jpg", 58, false, true, false,
     nullptr, kPowerHeron.data(), static_cast<int>(kPowerHeron.size())},
    {"power_harlundMeridian", "IDS_POWER_HARLUNDMERIDIAN_GUI", "power_harlundMeridian_background.jpg", 58, true, true,
     false, nullptr, kPowerMeridian.data(), static_cast<int>(kPowerMeridian.size())},
};

}  // namespace

const qvAmpPanelSpec* qvAmpPanelSpecs(int& count)
{
    count = static_cast<int>(sizeof kSpecs / sizeof kSpecs[0]);
    return kSpecs;
}

const qvAmpPanelSpec& qvAmpPanelSpecAt(int index) { return kSpecs[index]; }

const qvAmpPanelSpec* qvFindAmpPanelSpec(const char* module)
{
    if (module == nullptr) return nullptr;
    for (const qvAmpPanelSpec& spec : kSpecs)
        if (std::strcmp(spec.module, module) == 0) return &spec;
    return nullptr;
}
