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

// Fills an id slot that has nothing to point at: selectors, lamps, displays and labels pass it as
// their parameter, and the two Cobalt lamps also pass it as their state.
constexpr int kNone = -1;

// The row count is part of the type. Listing more than N rows does not compile, but listing fewer
// does, and leaves value-initialised rows at the end, so change N whenever a row is added or
// removed.
template <size_t N>
using Rows = std::array<qvAmpPanelRow, N>;

// A shared head of rows followed by a panel's own.
template <size_t A, size_t B>
constexpr Rows<A + B> join(const Rows<A>& head, const Rows<B>& tail)
{
    // The braces give each row a value before the loops assign over it; constexpr evaluation
    // before C++20 does not accept an uninitialised local.
    Rows<A + B> rows{};
    for (size_t i = 0; i < A; ++i) rows[i] = head[i];
    // The tail starts at index A, so head rows keep their positions and are read first. With the
    // ten-row Basalt head, the first tail row lands at index 10.
    for (size_t i = 0; i < B; ++i) rows[A + i] = tail[i];
    return rows;
}

// The rows' kinds, enabled with the module unless a row says otherwise.
constexpr qvRowBuilder knob(const char* id, int param) { return qvRowBuilder(id, C::Knob, param).enable(E::Module); }
// A Heron knob: its 1 to 12 scale to the module's 0 to 10.
constexpr qvRowBuilder heron(const char* id, int param) { return knob(id, param).convert(V::Heron); }
// A knob whose label follows a switch (whenOn, whenOff).
constexpr qvRowBuilder gainStrip(const char* id, int param) { return knob(id, param).kind(C::GainStrip); }
// Starts from knob and only replaces the kind, so a switch inherits E::Module until a later call
// in the chain sets another enable rule.
constexpr qvRowBuilder toggle(const char* id, int param) { return knob(id, param).kind(C::Switch); }
constexpr qvRowBuilder selectButton(const char* id, int param)
{
    // Built from qvRowBuilder directly and not through knob, so E::Module is not applied here. The
    // panel is read back after a choice because other rows, such as the second gain, depend on the
    // chosen channel.
    return qvRowBuilder(id, C::SelectButton, param).send(S::True).refreshAfter(true);
}
constexpr qvRowBuilder selector(const char* id)
{
    // There is no parameter to carry, so this row is tied to the module's state by E::Module
    // alone.
    return qvRowBuilder(id, C::Selector, kNone).send(S::True).refreshAfter(true).enable(E::Module);
}
// Takes two ids: param is what the switch drives, state is what decides whether it can be used.
// For the Cobalt these are Fat and Clean, so the switch is available only while Clean is off.
constexpr qvRowBuilder fatSwitch(const char* id, int param, int state)
{
    // E::ModuleAndOff has nothing to test without a state id, so the two must be set together; the
    // same goes for E::ModuleAndOn.
    return qvRowBuilder(id, C::FatSwitch, param).notifyHost(false).refreshAfter(true).enable(E::ModuleAndOff)
        .stateId(state);
}
// Lamps, displays and labels follow the switch state.
constexpr qvRowBuilder lamp(const char* id, int state)
{
    // The row has no parameter of its own, so it shows a state and drives nothing. The state id
    // picks between the whenOn and whenOff pictures that the table row adds.
    return qvRowBuilder(id, C::Lamp, kNone).notifyHost(false).enable(E::Module).stateId(state);
}
constexpr qvRowBuilder display(const char* id, int state)
{
    // Unlike lamp and label, this sets no enable rule and leaves the builder's own default in
    // place.
    return qvRowBuilder(id, C::Display, kNone).notifyHost(false).stateId(state);
}
constexpr qvRowBuilder label(const char* id, int state)
{
    // The label is enabled under the same condition as the rhythm switches, so it goes dead
    // together with the switch it names.
    return qvRowBuilder(id, C::Label, kNone).notifyHost(false).enable(E::ModuleAndOn).stateId(state);
}

// A switch of the Basalt family's rhythm channel: the host not told, the panel
// read back, enabled while the channel switch is on.
constexpr qvRowBuilder rhythmSwitch(const char* id, int param, int channel)
{
    // The enable call here has to come after toggle, because it replaces the E::Module that toggle
    // inherited from knob.
    return toggle(id, param).notifyHost(false).refreshAfter(true).enable(E::ModuleAndOn).stateId(channel);
}

