/*
 * Puts one front before several engines, kept in two arrays of slots, one for each engine type.
 * Many calls go to the current engine and give a neutral answer when there is none; calls that set
 * up processing go to every filled slot; the rest answer fixed values without asking an engine. A
 * switch is only recorded by scheduleSwitch: the next audio block still runs on the old engine,
 * which is told to fade, and the block after it runs on the new one. The slots own their engines.
 */
#include "primitives/qelAudioPlugin/qelFormatWrapper.h"

#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "primitives/qelBase/qelLog.h"

#include <cstring>

namespace {
// The list getters return references, so the answer given without an engine must outlive the call.
// A function-local static does, where a temporary would dangle; being const, one empty list can
// serve all callers.
const std::vector<MODULE_CORE_INFO>& emptyStock()
{
    static const std::vector<MODULE_CORE_INFO> empty;
    return empty;
}
const std::vector<wxString>& emptyCategories()
{
    static const std::vector<wxString> empty;
    return empty;
}
const std::vector<AUTO_PARAMETER_MAP>& emptyParamList()
{
    static const std::vector<AUTO_PARAMETER_MAP> empty;
    return empty;
}
}  // namespace

qelFormatWrapper::~qelFormatWrapper() { destroyEngines(); }

// The current pointer is cleared first because it only borrows an engine from a slot. Each slot is
// nulled after its delete, so calling this early and again from the destructor deletes nothing
// twice. No audio or GUI call may be running in an engine at this time.
void qelFormatWrapper::destroyEngines()
{
    current = nullptr;
    for (auto& engine : engines32) {
        delete engine;
        engine = nullptr;
    }
    for (auto& engine : engines64) {
        delete engine;
        engine = nullptr;
    }
}

// Takes ownership, since destroyEngines deletes whatever the slots hold. An index outside
// 0..kEngineSlots-1 is ignored without a message, and the engine then stays the caller's to
// delete. Storing an engine does not make it current; selectEngine or a finished switch does that.
void qelFormatWrapper::setEngine32(int index, Engine32* engine)
{
    if (index >= 0 && index < kEngineSlots) engines32[index] = engine;
}

void qelFormatWrapper::setEngine64(int index, Engine64* engine)
{
    if (index >= 0 && index < kEngineSlots) engines64[index] = engine;
}

qelFormatWrapper::Engine32* qelFormatWrapper::getEngine32(int index) const
{
    return index >= 0 && index < kEngineSlots ? engines32[index] : nullptr;
}

qelFormatWrapper::Engine64* qelFormatWrapper::getEngine64(int index) const
{
    return index >= 0 && index < kEngineSlots ? engines64[index] : nullptr;
}

// Changes the engine at once, with no fade; while audio runs, scheduleSwitch is the way to do it
// between blocks. Precision 0 picks from engines32 and 1 from engines64.
void qelFormatWrapper::selectEngine(int index, int precision)
{
    QSCOPE("selectEngine");
    // Cleared before the checks, so a bad index, an unknown precision or an empty slot ends with
    // no current engine rather than with the previous one.
    current = nullptr;
    if (index < 0 || index >= kEngineSlots) return;
    if (precision == 0)
        current = engines32[index];
    else if (precision == 1)
        current = engines64[index];
}

// Only notes the request; the audio call carries it out. A second request before the next block
// replaces the first, and -1 in either argument means that nothing is pending, so it also cancels
// a waiting switch.
void qelFormatWrapper::scheduleSwitch(int index, int precision)
{
    pendingEntry = index;
    pendingPrecision = precision;
}

// Visits slot 0 of engines32, slot 0 of engines64, then slot 1 of each, and so on, skipping empty
// slots. The callers' lambdas take the common base by reference, so one lambda serves both engine
// types.
template <typename F>
void qelFormatWrapper::forEachEngine(F call)
{
    for (int i = 0; i < kEngineSlots; ++i) {
        if (engines32[i] != nullptr) call(*engines32[i]);
        if (engines64[i] != nullptr) call(*engines64[i]);
    }
}

