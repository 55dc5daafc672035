// The VST 2 editor object: answers the editor's rectangle, opens the engine's
// editor in the host's X11 window in the style that the host's identity, the
// options file and the overrides text choose, redraws parts of it and closes it.
#pragma once

#include "platform/vst2/qelVst2.h"

class Zed_miscNativeAccess;
class qelMacTLW;
class qelMacTlwHook;
class qelVSTWrapper;

// How the editor window is made at the next open.
struct qelVstWindowStyle {
    bool override = false;
    bool standard = true;
    bool stayOnTop = true;
    bool emulateMove = false;
    float xOffset = 0.0f;
    float yOffset = 0.0f;
};

class wxVstEditor : public AEffEditor {
public:
    wxVstEditor(qelVSTWrapper* wrapper, Zed_miscNativeAccess* engine);
    ~wxVstEditor() override = default;

    AudioEffect* getEffect() override;
    bool getRect(ERect** rect) override;
    // ptr is the host's X11 Window; false without a display.
    bool open(void* ptr) override;
    void close() override;
    // Runs one tick of the open editor window (its bounded event pump).
    void idle() override;
    virtual void setParameter(long, float) {}
    virtual void draw(ERect* rect);
    virtual void parameterChanged(long) {}
    void processEvents() {}

    // The style the host's identity, the options and the overrides give now.
    qelVstWindowStyle chooseStyle();
    qelMacTLW* floatingWindow() const { return tlw; }
    qelMacTlwHook* hookedWindow() const { return hook; }

private:
    Zed_miscNativeAccess* engine;
    AudioEffectX* hostQuery;
    qelVSTWrapper* wrapper;
    ERect rect{0, 0, 10, 10};
    qelMacTLW* tlw = nullptr;
    qelMacTlwHook* hook = nullptr;
};