// Basalt and its preamp; the Basalt's mid knob logs its scope.
using B = qvBasaltId;
// One flag, RhythmChannel, stands for both channels, which is why the lead switch sends the
// opposite of its position. Pressing lead writes false: the rhythm lamp shows its green off
// picture, the lead lamp shows red on through its whenOff, and Bright and Crunch are disabled.
// Both lamps read the same flag, so they cannot disagree. The read-back after the press brings the
// dependent rows up to date.
constexpr Rows<10> kBasaltHead = {
    toggle("IDS_HIGH_INPUT", B::InputAttenuation).send(S::NotPressed).refreshAfter(true),
    rhythmSwitch("IDS_BRIGHT", B::Bright, B::RhythmChannel),
    rhythmSwitch("IDS_CRUNCH", B::Crunch, B::RhythmChannel),
    toggle("IDS_LEAD_CHANNEL", B::RhythmChannel).send(S::NotPressed).refreshAfter(true),
    lamp("IDS_LED_RYTHM", B::RhythmChannel).whenOn("skins/Basalt_green_on.png").whenOff("skins/Basalt_green_off.png"),
    lamp("IDS_LED_LEAD", B::RhythmChannel).whenOn("skins/Basalt_red_off.png").whenOff("skins/Basalt_red_on.png"),
    knob("IDS_LEAD_GAIN", B::LeadGain),
    knob("IDS_LEAD_POST", B::LeadPostGain),
    knob("IDS_RYTHM_GAIN", B::RhythmGain),
    knob("IDS_RYTHM_POST", B::RhythmPostGain),
};
// Ten head rows and six of its own make sixteen.
constexpr auto kBasalt = join(kBasaltHead, Rows<6>{
                                               knob("IDS_BASS", B::BassAlias),
                                               knob("IDS_MID", B::MidAlias).scopeLogged(true),
                                               knob("IDS_TREBLE", B::TrebleAlias),
                                               knob("IDS_RESONANCE", B::Resonance),
                                               knob("IDS_PRESENCE", B::Presence),
                                               knob("IDS_OUTPUT_ADJUST", B::OutputLevelAlias),
                                           });
// Fourteen rows. Resonance and presence are left out here and appear in kPowerBasalt, and the mid
// knob has no scope logging.
constexpr auto kBasaltPre = join(kBasaltHead, Rows<4>{
                                                  knob("IDS_BASS", B::BassAlias),
                                                  knob("IDS_MID", B::MidAlias),
                                                  knob("IDS_TREBLE", B::TrebleAlias),
                                                  knob("IDS_OUTPUT_ADJUST", B::OutputLevelAlias),
                                              });

