// The amplifier panel frame.
#include "product/panels/frame/qvAmpPanel.h"

#include "product/engine/QvKxParameterTable.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "primitives/qelKnob/qelKnob.h"
#include "primitives/qelStatic/qelStatic.h"

#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

namespace {

// Drives one module panel from its row table, with a row's index as the key shared by the table,
// the window slots and the event handlers. Creation loads the skin, fills the slots, binds the
// events and lets a hook adjust the result. User input then passes through the knob or button
// handler to paramToCore, and a refresh brings values back through paramFromCore. An empty slot
// marks a row without a usable window, which the refreshes skip. Refreshes may be replaced by a
// hook, and a panel with a tick also polls through a one-shot timer.
const char* const kSource = "product/qvAmpPanel";

// The channel ids of selector positions 0, 1 and 2.
constexpr int kChannelIds[3] = {kQvParamCleanChannel, kQvParamCrunch, kQvParamUltra};

// Each kind is bound separately to the same handler, so a control that raises two of them for one
// gesture sends its value twice.
const wxEventType kScrollKinds[] = {wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,   wxEVT_SCROLL_LINEUP,
                                    wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,   wxEVT_SCROLL_PAGEDOWN,
                                    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};

// A button that selects one of the three channels (other buttons of its kind are momentary).
bool isChannelButton(const qvAmpPanelRow& r)
{
    // Both the kind and the id must match: a SelectButton with 182 qualifies, while a Switch with
    // 181 or a SelectButton with 183 does not.
    return r.kind == qvAmpControl::SelectButton && std::find(std::begin(kChannelIds), std::end(kChannelIds),
                                                             r.paramId) != std::end(kChannelIds);
}

// Decides which rows get scroll bindings. Meter is left out although its window is a qelControl
// too, because the timer feeds it and the user's movements must not be sent.
bool isKnobKind(qvAmpControl kind)
{
    return kind == qvAmpControl::Knob || kind == qvAmpControl::GainStrip || kind == qvAmpControl::Selector ||
           kind == qvAmpControl::FatSwitch || kind == qvAmpControl::FilterType;
}

// The window as the class its row needs, or null.
wxWindow* asRowClass(wxWindow* window, qvAmpControl kind)
{
    // The class check here is what entitles the rest of the frame to use static_cast on a slot. A
    // new kind needs a case here, otherwise its rows end as null and are skipped.
    if (window == nullptr) return nullptr;
    switch (kind) {
    case qvAmpControl::Knob:
    case qvAmpControl::Selector:
    case qvAmpControl::FatSwitch:
    case qvAmpControl::FilterType:
    case qvAmpControl::Meter: return dynamic_cast<qelControl*>(window);
    case qvAmpControl::GainStrip: return dynamic_cast<qelFilmStripControl*>(window);
    case qvAmpControl::Switch:
    case qvAmpControl::Radio: return dynamic_cast<qelPushButton*>(window);
    case qvAmpControl::Lamp: return dynamic_cast<qelStaticBitmap*>(window);
    case qvAmpControl::Display: return dynamic_cast<qelStaticText*>(window);
    case qvAmpControl::DropDown: return dynamic_cast<qelDropDown*>(window);
    // These three kinds accept a window of whatever class, so code that needs a qelPushButton must
    // test for it with dynamic_cast.
    case qvAmpControl::SelectButton:
    case qvAmpControl::Command:
    case qvAmpControl::Label: return window;
    }
    return nullptr;
}

// The position of a knob-type switch: the displayed value floored and held
// within its whole-number range, whatever the skin's integer lock says.
int positionOf(const qelControl& control) { return control.displayedInteger(control.getValue()); }

// Where the refresh puts a knob-type switch at position p: the middle of the
// step when integer-locked, just past the whole number otherwise.
float positionValue(const qelControl& control, int p)
{
    // Position 1 becomes 1.5 or 1.00001, and positionOf floors both back to 1. The small margin
    // keeps a slight loss of precision from landing on the step before.
    return static_cast<float>(p) + (control.integerLocked ? 0.5f : 0.00001f);
}

}  // namespace

// Knob 1 gives 0 and knob 7 gives 6 * 11 / 12 = 5.5, or 55 for HeronReverb. Knob 12 works out at
// about 10.08 and is held at 10. The clamp comes before the reverb factor, so that range ends at
// exactly 100.
float qvAmpKnobToModule(float knob, qvAmpConvert convert)
{
    if (convert == qvAmpConvert::None) return knob;
    float p = (knob - 1.0f) * 11.0f / 12.0f;
    if (p > 10.0f) p = 10.0f;
    if (p < 0.0f) p = 0.0f;
    return convert == qvAmpConvert::HeronReverb ? p * 10.0f : p;
}