// First half of a switch, run before the block is processed. It leaves current and the pending
// fields alone, because the old engine still has to produce this block and endSwitchToChannel
// still needs the request.
void qelFormatWrapper::prepareSwitchToChannel()
{
    if (pendingEntry == -1 || pendingPrecision == -1) return;
    QSCOPE("prepareSwitchToChannel");
    Zed_miscNativeAccess* target = nullptr;
    // The index is checked here because scheduleSwitch stores it unchecked. The casts give both
    // branches the same pointer type, which the conditional operator needs. An empty slot gives a
    // null target, and then just the outgoing engine is told.
    if (pendingEntry >= 0 && pendingEntry < kEngineSlots)
        target = pendingPrecision == 0 ? static_cast<Zed_miscNativeAccess*>(engines32[pendingEntry])
                                       : static_cast<Zed_miscNativeAccess*>(engines64[pendingEntry]);
    // The outgoing engine gets false and acts on it in the block about to run. The incoming one
    // gets true now but processes nothing until the next block, so its request has to wait in the
    // engine until then.
    if (current != nullptr) current->scheduleFadeWholeChunk(false);
    if (target != nullptr) target->scheduleFadeWholeChunk(true);
}

// Second half of a switch, run after the block, so the outgoing engine has already delivered its
// last samples when current changes.
void qelFormatWrapper::endSwitchToChannel()
{
    if (pendingEntry == -1 || pendingPrecision == -1) return;
    QSCOPE("endSwitchToChannel");
    selectEngine(pendingEntry, pendingPrecision);
    // Back to idle; if the request stayed, each following block would ask for the fades and select
    // the engine again.
    pendingEntry = -1;
    pendingPrecision = -1;
}

void qelFormatWrapper::postCtor(int, int)
{
}

// Without an engine both arguments keep what the caller put in them, so they need values before
// the call.
void qelFormatWrapper::getGUISize(int& width, int& height)
{
    if (current != nullptr) current->getGUISize(width, height);
}

qelEditorLink* qelFormatWrapper::getGUI()
{
    return current != nullptr ? current->getGUI() : nullptr;
}

void qelFormatWrapper::unreferenceGUI()
{
    if (current != nullptr) current->unreferenceGUI();
}

bool qelFormatWrapper::paramToCoreDefault(int id, float value)
{
    return current != nullptr ? current->paramToCoreDefault(id, value) : false;
}

bool qelFormatWrapper::paramToCoreDefault(int id, int value)
{
    return current != nullptr ? current->paramToCoreDefault(id, value) : false;
}

bool qelFormatWrapper::paramToCoreDefault(int id, bool value)
{
    return current != nullptr ? current->paramToCoreDefault(id, value) : false;
}

// In the three overloads false can mean that there is no engine, and value is then left as it was;
// read it only after true.
bool qelFormatWrapper::paramFromCoreDefault(int id, float& value)
{
    return current != nullptr ? current->paramFromCoreDefault(id, value) : false;
}

bool qelFormatWrapper::paramFromCoreDefault(int id, int& value)
{
    return current != nullptr ? current->paramFromCoreDefault(id, value) : false;
}

bool qelFormatWrapper::paramFromCoreDefault(int id, bool& value)
{
    return current != nullptr ? current->paramFromCoreDefault(id, value) : false;
}

qelPanelHandle* qelFormatWrapper::getChainHeaderGUI()
{
    return current != nullptr ? current->getChainHeaderGUI() : nullptr;
}

void qelFormatWrapper::setNullPreset()
{
    if (current != nullptr) current->setNullPreset();
}

bool qelFormatWrapper::hasModuleTweakAbility()
{
    return current != nullptr ? current->hasModuleTweakAbility() : false;
}

bool qelFormatWrapper::openModuleTweak(Zed_miscCoreAccess* module)
{
    return current != nullptr ? current->openModuleTweak(module) : false;
}

// Null even while an engine is current, so callers have to test the result before using it.
qelControlCallback* qelFormatWrapper::getControlCallbacks()
{
    return nullptr;
}

int qelFormatWrapper::indexOfModuleCore(Zed_miscCoreAccess* module)
{
    return current != nullptr ? current->indexOfModuleCore(module) : 0;
}

// Positions, and the module pointers passed to the calls below, belong to the chain of one engine.
// They are handed to whichever engine is current, so they must not be kept across a switch.
bool qelFormatWrapper::moveModule(int from, int to)
{
    return current != nullptr ? current->moveModule(from, to) : false;
}

void qelFormatWrapper::insertModuleLast(int stockIndex)
{
    if (current != nullptr) current->insertModuleLast(stockIndex);
}

void qelFormatWrapper::deleteModule(Zed_miscCoreAccess* module)
{
    if (current != nullptr) current->deleteModule(module);
}

void qelFormatWrapper::replaceModule(Zed_miscCoreAccess* module, int stockIndex)
{
    if (current != nullptr) current->replaceModule(module, stockIndex);
}

