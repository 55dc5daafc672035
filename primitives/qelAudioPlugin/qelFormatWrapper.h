// Base of the deliverables' wrappers (standalone, Audio Unit, VST): owns the
// engines in two tables (one per precision), forwards the engine interface to the
// current engine, sends preparation, rate and skip calls to every engine, answers
// the rest itself, and switches engines between two blocks with a fade.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"

#include <wx/string.h>

// Abstract, since the format callbacks below are pure: only a deliverable's wrapper that
// implements them can be created. It has the same interface as the engines it holds, so a caller
// written for an engine works on a wrapper too.
class qelFormatWrapper : public Zed_miscNativeAccess {
public:
    // Length of both tables, so a valid index runs from 0 to 127 in either precision.
    static constexpr int kEngineSlots = 128;
    using Engine32 = qelcGenericNative<float, 0>;
    using Engine64 = qelcGenericNative<double, 1>;

    qelFormatWrapper() = default;
    virtual ~qelFormatWrapper();
    // Copying is off because the tables hold owning raw pointers: two wrappers with the same
    // entries would each delete the same engines.
    qelFormatWrapper(const qelFormatWrapper&) = delete;
    qelFormatWrapper& operator=(const qelFormatWrapper&) = delete;

    // Kept apart from the constructor: while a base constructor runs, virtual calls do not reach
    // the derived class, so a step that needs the format callbacks can only run once the whole
    // object exists.
    void postCtor(int bank, int program) override;
    void getGUISize(int& width, int& height) override;
    qelEditorLink* getGUI() override;
    void unreferenceGUI() override;
    // The argument's type picks the overload: 1 goes to int, 1.0f to float, true to bool. A plain
    // double such as 1.0 is ambiguous between the three and does not compile.
    bool paramToCoreDefault(int id, float value) override;
    bool paramToCoreDefault(int id, int value) override;
    bool paramToCoreDefault(int id, bool value) override;
    // The result comes back through a non-const reference, so the variable's type must match
    // exactly; an int variable cannot receive the float form.
    bool paramFromCoreDefault(int id, float& value) override;
    bool paramFromCoreDefault(int id, int& value) override;
    bool paramFromCoreDefault(int id, bool& value) override;
    qelPanelHandle* getChainHeaderGUI() override;
    void setNullPreset() override;
    bool hasModuleTweakAbility() override;
    bool openModuleTweak(Zed_miscCoreAccess* module) override;
    qelControlCallback* getControlCallbacks() override;
    int indexOfModuleCore(Zed_miscCoreAccess* module) override;
    bool moveModule(int from, int to) override;
    void insertModuleLast(int stockIndex) override;
    void deleteModule(Zed_miscCoreAccess* module) override;
    void replaceModule(Zed_miscCoreAccess* module, int stockIndex) override;
    void insertModuleAfter(Zed_miscCoreAccess* module, int stockIndex) override;
    void insertModuleBefore(Zed_miscCoreAccess* module, int stockIndex) override;
    int getCurrentModuleNumber() override;
    bool prepareProcessing() override;
    bool unprepareProcessing() override;
    void setMaximumBlockSize(int frames) override;
    void enableLimiter(bool on) override;
    void setMidiAwareGlobally(bool on) override;
    bool isMidiAwareGlobally() override;
    void saveSnapshotOfModules() override;
    wxString getAboutCopyrights() override;
    wxString getAboutCredits() override;
    void doSkipProcessing(bool fast, bool fromZero) override;
    void dontSkipProcessing() override;
    const std::vector<MODULE_CORE_INFO>& getAvailableCores() override;
    const std::vector<wxString>& getAvailableCategories() override;
    int isSplitterModule(int position) override;
    int getCategoryFromId(const wxString& moduleName) override;
    // Returns a reference, so a lock must exist even with no current engine; fallbackLock fills
    // that gap. Take the reference once and use it for both locking and unlocking: asked again
    // after current has changed, the answer can be another lock.
    qelEngineLock& getCriticalSectionGUI() override;
    bool createNewMidiMap(int moduleIndex, int paramId, int midiStatus, int midiData) override;
    void dialogMidiMap(wxWindow* parent, int moduleIndex, int paramId) override;
    wxString getProductString() override;
    float getCurrentDacLevelDb() override;
    float getCurrentInputLevelDb() override;
    float getCurrentOutputLevelDb() override;
    float getCurrentLimiting() override;
    bool OnEnableBankSelectionGUI() override;
    wxString getHelpFile() override;
    void OnOpenAbout(wxWindow* parent) override;
    void applyAllOptions() override;
    bool selectBank(int bank) override;
    bool loadProgram(int program) override;
    int savePresetToBank(const wxString& name, int bank, const wxString& bankName, int program) override;
    int clearProgram(bool flag) override;
    int getCurrentlySelectedBank() override;
    int getCurrentlySelectedPreset() override;
    bool adoptProgram(int bank, int program, const wxString& name) override;
    int exportBank() override;
    int importBank() override;
    int exportProgram(const wxString& path) override;
    int importProgram(const wxString& path) override;
    void deleteBank(int bank) override;
    int newBank() override;
    wxString OnGetProgramFileSuffix() override;
    void resetNormalizeInput() override;
    void doNormalizeInput(bool on) override;
    void resetNormalizeOutput() override;
    void doNormalizeOutput(bool on) override;
    bool isLimiterEnabled() override;
    wxString getProgramName() override;
    void setProgramName(const wxString& name) override;
    // This and the option calls below share names with the free functions of qelOptions.h. Inside
    // a member function an unqualified call finds the member, so the free function has to be
    // called with a leading ::, or a forwarding member could end up calling itself.
    qelTextFile* openOptionsFile(bool forWriting) override;
    void closeOptionsFile(qelTextFile* file) override;
    void setPrefBool(qelTextFile* file, const wxString& key, bool value) override;
    void setPrefBool(const wxString& key, bool value) override;
    bool getPrefBool(qelTextFile* file, const wxString& key, bool defaultValue) override;
    bool getPrefBool(const wxString& key, bool defaultValue) override;
    void setPref(qelTextFile* file, const wxString& key, unsigned value) override;
    unsigned getPref(qelTextFile* file, const wxString& key, unsigned defaultValue) override;
    void setPref(qelTextFile* file, const wxString& key, const wxString& value) override;
    wxString getPref(qelTextFile* file, const wxString& key, const wxString& defaultValue) override;
    qelEditorLink* createGUI(wxWindow* parent) override;
    qelPanelHandle* getModuleGUI(int position, qelEditorLink* editor) override;
    int getCurrentUnitHeight() override;
    bool hasSubModules() override;
    const std::vector<AUTO_PARAMETER_MAP>& getAutoParamList() override;
    wxString getAutoParameterName(int entry) override;
    float getAutoParameterValue(int id) override;
    bool getAutoParamMidiMap(int entry, int& midiStatus, int& midiData) override;
    wxString getAutoParamSubModuleName(int entry) override;
    int getAutoParamSubModuleNumber(int entry) override;
    // One pointer for each channel, with separate input and output arrays. Being noexcept, an
    // exception that leaves it ends the process, and an override in a derived wrapper must be
    // noexcept as well.
    void processReplacing32bit(float** inputs, float** outputs, int frames) noexcept override;
    // One buffer is both input and output, with the samples of a frame side by side: with 2
    // channels, frame 3 of channel 1 is at index 3 * 2 + 1 = 7.
    void processReplacing32bit(float* interleaved, int frames, int channels) noexcept override;
    int OnGetMaximumChannels() override;
    wxString OnGetVendor() override;
    wxString OnGetEffectName() override;
    int getAutomatableParameters() override;
    float getExternalSampleRate() override;
    float getInternalSampleRate() override;
    void setExternalSampleRate(float rate) override;
    void setChannels(int channels) override;
    bool lockToSonar() override;
    bool lockToProgression() override;
    AUTO_PARAMETER_INFO* getAutomatableParameterInfo(int index) override;
    int automationToHost(int id, float value) override;
    int automationToHost(int id, bool value) override;
    int automationToHost(int id, int value) override;
    float getHostAutomationFloat_0_1_Now(int index) override;
    float getHostAutomationFloat_Now(int index) override;
    int setPluginAutomationFloat_0_1(int index, float value) override;
    int setPluginAutomationFloat(int index, float value) override;
    void beginEditGesture() override;
    void endEditGesture() override;
    int setPreset(const char* data, int size, bool flag) override;
    int getPreset(char** data, int* size) override;
    int setBank(const char* data, int size) override;
    int getBank(char** data, int* size) override;
    void startPresetTimer() override;
    bool testPresetTimerTooClose(int milliseconds) override;
    // A string literal or char pointer picks this overload and not the wxString one, because it
    // needs no user-defined conversion.
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    int getProgramsInBank() override;
    wxString getProgramNameIndexed(int index) override;
    int getCurrentProgram() override;
    void processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2) override;
    void OnStartStream() override;
    void OnStopStream() override;
    void SayCPU(float load) override;
    bool isRunningQualityMode() override;
    Zed_miscCoreAccess* findFirstModule(const char* name) override;
    Zed_miscCoreAccess* getModuleAt(int position) override;
    int findFirstFromStock(const char* name) override;
    void filterFrameMenu(wxMenuBar* menuBar) override;
    void processCustomMenuCommand(int command) override;
    qelPresetManager* getPresetManager() override;
    void scheduleFadeWholeChunk(bool fadeIn) override;
    void forcefullyRemoveModuleFromStock(const char* name) override;

    // Format callbacks, filled by each deliverable's wrapper.
    virtual void OnSendAutomationToHost(int index, float value, float minimum, float maximum) = 0;
    virtual void OnSendAutomationToHost(int index, int value, int minimum, int maximum) = 0;
    // Has no minimum and maximum, unlike the float and int forms, since a bool has just its two
    // values.
    virtual void OnSendAutomationToHost(int index, bool value) = 0;
    virtual wxString OnGetFormatType() = 0;
    // Begin and End bracket one edit of one parameter. Hosts that record automation by touch
    // expect each begin to be followed by its end with the same index.
    virtual void OnSendAutomationToHostBegin(int index) = 0;
    virtual void OnSendAutomationToHostEnd(int index) = 0;
    // A MIDI program change was loaded (never on the audio thread): the program
    // the engine now plays and its name. The default ignores it.
    virtual void OnMidiProgramLoaded(int /*program*/, const wxString& /*name*/) {}

    // Makes entry index of the 32-bit (precision 0) or 64-bit (1) table current;
    // any other precision or index leaves no current engine.
    void selectEngine(int index, int precision);
    // Completes a pending switch (called after each block).
    void endSwitchToChannel();
    // Asks for a switch to another engine at the next block.
    void scheduleSwitch(int index, int precision);

    // Table access for the engine factory. The wrapper owns what it holds.
    void setEngine32(int index, Engine32* engine);
    void setEngine64(int index, Engine64* engine);
    // The typed getters give the concrete engine of one table, where getCurrentEngine gives only
    // the common interface. The pointer is borrowed: the caller must not delete it.
    Engine32* getEngine32(int index) const;
    Engine64* getEngine64(int index) const;
    // A plain read without a lock, null when no engine is current. Do not keep the pointer across
    // a switch or destroyEngines, after which it may name an engine that is no longer current or
    // no longer exists.
    Zed_miscNativeAccess* getCurrentEngine() const noexcept { return current; }
    // Read it together with getPendingPrecision: the index alone does not say which table is
    // meant.
    int getPendingEntry() const noexcept { return pendingEntry; }
    int getPendingPrecision() const noexcept { return pendingPrecision; }
    // Destroys every engine of both tables; no current engine afterwards.
    void destroyEngines();

