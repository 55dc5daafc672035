// Module panels as tables: one row per control of the skin panel (its XRC id,
// what it is, the parameter it drives or shows, how its value is sent, whether
// the host hears of it, whether the panel is read back afterwards, and when it
// is enabled), one record per panel. The shared frame (qvAmpPanel) does
// everything else; the amplifier panels and the effect panels both use it.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"

// What a row's window is; the frame checks the class when it finds the window.
enum class qvAmpControl {
    Knob,          // qelControl: sends its displayed value as a float
    GainStrip,     // qelFilmStripControl knob whose label follows a switch
    Switch,        // qelPushButton: sends its pressed state as a boolean
    SelectButton,  // any button: sends true
    Selector,      // knob-type channel selector: position 0, 1, 2 selects 182, 181, 180
    FatSwitch,     // knob-type two-position switch: position 0 sends 183 = true
    Lamp,          // qelStaticBitmap: an image chosen by a switch state
    Display,       // qelStaticText: a text chosen by a switch state
    Label,         // any window: only enabled and disabled
    Radio,         // qelPushButton of a radio pair: stays pressed, sends its fixed value (True or False)
    Meter,         // qelControl the panel's timer feeds; neither bound nor reflected
    FilterType,    // qelControl: sends a filter type code as an int and shows its name as the tip
    Command,       // any button: runs the panel's command hook (opens an editor, resets a value)
    DropDown,      // qelDropDown: its selection runs the panel's command hook
};

// Value a switch sends, and the state it shows of its parameter.
enum class qvAmpSend {
    Pressed,     // sends the pressed state, shows the parameter
    NotPressed,  // sends the negation, shows the negation
    True,        // always sends true
    False,       // always sends false (the second button of a radio pair)
};

// Knob values on the way to the module and back.
enum class qvAmpConvert {
    None,
    Heron,        // knob 1..12 to module 0..10
    HeronReverb,  // knob 1..12 to module 0..100
};

// When the refresh enables a row; ModuleAndOn and ModuleAndOff join the
// module's enabled state with the state of the row's stateId.
enum class qvAmpEnable {
    Module,
    ModuleAndOn,
    ModuleAndOff,
    Untouched,  // left to the base's blanket pass
};

// The common part of the record builders below: Self's setters each answer a
// copy with one field set; the built record converts out.
template <typename Record, typename Self>
class qvRecordBuilder {
public:
    constexpr operator Record() const noexcept { return record; }

protected:
    template <typename F>
    constexpr Self with(F Record::*field, F value) const noexcept
    {
        Self b = static_cast<const Self&>(*this);
        b.record.*field = value;
        return b;
    }
    Record record;
};

// A row is built by name (qvRowBuilder, below); an empty row (no window) only
// fills an array. Not an aggregate: a row spelled by position does not compile.
struct qvAmpPanelRow {
    const char* xrcId = nullptr;
    qvAmpControl kind = qvAmpControl::Knob;
    int paramId = -1;  // -1: none
    qvAmpSend send = qvAmpSend::Pressed;
    bool notifyHost = true;
    bool refreshAfter = false;
    qvAmpEnable enable = qvAmpEnable::Untouched;
    int stateId = -1;                // switch whose state picks the enable rule, lamp image, text or label
    const char* whenOn = nullptr;    // lamp image, display text or gain-strip label while stateId is true
    const char* whenOff = nullptr;   // ... while it is false
    qvAmpConvert convert = qvAmpConvert::None;
    bool shown = true;               // a switch the refresh presses from its parameter
    bool inOurSkin = true;           // false: a control our skin leaves out on purpose
    bool scopeLogged = false;        // the handler runs inside a scope log entry
    bool wholeNumber = false;        // a knob sending its value floored into its whole-number range

    constexpr qvAmpPanelRow() noexcept {}
};