// Undoes qvAmpKnobToModule: 5.5 gives 5.5 * 12 / 11 + 1 = 7, and a reverb value of 55 is first
// reduced to 5.5. A module value of 10 shows as about 11.91, the knob position from which the
// other direction starts to clamp.
float qvAmpModuleToKnob(float value, qvAmpConvert convert)
{
    if (convert == qvAmpConvert::None) return value;
    if (convert == qvAmpConvert::HeronReverb) value = value / 10.0f;
    float k = value * 12.0f / 11.0f + 1.0f;
    if (k > 12.0f) k = 12.0f;
    if (k < 1.0f) k = 1.0f;
    return k;
}

// Lives for one refresh, so switches, lamps, labels and enable rules that depend on the same id
// agree with each other. Lookup returns the first entry for an id; remembering that id again does
// not change the answer.
class qvAmpPanel::States {
public:
    explicit States(qvAmpPanel& panel) : panel(panel) {}
    bool operator()(int id)
    {
        for (const auto& known : read)
            if (known.first == id) return known.second;
        // The result is stored even when the read goes unanswered, so the module is not asked for
        // that id again in this refresh.
        bool state = false;
        panel.paramFromCore(id, state);
        remember(id, state);
        return state;
    }
    // A state the refresh has read already.
    void remember(int id, bool state) { read.emplace_back(id, state); }

private:
    qvAmpPanel& panel;
    std::vector<std::pair<int, bool>> read;
};

// The record is held by reference and must outlive the panel. The slots start as null, one per
// row, so rowWindow is valid for each row index even before the controls are found.
qvAmpPanel::qvAmpPanel(const qvAmpPanelSpec& spec, qelGenericGUI* editor, Zed_miscCoreAccess* module,
                       Zed_miscNativeAccess* engine, const wxPoint& position)
    : qelModulePanel(editor, module, engine, position), spec(spec), windows(static_cast<size_t>(spec.rowCount), nullptr)
{
    // Requiring a tick function here is what lets OnTimer call it without a test.
    if (spec.firstTickMs <= 0 || spec.tick == nullptr) return;
    timer = new wxTimer(this, kQvPanelTimerId);
    Bind(wxEVT_TIMER, &qvAmpPanel::OnTimer, this, kQvPanelTimerId);
    // Without the timer the panel works in full; only its meters stay still.
    if (!timer->StartOnce(spec.firstTickMs)) QELC_LOG(QLS_ERROR, "Could not start timer");
}

qvAmpPanel::~qvAmpPanel()
{
    // No tick may reach a half-destroyed panel.
    delete timer;
    // OnTimer tests this pointer and returns when it is null.
    timer = nullptr;
}

void qvAmpPanel::OnTimer(wxTimerEvent&)
{
    if (timer == nullptr) return;
    timer->Stop();
    // One tick at a time; every tick re-arms a one-shot, so ticks never queue up.
    if (!busy) {
        // If the tick runs an event loop and a timer event arrives inside it, the nested call
        // finds the flag set, skips the tick and only re-arms the timer.
        busy = true;
        spec.tick(*this);
        busy = false;
    }
    // The interval counts from the end of the tick: with tickMs 50, a tick that takes 20 ms starts
    // about every 70 ms.
    timer->StartOnce(spec.tickMs);
}

wxString qvFilterTypeName(int code) { return qelcGenfilter<float, 0>::getType(code, 2); }

bool qvAmpPanel::moduleEnabled() { return m_pCore != nullptr && m_pCore->isEnabled(); }

void qvShowGainReduction(qvAmpPanel& panel, const char* meterId, float scale)
{
    // The cast relies on meterId naming a row whose kind was checked as a qelControl, such as
    // Meter. An id of a Label or button row must not be passed.
    auto* meter = static_cast<qelControl*>(panel.controlOf(meterId));
    if (meter == nullptr) return;
    // An unanswered read leaves 0, so the meter rests. A read-out of 6 with scale 20 shows 0.3;
    // scale must not be 0.
    float g = 0.0f;
    panel.paramFromCore(kQvParamMeter, g);
    const float m = panel.moduleEnabled() ? g / scale : 0.0f;
    meter->setValue(m);
    // Repaints what is invalid now instead of waiting for the next paint event, so the meter keeps
    // up with the ticks.
    meter->Update();
}