void qelFormatWrapper::insertModuleAfter(Zed_miscCoreAccess* module, int stockIndex)
{
    if (current != nullptr) current->insertModuleAfter(module, stockIndex);
}

void qelFormatWrapper::insertModuleBefore(Zed_miscCoreAccess* module, int stockIndex)
{
    if (current != nullptr) current->insertModuleBefore(module, stockIndex);
}

int qelFormatWrapper::getCurrentModuleNumber()
{
    return current != nullptr ? current->getCurrentModuleNumber() : 0;
}

// Stops asking at the first engine that answers false and returns that false; engines visited
// earlier stay prepared. If slot 0 of engines64 fails, slot 0 of engines32 has been prepared and
// slot 1 onwards has not been called. With no engines at all the answer is true.
bool qelFormatWrapper::prepareProcessing()
{
    bool result = true;
    forEachEngine([&](Zed_miscNativeAccess& e) {
        if (result) result = e.prepareProcessing();
    });
    return result;
}

// Goes to the idle engines too, so that one switched in later already knows the block size; the
// limiter, MIDI, channel and sample rate settings are spread in the same way for the same reason.
void qelFormatWrapper::setMaximumBlockSize(int frames)
{
    forEachEngine([&](Zed_miscNativeAccess& e) { e.setMaximumBlockSize(frames); });
}

bool qelFormatWrapper::unprepareProcessing()
{
    bool result = true;
    forEachEngine([&](Zed_miscNativeAccess& e) {
        if (result) result = e.unprepareProcessing();
    });
    return result;
}

void qelFormatWrapper::enableLimiter(bool on)
{
    forEachEngine([&](Zed_miscNativeAccess& e) { e.enableLimiter(on); });
}

void qelFormatWrapper::setMidiAwareGlobally(bool on)
{
    forEachEngine([&](Zed_miscNativeAccess& e) { e.setMidiAwareGlobally(on); });
}

bool qelFormatWrapper::isMidiAwareGlobally()
{
    return current != nullptr ? current->isMidiAwareGlobally() : false;
}

void qelFormatWrapper::saveSnapshotOfModules()
{
    if (current != nullptr) current->saveSnapshotOfModules();
}

wxString qelFormatWrapper::getAboutCopyrights()
{
    return current != nullptr ? current->getAboutCopyrights() : wxString();
}

wxString qelFormatWrapper::getAboutCredits()
{
    return current != nullptr ? current->getAboutCredits() : wxString();
}

void qelFormatWrapper::doSkipProcessing(bool fast, bool fromZero)
{
    forEachEngine([&](Zed_miscNativeAccess& e) { e.doSkipProcessing(fast, fromZero); });
}

void qelFormatWrapper::dontSkipProcessing()
{
    forEachEngine([&](Zed_miscNativeAccess& e) { e.dontSkipProcessing(); });
}

const std::vector<MODULE_CORE_INFO>& qelFormatWrapper::getAvailableCores()
{
    return current != nullptr ? current->getAvailableCores() : emptyStock();
}

const std::vector<wxString>& qelFormatWrapper::getAvailableCategories()
{
    return current != nullptr ? current->getAvailableCategories() : emptyCategories();
}

int qelFormatWrapper::isSplitterModule(int position)
{
    return current != nullptr ? current->isSplitterModule(position) : 0;
}

int qelFormatWrapper::getCategoryFromId(const wxString& moduleName)
{
    return current != nullptr ? current->getCategoryFromId(moduleName) : 0;
}

// A reference has to be returned even without an engine, hence the wrapper's own fallbackLock. The
// answer follows current, so take the reference once and unlock through it: asking again after a
// switch can give a different lock.
qelEngineLock& qelFormatWrapper::getCriticalSectionGUI()
{
    return current != nullptr ? current->getCriticalSectionGUI() : fallbackLock;
}

bool qelFormatWrapper::createNewMidiMap(int moduleIndex, int paramId, int midiStatus, int midiData)
{
    return current != nullptr ? current->createNewMidiMap(moduleIndex, paramId, midiStatus, midiData) : false;
}

void qelFormatWrapper::dialogMidiMap(wxWindow* parent, int moduleIndex, int paramId)
{
    if (current != nullptr) current->dialogMidiMap(parent, moduleIndex, paramId);
}

wxString qelFormatWrapper::getProductString()
{
    return current != nullptr ? current->getProductString() : wxString();
}