// A row by name: the window, what it is and its parameter, then a setter
// named after each field that differs from the defaults above, e.g.
//   qvRowBuilder("IDS_BRIGHT", qvAmpControl::Switch, 181).notifyHost(false).refreshAfter(true)
class qvRowBuilder : public qvRecordBuilder<qvAmpPanelRow, qvRowBuilder> {
public:
    constexpr qvRowBuilder(const char* xrcId, qvAmpControl kind, int paramId) noexcept
    {
        record.xrcId = xrcId;
        record.kind = kind;
        record.paramId = paramId;
    }

    constexpr qvRowBuilder kind(qvAmpControl v) const noexcept { return with(&qvAmpPanelRow::kind, v); }
    constexpr qvRowBuilder send(qvAmpSend v) const noexcept { return with(&qvAmpPanelRow::send, v); }
    constexpr qvRowBuilder notifyHost(bool v) const noexcept { return with(&qvAmpPanelRow::notifyHost, v); }
    constexpr qvRowBuilder refreshAfter(bool v) const noexcept { return with(&qvAmpPanelRow::refreshAfter, v); }
    constexpr qvRowBuilder enable(qvAmpEnable v) const noexcept { return with(&qvAmpPanelRow::enable, v); }
    constexpr qvRowBuilder stateId(int v) const noexcept { return with(&qvAmpPanelRow::stateId, v); }
    constexpr qvRowBuilder whenOn(const char* v) const noexcept { return with(&qvAmpPanelRow::whenOn, v); }
    constexpr qvRowBuilder whenOff(const char* v) const noexcept { return with(&qvAmpPanelRow::whenOff, v); }
    constexpr qvRowBuilder convert(qvAmpConvert v) const noexcept { return with(&qvAmpPanelRow::convert, v); }
    constexpr qvRowBuilder shown(bool v) const noexcept { return with(&qvAmpPanelRow::shown, v); }
    constexpr qvRowBuilder inOurSkin(bool v) const noexcept { return with(&qvAmpPanelRow::inOurSkin, v); }
    constexpr qvRowBuilder scopeLogged(bool v) const noexcept { return with(&qvAmpPanelRow::scopeLogged, v); }
    constexpr qvRowBuilder wholeNumber(bool v) const noexcept { return with(&qvAmpPanelRow::wholeNumber, v); }
};

class qvAmpPanel;

// What a panel adds to the frame; every hook is optional.
struct qvPanelHooks {
    // After a knob row has sent its value (a value tip, an engine call).
    void (*afterKnob)(qvAmpPanel& panel, int row) = nullptr;
    // A Command row's click or a DropDown row's selection.
    void (*command)(qvAmpPanel& panel, int row) = nullptr;
    // After the controls are found, before the layout (remove controls, fill lists).
    void (*adjust)(qvAmpPanel& panel) = nullptr;
    // Replaces the frame's refresh.
    void (*refresh)(qvAmpPanel& panel) = nullptr;
};

// A panel's record, built by name (qvSpecBuilder, below); not an aggregate.
struct qvAmpPanelSpec {
    const char* module = nullptr;      // the module's name, under which the panel factory is registered
    const char* resource = nullptr;    // the skin panel
    const char* background = nullptr;  // file below the skin folder
    int buttonY = 5;                   // y of the small-button row (x is the base's 674)
    bool refreshAfterEnable = false;   // OnEnableDisableControls: the blanket pass, then a refresh
    bool ownDebugToggle = false;       // false: the base's debug toggle
    bool enableStep = false;           // the refresh enables and disables rows itself
    const char* scopeSource = nullptr; // non-null: the refresh runs inside a scope log entry of this source
    const qvAmpPanelRow* rows = nullptr;
    int rowCount = 0;
    // Effect panels: the refresh walks the rows in table order with one float
    // holder (starting at 0) and one boolean holder starting at boolStart.
    bool rowOrderRefresh = false;
    bool boolStart = false;
    // Polling timer (id 100): armed as a one-shot of firstTickMs by the
    // constructor, re-armed with tickMs after every tick; 0: no timer.
    int firstTickMs = 0;
    int tickMs = 0;
    void (*tick)(qvAmpPanel& panel) = nullptr;
    // The enabled state is part of the refresh: OnEnableDisableControls only refreshes.
    bool enableByRefresh = false;
    const qvPanelHooks* hooks = nullptr;
    int buttonsMask = 63;  // the small buttons the base adds

