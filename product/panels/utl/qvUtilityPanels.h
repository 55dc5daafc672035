// The tuner, six-string tuner and level meter panels: frame panels
// (qvAmpPanel) with a polling timer of their own that animates the module's
// read-outs.
#pragma once

#include "product/panels/frame/qvAmpPanel.h"

#include <memory>

class qelBitmap;
class qelFontBunch;
class qelPushButton;
class qelStaticBitmap;

// The panel of a tuner or level module, or null.
const qvAmpPanelSpec* qvFindUtilityPanelSpec(const char* module);
const qvAmpPanelSpec& qvTunerPanelSpec();
const qvAmpPanelSpec& qvMultiTunerPanelSpec();

// Timer ids of the tuners and of the level meters.
constexpr int kQvTunerTimerId = 99;
constexpr int kQvLevelsTimerId = 100;

// A frame panel whose polling timer it creates with its face and re-arms itself.
class qvPollingPanel : public qvAmpPanel {
public:
    qvPollingPanel(const qvAmpPanelSpec& spec, qelGenericGUI* editor, Zed_miscCoreAccess* module,
                   Zed_miscNativeAccess* engine, const wxPoint& position);
    ~qvPollingPanel() override;

    wxTimer* pollTimer() const { return poll; }
    // One tick as the timer delivers it.
    virtual void OnPoll(wxTimerEvent& event) = 0;

protected:
    // Creates the timer with id and starts it; false when it did not start.
    bool startPolling(int id, int intervalMs, bool oneShot);

private:
    wxTimer* poll = nullptr;
};

// The single tuner: a needle meter and a strobe band drawn into the skin's bitmaps.
class utl_tuner_gui : public qvPollingPanel {
public:
    utl_tuner_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                  const wxPoint& position);
    ~utl_tuner_gui() override;

    bool OnCreatePanelAndControls() override;
    void OnPoll(wxTimerEvent& event) override;

    float strobePhase() const { return phase; }
    float needlePosition() const { return needle; }
    // The needle's opacity and the name drawn on the needle meter by the last tick (empty: none).
    float needleOpacity() const { return opacity; }
    const wxString& drawnName() const { return nameOnNeedle; }
    const wxString& drawnStrobeName() const { return nameOnStrobe; }

private:
    // The table name of a note index, as the module gives it.
    wxString noteName(int note);
    void drawNeedle(qelBitmap& display, float cents, float jump, bool clear, int note);
    void drawStrobe(qelBitmap& display, float cents, float clarity, bool steady, int note);

    std::unique_ptr<qelFontBunch> fonts;
    std::unique_ptr<qelBitmap> needleBackground;
    std::unique_ptr<qelBitmap> strobeBackground;
    int previousNote = -1;
    float previousCents = 0.0f;
    float previousClarity = 0.0f;
    float steadyCents = 0.0f;
    float steadyClarity = 0.0f;
    float phase = 0.0f;
    float needle = 0.0f;
    float opacity = 0.0f;
    wxString nameOnNeedle;
    wxString nameOnStrobe;
};

// The six-string tuner: a strobe band, a cents read-out and a target note per string.
class utl_multi_tuner_gui : public qvPollingPanel {
public:
    static constexpr int kStrings = 6;
    // The module's note table runs from 0 to this index (the entry "-").
    static constexpr int kLastNote = 96;

    utl_multi_tuner_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                        const wxPoint& position);
    ~utl_multi_tuner_gui() override;

    bool OnCreatePanelAndControls() override;
    void OnPoll(wxTimerEvent& event) override;
    // Moves string k's target (1 to 6) one note up or down within the table.
    void stepTarget(int string, int step);

    float strobePhase(int string) const { return phases[string - 1]; }

private:
    std::unique_ptr<qelBitmap> backgrounds[kStrings];
    float phases[kStrings] = {};
};

// The mono and stereo level meters with their Learn button.
class qvLevelsPanel : public qvPollingPanel {
public:
    // Ticks of learning after a press: about five seconds.
    static constexpr int kLearnTicks = 50;

    qvLevelsPanel(const qvAmpPanelSpec& spec, qelGenericGUI* editor, Zed_miscCoreAccess* module,
                  Zed_miscNativeAccess* engine, const wxPoint& position);

    bool OnCreatePanelAndControls() override;
    void OnPoll(wxTimerEvent& event) override;
    int learnCountdown() const { return countdown; }
    // Learn pressed or released by the user.
    void learnClicked();
    // A level knob turned: learning ends and the button pops up.
    void stopLearning();

private:
    qelPushButton* learnButton() const;
    bool stereo() const;
    // Sets a level from a held peak; silence leaves it alone.
    void learnFrom(int peakId, int row, int levelId);

    int countdown = -1;
};

class utl_levels_gui : public qvLevelsPanel {
public:
    utl_levels_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                   const wxPoint& position);
};

class utl_stereo_levels_gui : public qvLevelsPanel {
public:
    utl_stereo_levels_gui(qelGenericGUI* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                          const wxPoint& position);
};

// Registers the four panel factories.
void qvRegisterUtilityPanels();
