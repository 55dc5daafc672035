// The VST 2 effect: the deliverable's format wrapper. It owns the engine, passes
// audio blocks and MIDI events to it, offers its automatable parameters scaled to
// 0..1, exchanges the program state blob as its chunk and names itself; the
// editor object shows the engine's editor in the host's window.
#pragma once

#include "platform/vst2/qelVst2.h"
#include "plugins/vst/qelVstVendorCalls.h"
#include "primitives/qelAudioPlugin/qelFormatWrapper.h"

#include <wx/string.h>

#include <atomic>
#include <memory>
#include <vector>

class wxVstEditor;

// The unique id, the four characters "419h".
constexpr int32_t kQelVstUniqueId = 0x34313968;
// The product version, 1000 * major + 100 * minor + patch, as the build states it.
constexpr int32_t kQelVstVendorVersion = QUOVANE_VENDOR_VERSION;

class qelVSTWrapper : public AudioEffectX, public qelFormatWrapper {
public:
    explicit qelVSTWrapper(audioMasterCallback host);
    ~qelVSTWrapper() override;

    // Every opcode runs inside a host-call scope: nothing it finds waits for a person.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    void open() override;
    void close() override {}
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    using qelFormatWrapper::setProgramName;
    void getProgramName(char* name) override;
    void getParameterName(int32_t index, char* text) override;
    // The long name from the parameter table; a switch also says it is one.
    bool getParameterProperties(int32_t index, VstParameterProperties* properties) override;
    // The indices of the parameter record, and no others.
    bool canParameterBeAutomated(int32_t index) override { return index >= 0 && index < cEffect.numParams; }
    int32_t getVendorVersion() override { return kQelVstVendorVersion; }
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    // Whether the last setChunk was taken (its answer is 0 either way, as hosts expect).
    bool chunkTaken() const { return lastChunkTaken; }
    // Whether a chunk taken from now on holds off the host's next program change
    // (a state given again to a fresh helper holds off none).
    void setChunkHoldsOffPrograms(bool holds) { chunkHoldsOffPrograms = holds; }
    // Holds off the host's program changes as a chunk taken `ago` ms before
    // would (a state given again to a fresh helper, whose host set it then).
    void holdOffProgramsAsAfterChunk(double ago);
    int32_t getBlockSize() override { return 1024; }
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    int32_t processEvents(VstEvents* events) override;
    bool getEffectName(char* text) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    int32_t canDo(char* text) override;

    // Copies at most two channels from input to output; stops at the first null pointer.
    virtual void processReplacingNULL(float** inputs, float** outputs, int32_t frames) noexcept;
    void OnSendAutomationToHost(int index, float value, float minimum, float maximum) override;
    void OnSendAutomationToHost(int index, int value, int minimum, int maximum) override;
    void OnSendAutomationToHost(int index, bool value) override;
    wxString OnGetFormatType() override { return wxT("VST"); }
    void OnSendAutomationToHostBegin(int index) override;
    void OnSendAutomationToHostEnd(int index) override;
    void OnMidiProgramLoaded(int program, const wxString& name) override;

    // Any thread but audio: what the effect changed itself since the host last
    // knew (its program, a parameter moved by its editor, a MIDI program change
    // or controller, a bank change, an import) is told to the host, each moved
    // parameter with audioMasterAutomate and the position getParameter now
    // answers, then audioMasterUpdateDisplay once. The host's own writes,
    // programs and chunks are what it knows: they are not told back. Done at
    // the end of every dispatcher call off the audio thread (the host's thread
    // makes that call: hosts take these callbacks there).
    void tellHostOfOwnChanges();
    // Called (on the engine's program worker) once a MIDI program change has
    // loaded; none by default. The helper process tells its host side then.
    void setOwnChangeListener(void (*listener)(qelVSTWrapper& wrapper)) { ownChangeListener.store(listener); }

    // "<host product> <host vendor>", each asked once ("Unknown host", "Unknown vendor").
    wxString getHostAndVendor();
    wxString getGUIoverrides() const { return guiOverrides; }
    int32_t getGuiOffsetX() const { return guiOffsetX; }
    int32_t getGuiOffsetY() const { return guiOffsetY; }
    wxVstEditor* getVstEditor() const { return vstEditor; }
    bool isBypassed() const { return bypass; }
    // Audio thread, after a block: a block of zeros now would come out as
    // silence and leave the effect as it stands (passed through, or the
    // engine's silent branch with nothing moving).
    bool settledInSilence() const noexcept
    {
        return bypass || (current != nullptr && pendingEntry == -1 && current->settledInSilence());
    }
    // Any thread: changes with what another thread starts that the blocks carry on.
    unsigned long stirEdition() const noexcept
    {
        return current != nullptr ? current->stirEdition() * 4u + (bypass ? 1u : 0u) + (pendingEntry != -1 ? 2u : 0u) : 0u;
    }

private:
    void setGuiOffsetX(int32_t x);
    void setGuiOffsetY(int32_t y);
    void sendToHost(int index, float normalised);
    // Every position and the program as the host knows them from now on.
    void knowAsHostDoes();

    wxVstEditor* vstEditor = nullptr;
    char* chunk = nullptr;  // the last getChunk's blob, from the engine's getPreset
    bool lastChunkTaken = false;
    bool chunkHoldsOffPrograms = true;
    int64_t programsHeldUntilMs = 0;  // steady clock
    bool bypass = false;
    wxString hostProduct;
    wxString hostVendor;
    wxString guiOverrides;
    int32_t guiOffsetX = 0;
    int32_t guiOffsetY = 0;

    // What the host knows of the effect: each parameter's position and the
    // program, as the last pass of tellHostOfOwnChanges saw or told them.
    std::vector<float> hostPositions;
    int32_t hostProgram = -1;
    unsigned long hostEdition = 0;  // the engine's edition at that pass
    bool hostKnows = false;
    // Set by the host's own writes (any thread): that position is the host's.
    std::unique_ptr<std::atomic<bool>[]> hostWrote;
    // The host's own program or chunk: every position is what it knows.
    std::atomic<bool> hostSetState{false};
    std::atomic<bool> telling{false};  // a pass is under way (another thread's, or a call from inside it)
    std::atomic<void (*)(qelVSTWrapper&)> ownChangeListener{nullptr};
};

extern "C" AEffect* VSTPluginMain(audioMasterCallback host);
// Asks the host its VST version; false (no effect is made) on 0.
bool validateVSThost(audioMasterCallback host);