float qelFormatWrapper::getCurrentDacLevelDb()
{
    return current != nullptr ? current->getCurrentDacLevelDb() : 0.0f;
}

float qelFormatWrapper::getCurrentInputLevelDb()
{
    return current != nullptr ? current->getCurrentInputLevelDb() : 0.0f;
}

float qelFormatWrapper::getCurrentOutputLevelDb()
{
    return current != nullptr ? current->getCurrentOutputLevelDb() : 0.0f;
}

float qelFormatWrapper::getCurrentLimiting()
{
    return current != nullptr ? current->getCurrentLimiting() : 0.0f;
}

bool qelFormatWrapper::OnEnableBankSelectionGUI()
{
    return false;
}

wxString qelFormatWrapper::getHelpFile()
{
    return current != nullptr ? current->getHelpFile() : wxString();
}

void qelFormatWrapper::OnOpenAbout(wxWindow* parent)
{
    if (current != nullptr) current->OnOpenAbout(parent);
}

void qelFormatWrapper::applyAllOptions()
{
}

bool qelFormatWrapper::adoptProgram(int bank, int program, const wxString& name)
{
    return current != nullptr ? current->adoptProgram(bank, program, name) : false;
}

bool qelFormatWrapper::selectBank(int bank)
{
    return current != nullptr ? current->selectBank(bank) : false;
}

bool qelFormatWrapper::loadProgram(int program)
{
    return current != nullptr ? current->loadProgram(program) : false;
}

// The bank and program file calls from here to OnGetProgramFileSuffix reach no engine: they return
// constants and change nothing. Loading a program and selecting a bank, just above, do go to the
// current engine.
int qelFormatWrapper::savePresetToBank(const wxString&, int, const wxString&, int)
{
    return 0;
}

int qelFormatWrapper::clearProgram(bool)
{
    return 0;
}

int qelFormatWrapper::getCurrentlySelectedBank()
{
    return -1;
}

int qelFormatWrapper::getCurrentlySelectedPreset()
{
    return -1;
}

int qelFormatWrapper::exportBank()
{
    return 0;
}

int qelFormatWrapper::importBank()
{
    return 0;
}

int qelFormatWrapper::exportProgram(const wxString&)
{
    return 0;
}

int qelFormatWrapper::importProgram(const wxString&)
{
    return -1;
}

void qelFormatWrapper::deleteBank(int)
{
}

int qelFormatWrapper::newBank()
{
    return -1;
}

wxString qelFormatWrapper::OnGetProgramFileSuffix()
{
    return wxString();
}

void qelFormatWrapper::resetNormalizeInput()
{
}

void qelFormatWrapper::doNormalizeInput(bool)
{
}

void qelFormatWrapper::resetNormalizeOutput()
{
}

void qelFormatWrapper::doNormalizeOutput(bool)
{
}

bool qelFormatWrapper::isLimiterEnabled()
{
    return false;
}

wxString qelFormatWrapper::getProgramName()
{
    return current != nullptr ? current->getProgramName() : wxString();
}

void qelFormatWrapper::setProgramName(const wxString& name)
{
    if (current != nullptr) current->setProgramName(name);
}

// The wrapper keeps no options file. It hands out null, the setters below drop what they are
// given, and the getters return the same constant for every key, so a value that was set cannot be
// read back here.
qelTextFile* qelFormatWrapper::openOptionsFile(bool)
{
    return nullptr;
}

void qelFormatWrapper::closeOptionsFile(qelTextFile*)
{
}

void qelFormatWrapper::setPrefBool(qelTextFile*, const wxString&, bool)
{
}

void qelFormatWrapper::setPrefBool(const wxString&, bool)
{
}

bool qelFormatWrapper::getPrefBool(qelTextFile*, const wxString&, bool)
{
    return false;
}

bool qelFormatWrapper::getPrefBool(const wxString&, bool)
{
    return false;
}

void qelFormatWrapper::setPref(qelTextFile*, const wxString&, unsigned)
{
}

// 4294967295 is the largest 32-bit unsigned value; neither the key nor the last argument has any
// influence on it.
unsigned qelFormatWrapper::getPref(qelTextFile*, const wxString&, unsigned)
{
    return 4294967295u;
}

void qelFormatWrapper::setPref(qelTextFile*, const wxString&, const wxString&)
{
}

wxString qelFormatWrapper::getPref(qelTextFile*, const wxString&, const wxString&)
{
    return wxString();
}