    constexpr qvAmpPanelSpec() noexcept {}
};

// A panel's record by name: the module, its skin panel and background file,
// then a setter named after each field that differs from the defaults above;
// rows(table) sets the rows and their count from a std::array.
class qvSpecBuilder : public qvRecordBuilder<qvAmpPanelSpec, qvSpecBuilder> {
public:
    constexpr qvSpecBuilder(const char* module, const char* resource, const char* background) noexcept
    {
        record.module = module;
        record.resource = resource;
        record.background = background;
    }

    template <typename Table>
    constexpr qvSpecBuilder rows(const Table& table) const noexcept
    {
        return rows(table.data(), static_cast<int>(table.size()));
    }
    constexpr qvSpecBuilder rows(const qvAmpPanelRow* first, int count) const noexcept
    {
        return with(&qvAmpPanelSpec::rows, first).with(&qvAmpPanelSpec::rowCount, count);
    }
    constexpr qvSpecBuilder buttonY(int v) const noexcept { return with(&qvAmpPanelSpec::buttonY, v); }
    constexpr qvSpecBuilder refreshAfterEnable(bool v) const noexcept
    {
        return with(&qvAmpPanelSpec::refreshAfterEnable, v);
    }
    constexpr qvSpecBuilder ownDebugToggle(bool v) const noexcept { return with(&qvAmpPanelSpec::ownDebugToggle, v); }
    constexpr qvSpecBuilder enableStep(bool v) const noexcept { return with(&qvAmpPanelSpec::enableStep, v); }
    constexpr qvSpecBuilder scopeSource(const char* v) const noexcept { return with(&qvAmpPanelSpec::scopeSource, v); }
    constexpr qvSpecBuilder rowOrderRefresh(bool v) const noexcept
    {
        return with(&qvAmpPanelSpec::rowOrderRefresh, v);
    }
    constexpr qvSpecBuilder boolStart(bool v) const noexcept { return with(&qvAmpPanelSpec::boolStart, v); }
    constexpr qvSpecBuilder firstTickMs(int v) const noexcept { return with(&qvAmpPanelSpec::firstTickMs, v); }
    constexpr qvSpecBuilder tickMs(int v) const noexcept { return with(&qvAmpPanelSpec::tickMs, v); }
    constexpr qvSpecBuilder tick(void (*v)(qvAmpPanel&)) const noexcept { return with(&qvAmpPanelSpec::tick, v); }
    constexpr qvSpecBuilder enableByRefresh(bool v) const noexcept
    {
        return with(&qvAmpPanelSpec::enableByRefresh, v);
    }
    constexpr qvSpecBuilder hooks(const qvPanelHooks* v) const noexcept { return with(&qvAmpPanelSpec::hooks, v); }
    constexpr qvSpecBuilder buttonsMask(int v) const noexcept { return with(&qvAmpPanelSpec::buttonsMask, v); }
};

// The fourteen panels: the Basalt family, Cobalt, Quarry, Heron, Meridian, power amps.
constexpr int kQvAmpPanelCount = 14;
const qvAmpPanelSpec* qvAmpPanelSpecs(int& count);
// The panel at index (0 to kQvAmpPanelCount - 1).
const qvAmpPanelSpec& qvAmpPanelSpecAt(int index);
// The panel of a module, or null.
const qvAmpPanelSpec* qvFindAmpPanelSpec(const char* module);

// Parameter ids the panel frame itself sends and reads: the three channels of
// the channel selector, the fat switch, the debug toggle and the read-out of
// the gain-reduction meters. The rows name their module's own ids.
enum : int {
    kQvParamMeter = 120,  // read-only: a dynamics module's gain reduction (qvShowGainReduction)
    kQvParamUltra = 180,
    kQvParamCrunch = 181,
    kQvParamCleanChannel = 182,
    kQvParamFat = 183,
    kQvParamDebug = QEL_PARAM_DEBUG,
};