wxWindow* qvAmpPanel::controlOf(const char* xrcId) const
{
    // The first row with the name decides, even when its slot is empty; a later row with the same
    // name is not tried.
    for (int i = 0; i < spec.rowCount; ++i)
        if (wxString(spec.rows[i].xrcId) == xrcId) return windows[static_cast<size_t>(i)];
    return nullptr;
}

wxString qvAmpPanel::OnGetBackgroundBitmap() { return spec.background; }

wxPoint qvAmpPanel::getPreferredButtonPosition()
{
    return wxPoint(qelModulePanel::getPreferredButtonPosition().x, spec.buttonY);
}

bool qvAmpPanel::OnCreatePanelAndControls()
{
    // Without the skin panel the base still creates a bare window; every row is then skipped.
    const bool loaded = loadSkinPanel(spec.resource);
    if (!loaded) QELC_LOG(QLS_WARNING, "%s: the skin has no panel %s", spec.module, spec.resource);
    // Needs the skin's windows to exist, and must come before the adjust hook, which reaches
    // controls through these slots.
    findControls();
    bindEvents();
    // A hook that destroys a control must also call forgetRow for it, because later refreshes call
    // through the stored pointer.
    if (spec.hooks != nullptr && spec.hooks->adjust != nullptr) spec.hooks->adjust(*this);
    Layout();
    return loaded;
}

void qvAmpPanel::findControls()
{
    for (int i = 0; i < spec.rowCount; ++i) {
        const qvAmpPanelRow& r = spec.rows[i];
        // XRCID gives the same number for a name throughout the process, so this lookup and the
        // bindings in bindEvents refer to the same control.
        wxWindow* window = asRowClass(FindWindow(XRCID(r.xrcId)), r.kind);
        windows[static_cast<size_t>(i)] = window;
        // A channel button stays lit while its channel plays (the refresh lights it).
        if (isChannelButton(r))
            if (auto* button = dynamic_cast<qelPushButton*>(window)) button->sticky = true;
        // A window of the wrong class is reported like a missing one, since both leave the slot
        // null.
        if (window == nullptr && r.inOurSkin)
            QELC_LOG(QLS_WARNING, "%s: control %s is missing from the skin or not of its class; it is skipped",
                     spec.module, r.xrcId);
    }
}

void qvAmpPanel::bindEvents()
{
    // Events are bound on the panel by id and reach it by propagating up from the control. Rows
    // with an empty slot are bound too, so handlers must check the slot before using it.
    for (int i = 0; i < spec.rowCount; ++i) {
        const qvAmpPanelRow& r = spec.rows[i];
        const int id = XRCID(r.xrcId);
        if (isKnobKind(r.kind)) {
            // The tag gives Bind the event class for a type known only at run time. The row index
            // is captured by value because the handler outlives the loop.
            for (wxEventType kind : kScrollKinds)
                Bind(wxEventTypeTag<wxScrollEvent>(kind), [this, i](wxScrollEvent&) { OnKnobRow(i); }, id);
        } else if (r.kind == qvAmpControl::Switch || r.kind == qvAmpControl::SelectButton ||
                   r.kind == qvAmpControl::Radio || r.kind == qvAmpControl::Command) {
            Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnButtonRow(i); }, id);
        } else if (r.kind == qvAmpControl::DropDown) {
            Bind(wxEVT_COMBOBOX, [this, i](wxCommandEvent&) { OnButtonRow(i); }, id);
        }
    }
}

void qvAmpPanel::OnKnobRow(int row)
{
    const qvAmpPanelRow& r = spec.rows[row];
    // Only knob kinds are bound to this handler, and their slots passed the class check, so the
    // static cast holds.
    auto* control = static_cast<qelControl*>(windows[static_cast<size_t>(row)]);
    if (control == nullptr) return;
    switch (r.kind) {
    case qvAmpControl::FilterType: {
        // The code is a whole number whatever the skin's integer lock says.
        const int code = positionOf(*control);
        paramToCore(r.paramId, code, notifies(r));
        control->setToolTip(qvFilterTypeName(code), true);
        break;
    }
    case qvAmpControl::Selector: sendChannel(positionOf(*control)); break;
    case qvAmpControl::FatSwitch: sendFat(positionOf(*control)); break;
    default: sendKnob(row, r); break;
    }
    // Runs after the value is sent and after the refresh a Selector or FatSwitch may cause, so the
    // hook sees the settled panel.
    if (spec.hooks != nullptr && spec.hooks->afterKnob != nullptr) spec.hooks->afterKnob(*this, row);
}