// The editor is made by the engine that is current at this moment. getGUI and unreferenceGUI ask
// whichever engine is current when they are called, so after a switch they speak to another engine
// than the one that made it.
qelEditorLink* qelFormatWrapper::createGUI(wxWindow* parent)
{
    return current != nullptr ? current->createGUI(parent) : nullptr;
}

qelPanelHandle* qelFormatWrapper::getModuleGUI(int position, qelEditorLink* editor)
{
    return current != nullptr ? current->getModuleGUI(position, editor) : nullptr;
}

int qelFormatWrapper::getCurrentUnitHeight()
{
    return current != nullptr ? current->getCurrentUnitHeight() : 0;
}

bool qelFormatWrapper::hasSubModules()
{
    return false;
}

// This and the automation queries below answer as if there were no parameters: an empty list,
// empty names, value 0, no MIDI map and sub-module -1. getAutoParamMidiMap leaves its two output
// arguments untouched.
const std::vector<AUTO_PARAMETER_MAP>& qelFormatWrapper::getAutoParamList()
{
    return emptyParamList();
}

wxString qelFormatWrapper::getAutoParameterName(int)
{
    return wxString();
}

float qelFormatWrapper::getAutoParameterValue(int)
{
    return 0.0f;
}

bool qelFormatWrapper::getAutoParamMidiMap(int, int&, int&)
{
    return false;
}

wxString qelFormatWrapper::getAutoParamSubModuleName(int)
{
    return wxString();
}

int qelFormatWrapper::getAutoParamSubModuleNumber(int)
{
    return -1;
}

// Order matters: the fades are requested before the engine runs, and current changes only after
// it. With slot 0 current and slot 1 pending, this block comes from slot 0 and the next from slot
// 1. Without a current engine the outputs are not written, yet a pending switch is still
// completed, so the next block can be processed. An exception leaving the engine would end the
// process, because of noexcept.
void qelFormatWrapper::processReplacing32bit(float** inputs, float** outputs, int frames) noexcept  // audio thread
{
    prepareSwitchToChannel();
    if (current != nullptr) current->processReplacing32bit(inputs, outputs, frames);
    endSwitchToChannel();
}

// Needs the same bracket as the other form, since a host may use just one of the two and a pending
// switch would otherwise never finish.
void qelFormatWrapper::processReplacing32bit(float* interleaved, int frames, int channels) noexcept  // audio thread
{
    prepareSwitchToChannel();
    if (current != nullptr) current->processReplacing32bit(interleaved, frames, channels);
    endSwitchToChannel();
}

int qelFormatWrapper::OnGetMaximumChannels()
{
    return current != nullptr ? current->OnGetMaximumChannels() : 0;
}

wxString qelFormatWrapper::OnGetVendor()
{
    return current != nullptr ? current->OnGetVendor() : wxString();
}

wxString qelFormatWrapper::OnGetEffectName()
{
    return current != nullptr ? current->OnGetEffectName() : wxString();
}

int qelFormatWrapper::getAutomatableParameters()
{
    return current != nullptr ? current->getAutomatableParameters() : 0;
}

float qelFormatWrapper::getExternalSampleRate()
{
    return current != nullptr ? current->getExternalSampleRate() : 0.0f;
}

float qelFormatWrapper::getInternalSampleRate()
{
    return current != nullptr ? current->getInternalSampleRate() : 0.0f;
}

void qelFormatWrapper::setExternalSampleRate(float rate)
{
    forEachEngine([&](Zed_miscNativeAccess& e) { e.setExternalSampleRate(rate); });
}

void qelFormatWrapper::setChannels(int channels)
{
    forEachEngine([&](Zed_miscNativeAccess& e) { e.setChannels(channels); });
}

bool qelFormatWrapper::lockToSonar()
{
    return false;
}

bool qelFormatWrapper::lockToProgression()
{
    return false;
}

AUTO_PARAMETER_INFO* qelFormatWrapper::getAutomatableParameterInfo(int)
{
    return nullptr;
}

// The three overloads pass nothing on to a host and return 0 for any id and value.
int qelFormatWrapper::automationToHost(int, float)
{
    return 0;
}

int qelFormatWrapper::automationToHost(int, bool)
{
    return 0;
}

int qelFormatWrapper::automationToHost(int, int)
{
    return 0;
}

float qelFormatWrapper::getHostAutomationFloat_0_1_Now(int)
{
    return 0.0f;
}