using D = qvDiruzeruvuId;
// Written out in full and not joined to kBasaltHead, because its ids come from another module and
// it has one pre and one post knob for both channels. A single lamp changes colour: with
// RhythmChannel on the display says RHYTHM and the lamp is green, with it off they turn to LEAD
// and red.
constexpr Rows<15> kBasaltPlus = {
    rhythmSwitch("IDS_BRIGHT", D::Bright, D::RhythmChannel),
    rhythmSwitch("IDS_CRUNCH", D::Crunch, D::RhythmChannel),
    toggle("IDS_LEAD_CHANNEL", D::RhythmChannel).send(S::NotPressed).refreshAfter(true),
    display("IDS_SAY_CHANNEL", D::RhythmChannel).whenOn("RHYTHM").whenOff("LEAD"),
    lamp("IDS_LED_CHANNEL", D::RhythmChannel).whenOn("skins/Basalt_green_on.png").whenOff("skins/Basalt_red_on.png"),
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
// Clean is the state the other rows hang on. Choosing it sends true, the panel is read back, and
// the fat switch and second gain become disabled while the first gain stays usable. The two lamps
// have neither a state nor pictures.
constexpr Rows<17> kCobaltHead = {
    toggle("IDS_HIGH_INPUT", B::InputAttenuation).send(S::NotPressed).refreshAfter(true).inOurSkin(false),
    toggle("IDS_LEAD_CHANNEL", B::RhythmChannel).send(S::NotPressed).refreshAfter(true).shown(false).inOurSkin(false),
    toggle("IDS_BRIGHT", B::Bright).notifyHost(false).refreshAfter(true).shown(false).inOurSkin(false),
    toggle("IDS_CRUNCH", B::Crunch).notifyHost(false).refreshAfter(true).shown(false).inOurSkin(false),
    lamp("IDS_LED_RYTHM", kNone).inOurSkin(false),
    lamp("IDS_LED_LEAD", kNone).inOurSkin(false),
    selectButton("IDC_SELECT_ULTRA", Co::Ultra),
    selectButton("IDC_SELECT_CRUNCH", Co::Crunch),
    selectButton("IDC_SELECT_CLEAN", Co::Clean),
    selector("IDS_CHANNEL"),
    fatSwitch("IDS_FAT_SWITCH", Co::Fat, Co::Clean),
    knob("IDS_FIRST_GAIN", Co::Gain),
    knob("IDS_SECOND_GAIN", Co::Volume).enable(E::ModuleAndOff).stateId(Co::Clean),
    knob("IDS_MASTER", Co::Master),
    knob("IDS_BASS", Co::BassAlias),
    knob("IDS_MID", Co::MidAlias),
    knob("IDS_TREBLE", Co::TrebleAlias),
};
// The noise gate sits in the tail and not in the shared head so that it is read after the output
// level. Like the second gain, it is disabled while Clean is on. The total is 21 rows.
constexpr auto kCobalt = join(kCobaltHead, Rows<4>{
                                               knob("IDS_RESONANCE", Co::Resonance),
                                               knob("IDS_PRESENCE", Co::Presence),
                                               knob("IDS_OUTPUT_ADJUST", Co::OutputLevelAlias),
                                               knob("IDS_NOISE_GATE", Co::Gate).enable(E::ModuleAndOff)
                                                   .stateId(Co::Clean),
                                           });
// The preamp drops resonance and presence but keeps the gate last, giving 19 rows.
constexpr auto kCobaltPre = join(kCobaltHead, Rows<2>{
                                                  knob("IDS_OUTPUT_ADJUST", Co::OutputLevelAlias),
                                                  knob("IDS_NOISE_GATE", Co::Gate).enable(E::ModuleAndOff)
                                                      .stateId(Co::Clean),
                                              });

using Qu = qvQuarryId;
// The two gain strips change meaning with Clean. While it is on, the first is labelled VOLUME and
// the second has an empty label and is disabled; while it is off, they read GAIN and VOLUME and
// both work. The button whose id says ULTRA drives Lead.
constexpr Rows<11> kQuarry = {
    selectButton("IDC_SELECT_ULTRA", Qu::Lead),
    selectButton("IDC_SELECT_CRUNCH", Qu::Crunch),
    selectButton("IDC_SELECT_CLEAN", Qu::Clean),
    selector("IDS_CHANNEL"),
    gainStrip("IDS_FIRST_GAIN", Qu::Gain).stateId(Qu::Clean).whenOn("VOLUME").whenOff("GAIN"),
    gainStrip("IDS_SECOND_GAIN", Qu::Volume).enable(E::ModuleAndOff).stateId(Qu::Clean).whenOn("").whenOff("VOLUME"),
    knob("IDS_MASTER", Qu::Master),
    knob("IDS_BASS", Qu::BassAlias),
    knob("IDS_MID", Qu::MidAlias),
    knob("IDS_TREBLE", Qu::TrebleAlias),
    knob("IDS_OUTPUT_ADJUST", Qu::OutputLevelAlias),
};

// Heron and its preamp: knobs on a 1 to 12 scale, no conditional enabling.
using H = qvHeronId;
// Shared by the amplifier and preamp specs. The output knob is made with knob and so takes no
// Heron scaling, and the reverb row replaces the scaling with its own. The channel switch is
// inverted: pressed sends false to Clean.
constexpr Rows<10> kHeron = {
    toggle("IDS_BOOST", H::Boost).enable(E::Untouched),
    toggle("IDS_GAIN_CHANNEL", H::Clean).send(S::NotPressed).enable(E::Untouched),
    heron("IDS_NORMAL", H::NormalVolume),
    heron("IDS_PRE", H::PreGain),
    heron("IDS_POST", H::PostGain),
    heron("IDS_REVERB", H::ReverbAmount).convert(V::HeronReverb),
    heron("IDS_BASS", H::Bass),
    heron("IDS_MID", H::Mid),
    heron("IDS_TREBLE", H::Treble),
    knob("IDS_OUTPUT_ADJUST", H::OutputLevel),
};

// Meridian and its preamp: switches never reach the host.
using Me = qvMeridianId;
// Only the channel switch asks for a read-back, since the other rows depend on the Clean flag it
// writes. Pressing it sends false: Bright is disabled, while the two boost switches and the second
// gain become available. Releasing it does the reverse.
constexpr Rows<9> kMeridianHead = {
    toggle("IDS_CHANNEL", Me::Clean).send(S::NotPressed).notifyHost(false).refreshAfter(true).enable(E::Untouched),
    toggle("IDS_BRIGHT", Me::Bright).notifyHost(false).enable(E::ModuleAndOn).stateId(Me::Clean),
    toggle("IDS_VOLUME_BOOST", Me::LeadVoicing).notifyHost(false).enable(E::ModuleAndOff).stateId(Me::Clean),
    toggle("IDS_GAIN_BOOST", Me::CathodeCap).notifyHost(false).enable(E::ModuleAndOff).stateId(Me::Clean),
    knob("IDS_FIRST_GAIN", Me::Gain).enable(E::Untouched),
    knob("IDS_SECOND_GAIN", Me::LeadGain2).enable(E::ModuleAndOff).stateId(Me::Clean),
    knob("IDS_BASS", Me::BassAlias),
    knob("IDS_MID", Me::MidAlias),
    knob("IDS_TREBLE", Me::TrebleAlias),
};
// Thirteen rows, with reverb read last.
constexpr auto kMeridian = join(kMeridianHead, Rows<4>{
                                                   knob("IDS_RESONANCE", Me::Resonance).enable(E::Untouched),
                                                   knob("IDS_PRESENCE", Me::Presence).enable(E::Untouched),
                                                   knob("IDS_OUTPUT_ADJUST", Me::OutputLevelAlias),
                                                   knob("IDS_REVERB", Me::ReverbAmount).enable(E::Untouched),
                                               });
// Eleven rows; resonance and presence move to kPowerMeridian.
constexpr auto kMeridianPre = join(kMeridianHead, Rows<2>{
                                                      knob("IDS_OUTPUT_ADJUST", Me::OutputLevelAlias),
                                                      knob("IDS_REVERB", Me::ReverbAmount).enable(E::Untouched),
                                                  });

// Neither row overrides anything, so both are plain knobs enabled with the module.
constexpr Rows<2> kPower01 = {knob("IDS_DRIVE", qvPower01Id::Drive),
                              knob("IDS_OUTPUT_ADJUST", qvPower01Id::OutputLevelAlias)};
// Uses the full amplifier's ids, so the power-amp module has to answer to the same numbers as the
// Basalt.
constexpr Rows<3> kPowerBasalt = {knob("IDS_RESONANCE", B::Resonance), knob("IDS_PRESENCE", B::Presence),
                                  knob("IDS_OUTPUT_ADJUST", B::OutputLevelAlias)};
// Here resonance and presence keep E::Module, whereas kMeridian marks the same two knobs
// E::Untouched.
constexpr Rows<3> kPowerMeridian = {knob("IDS_RESONANCE", Me::Resonance), knob("IDS_PRESENCE", Me::Presence),
                                    knob("IDS_OUTPUT_ADJUST", Me::OutputLevelAlias)};
// As in kHeron, the output level is passed without the 1 to 12 scaling.
constexpr Rows<1> kPowerHeron = {knob("IDS_OUTPUT_ADJUST", H::OutputLevel)};


// An amplifier, preamp or power-amp panel: its small buttons at y 58 and its own debug toggle.
template <size_t N>
constexpr qvSpecBuilder amp(const char* module, const char* resource, const char* background, const Rows<N>& rows)
{
    // N is deduced from the table, so the row count is never written by hand in a spec.
    return qvSpecBuilder(module, resource, background).rows(rows).buttonY(58).ownDebugToggle(true);
}
// An amplifier or preamp panel that refreshes after the enable pass and enables its rows in the refresh.
template <size_t N>
constexpr qvSpecBuilder enabling(const char* module, const char* resource, const char* background, const Rows<N>& rows)
{
    // Both flags go together here. A panel that needs only the refresh order, such as the Basalt
    // and Meridian power amps, starts from amp and sets that flag itself.
    return amp(module, resource, background, rows).refreshAfterEnable(true).enableStep(true);
}

// A spec's position is its index for qvAmpPanelSpecAt, so reordering entries changes what a given
// index returns. The number of entries must equal kQvAmpPanelCount, and each needs a non-null,
// unique module name, because the search compares names with strcmp and stops at the first match.
const qvAmpPanelSpec kSpecs[kQvAmpPanelCount] = {
    enabling("amp_harlundBasalt", "IDS_AMP_HARLUNDBASALT_GUI", "amp_harlundBasalt_background.jpg", kBasalt)
        .scopeSource("amp_harlundBasalt_gui"),
    enabling("amp_harlundDiruzeruvu", "IDS_AMP_HARLUNDDIRUZERUVU_GUI", "amp_harlundDiruzeruvu_background.jpg",
             kBasaltPlus),
    enabling("pre_harlundBasalt", "IDS_PRE_HARLUNDBASALT_GUI", "pre_harlundBasalt_background.jpg", kBasaltPre),
    enabling("amp_harlundCobalt", "IDS_AMP_HARLUNDCOBALT_GUI", "amp_harlundCobalt_background.jpg", kCobalt),
    enabling("pre_harlundCobalt", "IDS_PRE_HARLUNDCOBALT_GUI", "pre_harlundCobalt_background.jpg", kCobaltPre),
    enabling("amp_harlundQuarry", "IDS_AMP_HARLUNDQRY_GUI", "amp_harlundQuarry_background.jpg", kQuarry),
    amp("amp_harlundHeron", "IDS_AMP_HARLUNDHERON_GUI", "amp_harlundHeron_background.jpg", kHeron),
    amp("pre_harlundHeron", "IDS_PRE_HARLUNDHERON_GUI", "pre_harlundHeron_background.jpg", kHeron),
    enabling("amp_harlundMeridian", "IDS_AMP_HARLUNDMERIDIAN_GUI", "amp_harlundMeridian_background.jpg", kMeridian),
    enabling("pre_harlundMeridian", "IDS_PRE_HARLUNDMERIDIAN_GUI", "pre_harlundMeridian_background.jpg",
             kMeridianPre),
    // The base's small buttons and debug toggle.
    qvSpecBuilder("power_01", "IDS_POWER_01_GUI", "power_01_background.jpg").rows(kPower01),
    amp("power_harlundBasalt", "IDS_POWER_HARLUNDBASALT_GUI", "power_harlundBasalt_background.jpg", kPowerBasalt)
        .refreshAfterEnable(true),
    amp("power_harlundHeron", "IDS_POWER_HARLUNDHERON_GUI", "power_harlundHeron_background.jpg", kPowerHeron),
    amp("power_harlundMeridian", "IDS_POWER_HARLUNDMERIDIAN_GUI", "power_harlundMeridian_background.jpg",
        kPowerMeridian)
        .refreshAfterEnable(true),
};

}  // namespace

// Returns the first spec and writes the number of specs to count. The array lives as long as the
// program, so callers may keep the pointer and must not free it.
const qvAmpPanelSpec* qvAmpPanelSpecs(int& count)
{
    // Total size divided by the size of one entry gives the count, which therefore follows the
    // array if it grows.
    count = static_cast<int>(sizeof kSpecs / sizeof kSpecs[0]);
    return kSpecs;
}

// The index is used unchecked and must lie between 0 and kQvAmpPanelCount - 1.
const qvAmpPanelSpec& qvAmpPanelSpecAt(int index) { return kSpecs[index]; }

// The match is exact and case-sensitive: "power_01" finds its spec, "Power_01" gives null. Callers
// have to handle null for a module that has no panel in this table.
const qvAmpPanelSpec* qvFindAmpPanelSpec(const char* module)
{
    // strcmp must not be given a null pointer, so this test comes before the loop.
    if (module == nullptr) return nullptr;
    // The loop variable has to be a reference: the address returned then points into kSpecs and
    // not at a copy that ends with the loop.
    for (const qvAmpPanelSpec& spec : kSpecs)
        if (std::strcmp(spec.module, module) == 0) return &spec;
    return nullptr;
}
