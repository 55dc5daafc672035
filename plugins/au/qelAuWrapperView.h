// The Audio Unit view: finds the effect's engine through its custom property,
// builds the hooked or the floating editor window in the host's X11 window, lets
// the engine build its editor there and announces itself to the effect.
#pragma once

#include "platform/au/qelAuBase.h"

class Zed_miscNativeAccess;
class qelMacTLW;
class qelMacTlwHook;

class qelAuWrapperView : public AUViewBase {
public:
    explicit qelAuWrapperView(ComponentInstance instance);
    ~qelAuWrapperView() override;

    OSStatus CreateUI(float xOffset, float yOffset) override;
    // Runs one tick of the open editor window (its bounded event pump).
    OSStatus Idle() override;
    void announceAuView(bool on);
    // Closes the editor window; a second call does nothing.
    void unhookGUI();

    qelMacTLW* floatingWindow() const { return tlw; }
    qelMacTlwHook* hookedWindow() const { return hook; }

private:
    qelMacTLW* tlw = nullptr;
    qelMacTlwHook* hook = nullptr;
    Zed_miscNativeAccess* engine = nullptr;
};

extern "C" OSStatus qelAuWrapperViewEntry(ComponentParameters* params, ComponentInstance instance);
