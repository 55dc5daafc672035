// The host side of the VST 2 interface for one hosted plug-in: loading, the host
// callback and its time information, processing with the MIDI queue, the plug-in's
// state, and the operations on its editor window.
#pragma once

#include "platform/loader/qelPluginLoader.h"
#include "platform/vst2/qelVst2.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class wxWindow;
class qelVSThost;

// One MIDI message waiting for the next block.
struct midi_content {
    unsigned char status;
    unsigned char data1;
    unsigned char data2;
};

// The open editor window of a hosted plug-in, made by the GUI library.
class qelVSTEditorWindow {
public:
    virtual ~qelVSTEditorWindow() = default;
    // GUI thread: lets go of the plug-in (effEditClose first) and destroys the window.
    virtual void closeEditor() = 0;
    // Any other thread: the window forgets its host at once; later, on the GUI thread,
    // it lets go of the plug-in, goes, and then runs after (which closes the plug-in).
    virtual void closeEditorLater(std::function<void()> after) = 0;
    // The plug-in asked for another client size.
    virtual bool resizeClient(int width, int height) = 0;
};

// Makes the editor window; the window stores itself in the host's editor slot.
using qelVSTEditorFactory = qelVSTEditorWindow* (*)(wxWindow* parent, qelVSThost* host);
void qelSetVSTEditorFactory(qelVSTEditorFactory factory);

// Shows the plug-in manager modally over parent (which may be null) and answers the
// path of the plug-in the user chose, empty when none. Installed by the GUI library.
using qelVSTManagerFactory = wxString (*)(wxWindow* parent, bool* autoScan);
void qelSetVSTManagerFactory(qelVSTManagerFactory factory);

// A text the plug-in writes for the opcode into a zeroed buffer, up to its first
// zero byte and never more than 255 bytes; empty for a null effect.
wxString qelVSTDispatchText(AEffect* effect, int32_t opcode, int32_t index = 0);

// The host callback every plug-in entry is given.
intptr_t HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

class qelVSThost {
public:
    // Texts from a plug-in are read from zeroed buffers of this many bytes.
    static constexpr size_t kTextBytes = 256;
    // A plug-in declaring more channels than this is not processed.
    static constexpr int32_t kMaxPluginChannels = 256;
    static constexpr int kMaxProgramNames = 128;

    qelVSThost();
    virtual ~qelVSThost();
    qelVSThost(const qelVSThost&) = delete;
    qelVSThost& operator=(const qelVSThost&) = delete;

    // Loading.
    bool loadPlugin(const wxString& path);
    void askName(const wxString& path);
    void unloadPlugin();
    // Opens the plug-in manager; with loadChosen the chosen plug-in is loaded. Answers
    // the chosen path (empty when none, or without a GUI).
    wxString managePlugins(wxWindow* parent, bool loadChosen);
    bool isPluginLoaded() const { return m_pEffect != nullptr; }
    int32_t getVSTIdOfLoadedPlugin() const { return m_pEffect ? m_pEffect->uniqueID : 0; }
    const wxString& getName() const { return m_sName; }
    AEffect* getEffect() const { return m_pEffect; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // A text the plug-in writes for the opcode, read from a zeroed buffer.
    wxString dispatchText(int32_t opcode, int32_t index = 0);

    // Query of one file for the scanner (runs the plug-in's code: call it in the scan helper).
    static bool queryFile(const wxString& path, int32_t& id, wxString& name, bool quick);
    static bool queryFileTry(const wxString& path, int32_t& id, wxString& name, bool quick);
    static bool queryFileCrashed(const wxString& path, int32_t& id, wxString& name);

    // Processing (audio thread, inside the engine's lock).
    int32_t processReplacing(float** buffers, int32_t sampleCount, int32_t channels, float sampleRate) noexcept;
    void suspend();
    void resume();
    void processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2);
    void processMidiEventQueue() noexcept;

    // State.
    bool setParams(const float* values, int count);
    std::unique_ptr<float[]> getParams(int& count);
    bool setChunk(const void* data, int size);
    std::unique_ptr<unsigned char[]> getChunk(int& size);
    bool loadPreset(int program);
    wxString getProgramNameIndexed(int index);

    // Editor window (GUI thread).
    bool openGUI(wxWindow* parent);
    bool closeGUI();
    bool toggleGUI(wxWindow* parent);
    bool hasGUI() const { return isPluginLoaded(); }
    bool isGUIOpen() const { return m_pEditor != nullptr; }
    // The window's slot; the editor window sets and clears it.
    qelVSTEditorWindow** editorSlot() { return &m_pEditor; }

    // The owner's auto-scan switch, handed on to the manager dialog.
    bool* m_pbAutoScan = nullptr;

    // Host-callback answers that need the host object.
    VstTimeInfo* fillTimeInfo();
    intptr_t onSizeWindow(int width, int height);

    // Samples processed since the load; the block size, channel count and rate last told.
    double samplePosition() const { return m_dSamplePos; }
    int32_t blockSize() const { return m_iBlockSize; }

private:
    void resetPerPluginState();
    bool configureChannels(int32_t sampleCount, int32_t channels);

    std::unique_ptr<qelPluginLoader> m_loader = std::make_unique<qelPluginLoader>();
    AEffect* m_pEffect = nullptr;
    std::mutex m_csMidi;
    bool m_bAcceptsMidi = false;
    std::vector<midi_content> m_midiQueue;
    bool m_bCanMono = false;
    bool m_bDuplicateMono = false;
    double m_dSamplePos = 0.0;
    int32_t m_iBlockSize = 0;
    int32_t m_iChannels = 0;
    float m_fSampleRate = 0.0f;
    wxString m_sName;
    qelVSTEditorWindow* m_pEditor = nullptr;
    bool m_bResumed = false;
    bool m_bProcessedBlock = false;
    VstTimeInfo m_timeInfo{};

    // The channel tables handed to the plug-in: the stream's channels first, then
    // scratch channels (zeroed for extra inputs, dropped for extra outputs).
    std::vector<float*> m_inputs;
    std::vector<float*> m_outputs;
    std::vector<std::vector<float>> m_scratch;
    bool m_bChannelsUsable = false;
};
