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

struct qvAmpPanelRow {
    const char* xrcId;
    qvAmpControl kind;
    int paramId;  // -1: none
    qvAmpSend send;
    bool notifyHost;
    bool refreshAfter;
    qvAmpEnable enable;
    int stateId;             // switch whose state picks the enable rule, lamp image, text or label
    const char* whenOn;      // lamp image, display text or gain-strip label while stateId is true
    const char* whenOff;     // ... while it is false
    qvAmpConvert convert;
    bool shown;              // a switch the refresh presses from its parameter
    bool inOurSkin;          // false: a control our skin leaves out on purpose
    bool scopeLogged;        // the handler runs inside a scope log entry
    bool wholeNumber = false; // a knob sending its value floored into its whole-number range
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

struct qvAmpPanelSpec {
    const char* module;      // the module's name, under which the panel factory is registered
    const char* resource;    // the skin panel
    const char* background;  // file below the skin folder
    int buttonY;             // y of the small-button row (x is the base's 674)
    bool refreshAfterEnable; // OnEnableDisableControls: the blanket pass, then a refresh
    bool ownDebugToggle;     // false: the base's debug toggle
    bool enableStep;         // the refresh enables and disables rows itself
    const char* scopeSource; // non-null: the refresh runs inside a scope log entry of this source
    const qvAmpPanelRow* rows;
    int rowCount;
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
};

// The fourteen panels: the Basalt family, Cobalt, Quarry, Heron, Meridian, power amps.
constexpr int kQvAmpPanelCount = 14;
const qvAmpPanelSpec* qvAmpPanelSpecs(int& count);
// The panel at index (0 to kQvAmpPanelCount - 1).
const qvAmpPanelSpec& qvAmpPanelSpecAt(int index);
// The panel of a module, or null.
const qvAmpPanelSpec* qvFindAmpPanelSpec(const char* module);

// Parameter ids the panel frame itself sends and reads: the three channels of
// the channel selector, the fat switch and the debug toggle. The rows name
// their module's own ids.
enum : int {
    kQvParamUltra = 180,
    kQvParamCrunch = 181,
    kQvParamCleanChannel = 182,
    kQvParamFat = 183,
    kQvParamDebug = QEL_PARAM_DEBUG,
};