void qvAmpPanel::sendKnob(int row, const qvAmpPanelRow& r)
{
    // The pointer makes the log entry optional while keeping it open until the function returns,
    // so it encloses the send.
    std::unique_ptr<ossinScopeLog> scope;
    if (r.scopeLogged && spec.scopeSource) scope = std::make_unique<ossinScopeLog>(spec.scopeSource, __LINE__, "OnKnobMid");
    const auto* control = static_cast<qelControl*>(windows[static_cast<size_t>(row)]);
    // wholeNumber takes precedence over convert: 3.7 is sent as 3 with no conversion. Otherwise a
    // Heron knob at 7 sends 5.5. The caller has already ruled out an empty slot.
    const float value = r.wholeNumber ? static_cast<float>(positionOf(*control))
                                      : qvAmpKnobToModule(control->getValue(), r.convert);
    paramToCore(r.paramId, value, notifies(r));
}

bool qvAmpPanel::notifies(const qvAmpPanelRow& r)
{
    // An id without a host automation index goes to the module only.
    return r.notifyHost && qvIsAutomatable(r.paramId);
}

void qvAmpPanel::sendChannel(int position)
{
    // Only the chosen id is sent, as true; the other two are not cleared from here. A position
    // outside 0 to 2 sends nothing, and the refresh then puts the selector back on the channel the
    // module reports.
    if (position >= 0 && position <= 2) paramToCore(kChannelIds[position], true, true);
    OnReflectPresetOnGUI();
}

void qvAmpPanel::sendFat(int position)
{
    // An unanswered read counts as on, so position 0 then sends nothing and position 1 sends
    // false. Comparing first also stops repeated scroll events from sending and refreshing again.
    bool fat = true;
    paramFromCore(kQvParamFat, fat);
    const bool wanted = position == 0;
    if (wanted == fat) return;
    paramToCore(kQvParamFat, wanted, false);
    OnReflectPresetOnGUI();
}

void qvAmpPanel::OnButtonRow(int row)
{
    const qvAmpPanelRow& r = spec.rows[row];
    if (r.kind == qvAmpControl::Command || r.kind == qvAmpControl::DropDown) {
        if (spec.hooks != nullptr && spec.hooks->command != nullptr) spec.hooks->command(*this, row);
        return;
    }
    auto* button = dynamic_cast<qelPushButton*>(windows[static_cast<size_t>(row)]);
    // The fixed value for rows that do not follow the button: false for the False half of a Radio
    // pair, true otherwise.
    bool value = r.send != qvAmpSend::False;
    if (r.kind == qvAmpControl::Radio) {
        // Clicking the pressed button of the pair leaves it pressed.
        if (button != nullptr) button->press(true, false);
    } else if (r.send == qvAmpSend::Pressed || r.send == qvAmpSend::NotPressed) {
        // The branch goes by send and not by kind, so a SelectButton row needs send(True) to send
        // a fixed true. With the default Pressed it sends the button's state, and nothing if the
        // window is not a qelPushButton.
        if (button == nullptr) return;
        value = r.send == qvAmpSend::Pressed ? button->isPressed() : !button->isPressed();
    }
    paramToCore(r.paramId, value, notifies(r));
    // Comes after the send so that it reads the new state. For a Radio row this is also the step
    // that releases the partner, as the handler itself presses only the clicked button.
    if (r.refreshAfter) OnReflectPresetOnGUI();
}

void qvAmpPanel::OnReflectPresetOnGUI()
{
    // A replacing hook may call refreshRows for the standard part, but not OnReflectPresetOnGUI,
    // which would lead straight back into the hook.
    if (spec.hooks != nullptr && spec.hooks->refresh != nullptr) {
        spec.hooks->refresh(*this);
        return;
    }
    refreshRows();
}