protected:
    // A template because Engine32 and Engine64 are different types: the callable has to cope with
    // both, as a generic lambda does, or work through the interface they share.
    template <typename F>
    void forEachEngine(F call);
    // Counterpart of endSwitchToChannel. It is protected, while scheduling and completing a switch
    // are open to outside callers.
    void prepareSwitchToChannel();

    // The initialiser sets every slot to null, so an unused slot can be told from a filled one.
    // With 8-byte pointers the two tables take 2 * 128 * 8 = 2048 bytes in each wrapper.
    Engine32* engines32[kEngineSlots] = {};
    Engine64* engines64[kEngineSlots] = {};
    // Borrowed from one of the two tables and never an owner: deleting through it as well as
    // through the table would free the engine twice. Null means that no engine is current.
    Zed_miscNativeAccess* current = nullptr;
    // -1 stands for no pending switch, since 0 is a valid index as well as a valid precision. The
    // two fields form one request: entry 5 with precision 1 means engines64[5].
    int pendingEntry = -1;
    int pendingPrecision = -1;

private:
    qelEngineLock fallbackLock;  // handed out while no engine is current
};

// Copies text as UTF-8 into a zero-terminated field of `size` bytes, cut on a
// character boundary (a host's name buffers).
void qelCopyUtf8Field(char* field, size_t size, const char* utf8);
