// The interface of one module as the engine, panels, tweak editors and
// measurement views see it. Implemented by qelcModuleCore.
#pragma once

#include "primitives/qelAudioPlugin/qelCoreSeams.h"

#include <wx/string.h>

// Tweak editors (GUI library); the core only passes pointers to them.
class TweakModuleGenfilter;
class TweakModuleCabinetBox;
class TweakModuleSpeakers;
class TweakModuleMiking;
class TweakModuleTubeV2;
class TweakModuleTonestack;

// Parameter id of every module's enable switch ("Enable or disable module").
constexpr int QEL_PARAM_ENABLE = 114;
// Parameter id of the debug toggle every module panel sends; no module takes it.
constexpr int QEL_PARAM_DEBUG = 260;

class Zed_miscCoreAccess {
public:
    virtual const char* getName() = 0;
    virtual int getCategory() = 0;
    // The module's splitter kind, not a yes or no: 0 ordinary, 1 splitter A,
    // 2 splitter B, 3 merge.
    virtual int isSplitterModule() = 0;
    virtual bool isEnabled() = 0;
    virtual void enable(bool on) = 0;

    // Parameter access; true when the module owns the id and took (or gave) the value.
    virtual bool paramToCore(int id, float value) = 0;
    virtual bool paramToCore(int id, int value) = 0;
    virtual bool paramToCore(int id, bool value) = 0;
    virtual bool paramToCore(int id, const wxString& value) = 0;
    virtual bool paramToCore(int id, const float* values, int count) = 0;
    virtual bool paramFromCore(int id, float& value) = 0;
    virtual bool paramFromCore(int id, int& value) = 0;
    virtual bool paramFromCore(int id, bool& value) = 0;
    virtual bool paramFromCore(int id, wxString& value) = 0;
    virtual bool paramFromCore(int id, float* values, int count) = 0;

    // Module block (versions 10 and 11). getPreset returns a buffer made with
    // new char[], freed by the caller with delete[].
    virtual int getPresetSize(int version) = 0;
    virtual char* getPreset(int version) = 0;
    virtual bool resetPreset() = 0;
    virtual bool setPreset(const char* data, int length, int version) = 0;

    virtual void prepare() = 0;
    virtual void unprepare() = 0;
    virtual bool isPrepared() = 0;
    virtual void unSetPanel() = 0;
    virtual int getCurrentProcessingChannels() = 0;
    virtual void setCurrentProcessingChannels(int channels) = 0;

    virtual bool setupTweakableList(qelTweakSink* dialog) = 0;
    virtual void setupTweakableItem(TweakModuleGenfilter* editor, int index) = 0;
    virtual void setupTweakableItem(TweakModuleCabinetBox* editor, int index) = 0;
    virtual void setupTweakableItem(TweakModuleSpeakers* editor, int index) = 0;
    virtual void setupTweakableItem(TweakModuleMiking* editor, int index) = 0;
    virtual void setupTweakableItem(TweakModuleTubeV2* editor, int index) = 0;
    virtual void setupTweakableItem(TweakModuleTonestack* editor, int index) = 0;

    virtual float getPowerSupplyLevel() = 0;
    // The rate the module runs at (four times the host rate in the 64-bit engine).
    virtual float getSampleRate() = 0;
    virtual void doSkipProcessing() = 0;
    virtual void dontSkipProcessing() = 0;
    virtual void enterGUISection() = 0;
    virtual void leaveGUISection() = 0;
    // Runs one block of plain arrays through the module (1 or 2 channels); the
    // caller holds the GUI section and has raised the skip counter.
    virtual void processSamples32bit(float** channels, int count, int channelCount) = 0;
    virtual void processSamples64bit(double** channels, int count, int channelCount) = 0;

    // The debug switch (false when built) and tweak-adjust coefficient (1 when built)
    // that a panel's debug controls bind to; what they do is the module's business.
    virtual bool* debugFlag() = 0;
    virtual float* tweakAdjustCoefficient() = 0;

    virtual wxString prefersDefaultCabinet() = 0;
    virtual bool doesAcceptDefaultCabinets() = 0;
    virtual void loadDefaultCabinet(const wxString& name) = 0;
    virtual void refreshGUI() = 0;

protected:
    ~Zed_miscCoreAccess() = default;
};