void qvAmpPanel::refreshRows()
{
    // The two refreshes differ in order and in coverage: this one walks the table once, the one
    // below goes kind by kind. It also returns before the scope log entry is opened.
    if (spec.rowOrderRefresh) {
        refreshInRowOrder();
        return;
    }
    std::unique_ptr<ossinScopeLog> scope;
    if (spec.scopeSource) scope = std::make_unique<ossinScopeLog>(spec.scopeSource, __LINE__, "OnReflectPresetOnGUI");
    States state(*this);
    // Visits the found windows of one kind in table order. Because the kind matches and the slot
    // was class-checked, the callbacks can cast statically; SelectButton is the exception.
    const auto rows = [this](qvAmpControl kind, auto&& each) {
        for (int i = 0; i < spec.rowCount; ++i) {
            wxWindow* window = windows[static_cast<size_t>(i)];
            if (window != nullptr && spec.rows[i].kind == kind) each(spec.rows[i], window);
        }
    };

    rows(qvAmpControl::Switch, [&](const qvAmpPanelRow& r, wxWindow* w) {
        if (!r.shown) return;
        // With NotPressed, a parameter that is true shows the button released, mirroring the
        // negation in OnButtonRow.
        const bool on = state(r.paramId);
        static_cast<qelPushButton*>(w)->press(r.send == qvAmpSend::NotPressed ? !on : on, false);
    });
    rows(qvAmpControl::SelectButton, [&](const qvAmpPanelRow& r, wxWindow* w) {
        if (!isChannelButton(r)) return;
        if (auto* button = dynamic_cast<qelPushButton*>(w)) button->press(state(r.paramId), false);
    });
    rows(qvAmpControl::Selector, [&](const qvAmpPanelRow&, wxWindow* w) {
        auto* selector = static_cast<qelControl*>(w);
        // No early exit: if several channels answer true, the highest position wins, and if none
        // does, the selector stays where it was.
        for (int p = 0; p < 3; ++p)
            if (state(kChannelIds[p])) selector->setValue(positionValue(*selector, p));
    });
    rows(qvAmpControl::FatSwitch, [&](const qvAmpPanelRow& r, wxWindow* w) {
        auto* fat = static_cast<qelControl*>(w);
        // True maps to position 0, the same pairing sendFat uses when it sends.
        fat->setValue(positionValue(*fat, state(r.paramId) ? 0 : 1));
    });
    // Lamps: every image unloaded first, then chosen, then shown.
    const auto lamps = [&](auto&& each) {
        rows(qvAmpControl::Lamp, [&](const qvAmpPanelRow& r, wxWindow* w) {
            if (r.whenOn) each(r, static_cast<qelStaticBitmap*>(w));
        });
    };
    lamps([](const qvAmpPanelRow&, qelStaticBitmap* lamp) { lamp->OnUnloadBitmaps(); });
    lamps([&](const qvAmpPanelRow& r, qelStaticBitmap* lamp) {
        lamp->setBitmapFile(state(r.stateId) ? r.whenOn : r.whenOff);
    });
    lamps([](const qvAmpPanelRow&, qelStaticBitmap* lamp) { lamp->refreshControl(false); });
    rows(qvAmpControl::Display, [&](const qvAmpPanelRow& r, wxWindow* w) {
        static_cast<qelStaticText*>(w)->setLabel(state(r.stateId) ? r.whenOn : r.whenOff);
    });

    // Knobs: one float for every read, so an unanswered read repeats the one before.
    float value = 0.0f;
    // Knob and GainStrip rows share one walk, since the table order decides which value an
    // unanswered read repeats.
    for (int i = 0; i < spec.rowCount; ++i) {
        const qvAmpPanelRow& r = spec.rows[i];
        auto* knob = static_cast<qelControl*>(windows[static_cast<size_t>(i)]);
        if (knob == nullptr || (r.kind != qvAmpControl::Knob && r.kind != qvAmpControl::GainStrip)) continue;
        // The holder keeps the module's value, not the knob's: after a read of 5.5, an unanswered
        // Heron row shows 7 and an unconverted one 5.5.
        paramFromCore(r.paramId, value);
        knob->setValue(qvAmpModuleToKnob(value, r.convert));
    }
    rows(qvAmpControl::GainStrip, [&](const qvAmpPanelRow& r, wxWindow* w) {
        static_cast<qelFilmStripControl*>(w)->setLabelText(state(r.stateId) ? r.whenOn : r.whenOff);
    });

    // Without a module the rows keep their current enabled state.
    if (!spec.enableStep || m_pCore == nullptr) return;
    applyEnabling(m_pCore->isEnabled(), state);
}