float qelFormatWrapper::getHostAutomationFloat_Now(int)
{
    return 0.0f;
}

int qelFormatWrapper::setPluginAutomationFloat_0_1(int, float)
{
    return 0;
}

int qelFormatWrapper::setPluginAutomationFloat(int, float)
{
    return 0;
}

void qelFormatWrapper::beginEditGesture()
{
}

void qelFormatWrapper::endEditGesture()
{
}

int qelFormatWrapper::setPreset(const char*, int, bool)
{
    return 0;
}

// Returns 0 without setting the data pointer or the length, as getBank does, so the caller must
// not read or free either of them afterwards.
int qelFormatWrapper::getPreset(char**, int*)
{
    return 0;
}

int qelFormatWrapper::setBank(const char*, int)
{
    return 0;
}

int qelFormatWrapper::getBank(char**, int*)
{
    return 0;
}

void qelFormatWrapper::startPresetTimer()
{
}

bool qelFormatWrapper::testPresetTimerTooClose(int)
{
    return false;
}

void qelFormatWrapper::setProgramName(const char* name)
{
    if (current != nullptr) current->setProgramName(name);
}

// Without an engine nothing is written, not even a terminator; the caller's buffer must already
// hold a valid string.
void qelFormatWrapper::getProgramName(char* name)
{
    if (current != nullptr) current->getProgramName(name);
}

int qelFormatWrapper::getProgramsInBank()
{
    return current != nullptr ? current->getProgramsInBank() : 0;
}

wxString qelFormatWrapper::getProgramNameIndexed(int index)
{
    return current != nullptr ? current->getProgramNameIndexed(index) : wxString();
}

int qelFormatWrapper::getCurrentProgram()
{
    return current != nullptr ? current->getCurrentProgram() : 0;
}

// Goes to the current engine alone, unlike the settings that reach every slot. While a switch is
// pending, messages still reach the outgoing engine until its last block is done, and the incoming
// one does not get them afterwards.
void qelFormatWrapper::processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    if (current != nullptr) current->processMidiMessage(status, data1, data2);
}

void qelFormatWrapper::OnStartStream()
{
}

void qelFormatWrapper::OnStopStream()
{
}

void qelFormatWrapper::SayCPU(float)
{
}

bool qelFormatWrapper::isRunningQualityMode()
{
    return false;
}

Zed_miscCoreAccess* qelFormatWrapper::findFirstModule(const char*)
{
    return nullptr;
}

Zed_miscCoreAccess* qelFormatWrapper::getModuleAt(int)
{
    return nullptr;
}

int qelFormatWrapper::findFirstFromStock(const char*)
{
    return -1;
}

void qelFormatWrapper::filterFrameMenu(wxMenuBar*)
{
}

void qelFormatWrapper::processCustomMenuCommand(int)
{
}

qelPresetManager* qelFormatWrapper::getPresetManager()
{
    return nullptr;
}

// Does nothing on the wrapper itself; prepareSwitchToChannel puts its fade requests directly to
// the two engines involved.
void qelFormatWrapper::scheduleFadeWholeChunk(bool)
{
}

// Asks slot 0 of both arrays whatever engine is current, and leaves the other slots alone.
void qelFormatWrapper::forcefullyRemoveModuleFromStock(const char* name)
{
    if (engines32[0] != nullptr) engines32[0]->forcefullyRemoveModuleFromStock(name);
    if (engines64[0] != nullptr) engines64[0]->forcefullyRemoveModuleFromStock(name);
}

// Fills a fixed-size field with as much of the text as fits, always ending in a zero byte. A null
// field or a size of 0 does nothing, and null text leaves the field all zeros. The text must not
// lie inside the field, because the field is cleared before the text is measured.
void qelCopyUtf8Field(char* field, size_t size, const char* utf8)
{
    if (field == nullptr || size == 0) return;
    // Clearing the whole field supplies the terminator and also removes leftovers of a longer
    // earlier text behind it.
    std::memset(field, 0, size);
    if (utf8 == nullptr) return;
    size_t n = std::strlen(utf8);
    // One byte is kept for the terminator. With size 4 and the bytes 61 62 C3 A9, n drops from 4
    // to 3; byte 3 is A9, a continuation byte, so n becomes 2; byte 2 is C3, a lead byte, and the
    // loop stops. The field gets 61 62 and two zeros, not half a character.
    if (n > size - 1) {
        n = size - 1;
        // utf8[n] is the first byte left out: never leave a character's lead without its tail.
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, utf8, n);
}