void qvAmpPanel::applyEnabling(bool enabled, States& state)
{
    for (int i = 0; i < spec.rowCount; ++i) {
        const qvAmpPanelRow& r = spec.rows[i];
        wxWindow* window = windows[static_cast<size_t>(i)];
        if (window == nullptr) continue;
        bool wanted = enabled;
        switch (r.enable) {
        case qvAmpEnable::Module: break;
        // The switch state is looked up only while the module is enabled; a disabled module
        // settles the answer by itself.
        case qvAmpEnable::ModuleAndOn: wanted = enabled && state(r.stateId); break;
        case qvAmpEnable::ModuleAndOff: wanted = enabled && !state(r.stateId); break;
        // This continues the row loop, so Enable is not reached and the row keeps what the blanket
        // pass gave it.
        case qvAmpEnable::Untouched: continue;
        }
        // A skinned control recomposes its face on every Enable; only a change needs one.
        if (window->IsThisEnabled() != wanted) window->Enable(wanted);
    }
}

void qvAmpPanel::refreshInRowOrder()
{
    // One holder per type, reused from one read to the next: an unanswered read
    // shows the value before it. The second button of a radio pair shows the
    // state its partner read. The module's state is asked once, before the reads.
    const bool enabling = spec.enableStep && m_pCore != nullptr;
    // Asked before the walk and used after it, so all rows are judged by one answer.
    const bool enabled = enabling && m_pCore->isEnabled();
    // Filled by the walk below, so the enable rules reuse the states the buttons show and ask only
    // for ids the walk did not read.
    States read(*this);
    float value = 0.0f;
    int code = 0;
    bool state = spec.boolStart;
    int lastBool = -1;
    for (int i = 0; i < spec.rowCount; ++i) {
        const qvAmpPanelRow& r = spec.rows[i];
        wxWindow* window = windows[static_cast<size_t>(i)];
        if (window == nullptr) continue;
        switch (r.kind) {
        case qvAmpControl::Knob:
            paramFromCore(r.paramId, value);
            static_cast<qelControl*>(window)->setValue(qvAmpModuleToKnob(value, r.convert));
            break;
        case qvAmpControl::FilterType: {
            paramFromCore(r.paramId, code);
            auto* knob = static_cast<qelControl*>(window);
            // When the read goes unanswered, code still holds the previous FilterType row's value,
            // or 0 for the first, and the tip follows it.
            knob->setValue(static_cast<float>(code));
            knob->setToolTip(qvFilterTypeName(code), false);
            break;
        }
        case qvAmpControl::Switch:
        case qvAmpControl::Radio: {
            if (!r.shown) break;
            // A Radio row skips its read when the last button row handled had the same id; knob
            // rows in between do not matter. If the partner has no window or is not shown, this
            // row reads for itself.
            if (r.kind == qvAmpControl::Switch || lastBool != r.paramId) paramFromCore(r.paramId, state);
            lastBool = r.paramId;
            read.remember(r.paramId, state);
            // With a state of true, the True button of a pair is pressed and the False button
            // released; false reverses both.
            const bool inverted = r.send == qvAmpSend::NotPressed || r.send == qvAmpSend::False;
            static_cast<qelPushButton*>(window)->press(inverted ? !state : state, false);
            break;
        }
        // GainStrip, selector, lamp, display and drop-down rows are not read back by this walk; a
        // panel that needs them can add to it in its refresh hook.
        default: break;
        }
    }
    if (enabling) applyEnabling(enabled, read);
}

void qvAmpPanel::OnEnableDisableControls()
{
    // Takes precedence over refreshAfterEnable, so neither the blanket pass nor the base's
    // handling runs.
    if (spec.enableByRefresh) {
        OnReflectPresetOnGUI();
        return;
    }
    if (!spec.refreshAfterEnable) {
        qelModulePanel::OnEnableDisableControls();
        return;
    }
    // The blanket pass must come first: a refresh with enableStep then sets single rows by their
    // own rules, which the pass would otherwise overwrite.
    doEnableDisableAllControls();
    OnReflectPresetOnGUI();
}

void qvAmpPanel::OnDebugToggle(wxCommandEvent& event)
{
    if (!spec.ownDebugToggle) {
        qelModulePanel::OnDebugToggle(event);
        return;
    }
    // Sends true on each click and does not tell the host; the event itself is not consulted.
    paramToCore(kQvParamDebug, true, false);
}

void qvRegisterAmpPanels()
{
    // Expands to the indices 0 to 13, each a template argument and so a panel class of its own.
    // kQvAmpPanelCount must therefore match the number of records qvAmpPanelSpecAt can answer.
    qvRegisterTablePanels<qvAmpPanelSpecAt>(std::make_integer_sequence<int, kQvAmpPanelCount>());
}
