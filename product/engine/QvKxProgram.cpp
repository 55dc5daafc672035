// Program state blob, host program interface, program loading, export and import,
// and the engine's bank operations.
#include "product/engine/QvKxNative.h"

#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelMessage/qelMessage.h"

#include <wx/filename.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace {
// Both engine types and all their instances share this one chooser. It is null until one is
// installed, and choose() then answers with an empty path, which its callers treat as a cancelled
// dialog.
std::atomic<qelFileChooser> g_fileChooser{nullptr};
constexpr int kBlobVersion = QEL_PRESET_VERSION;
// The count includes the terminating zero, so getProgramName() writes at most 23 bytes of text.
constexpr int kProgramNameBytes = 24;  // VST 2 program-name buffers
// This is 1073741824 bytes. importProgramFromPath() tests a file's size against it before reading
// the file into memory.
constexpr long long kMaxProgramFileBytes = 1LL << 30;

// Copies the word out because data need not be aligned for a 32-bit read. The caller must have
// checked that four bytes lie at offset.
int32_t wordAt(const char* data, size_t offset)
{
    int32le w;
    std::memcpy(&w, data + offset, sizeof w);
    return w;
}

// Counts from the system clock's epoch, so a real reading is far from 0, and presetTimerStart can
// use 0 for "not started".
int64_t nowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The pointer is read once into a local, so the null test and the call use the same chooser even
// if another thread installs a new one between them.
wxString choose(bool forSaving, const wxString& title, const wxString& suffix)
{
    const qelFileChooser chooser = g_fileChooser.load();
    return chooser != nullptr ? chooser(forSaving, title, suffix) : wxString();
}

// Replaces an extension that is already there and adds one where there is none: "lead.txt" with
// "bank" becomes "lead.bank". The extension is passed without its dot.
wxString withExtension(const wxString& path, const wxString& extension)
{
    wxFileName name(path);
    name.SetExt(extension);
    return name.GetFullPath();
}

std::string bytesOf(const wxString& path)
{
    return qelFileNameBytes(path);
}
}  // namespace

void qelSetFileChooser(qelFileChooser chooser)
{
    g_fileChooser.store(chooser);
}

// Walks the header, the parameter map and then the module sections up to the exact end of the
// blob. Sections record offsets into data, not copies, so data must outlive the use of layout.
// After false, layout may be half filled and must not be used. The format tag is not looked at
// here; OnSetPreset() checks it first.
bool qelParseProgramBlob(const char* data, int length, qelProgramBlobLayout& layout)
{
    if (data == nullptr || length < static_cast<int>(sizeof(PRESET_BLOB_HEADER))) return false;
    PRESET_BLOB_HEADER header;
    std::memcpy(&header, data, sizeof header);
    const int version = header.version;
    if (version != QEL_PRESET_VERSION && version != QEL_PRESET_VERSION_11) return false;
    const size_t size = static_cast<size_t>(length);
    size_t at = sizeof header;
    const int32_t count = header.mapCount;
    const size_t entries = count < 1 ? 0 : static_cast<size_t>(count);
    // Dividing the bytes left, instead of multiplying the count, cannot overflow. If an entry took
    // 16 bytes and 100 were left, 6 entries would pass and 7 would be refused. This also bounds
    // the reserve() below.
    if (entries > (size - at) / sizeof(PRESET_MAP_ENTRY)) return false;
    layout = qelProgramBlobLayout();
    layout.version = version;
    layout.inputLevelDb = header.inputLevelDb;
    layout.outputLevelDb = header.outputLevelDb;
    layout.map.reserve(entries);
    for (size_t i = 0; i < entries; ++i, at += sizeof(PRESET_MAP_ENTRY)) {
        PRESET_MAP_ENTRY e;
        std::memcpy(&e, data + at, sizeof e);
        layout.map.push_back(AUTO_PARAMETER_MAP{e.moduleIndex, e.paramId, e.midiStatus, e.midiData});
    }
    while (at < size) {
        // Leftover bytes too few for a section header make the whole blob unreadable; a blob has
        // to end on a section boundary.
        if (size - at < sizeof(PRESET_MODULE_HEADER)) return false;
        PRESET_MODULE_HEADER section;
        std::memcpy(&section, data + at, sizeof section);
        // The name must end inside its field, because the std::string made from it below reads up
        // to the first zero.
        const void* end = std::memchr(section.name, 0, sizeof section.name);
        if (end == nullptr) return false;
        const int32_t raw = section.rawSize;
        const int32_t stored = section.storedSize;
        at += sizeof section;
        // The negative test comes first, since the cast would turn a negative size into a huge
        // one. The raw and stored sizes must agree because the bytes are handed to the module just
        // as they lie. A size of 0 is valid and gives an empty section.
        if (stored < 0 || raw != stored || static_cast<size_t>(stored) > size - at) return false;
        layout.sections.push_back(qelProgramBlobLayout::Section{std::string(section.name), static_cast<int>(at), stored});
        at += static_cast<size_t>(stored);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Program state blob.

template <typename T, int Q>
int QvKxNative<T, Q>::OnGetPreset(char** data, int* length, bool skipProcessing)
{
    QSCOPE("OnGetPreset");
    // Cleared first, so a failing call leaves null and 0 and not the caller's old values. Either
    // pointer may be null.
    if (data != nullptr) *data = nullptr;
    if (length != nullptr) *length = 0;
    // Each return below has to undo this with dontSkipProcessing() when skipProcessing is set; a
    // new early return needs the same.
    if (skipProcessing) this->doSkipProcessing(false, false);
    struct Block {
        std::string name;
        std::unique_ptr<char[]> bytes;
        int size;
    };
    std::vector<Block> blocks;
    std::vector<AUTO_PARAMETER_MAP> map;
    float inputDb = 0.0f, outputDb = 0.0f;
    bool mono = false;
    // Module by module in short holds of the lock: the blob is the state of the first.
    this->copyChainSettings(
        [&](typename Base::ModuleVector& chain) {
            // The map is checked and completed before it is copied, so the blob's map fits the
            // chain it is stored with.
            this->verifyParamMap(this->paramMap, chain);
            addChainHeaderEntries();
            map = this->paramMap;
            inputDb = static_cast<float>(this->getChainHeaderLevelDb(true));
            outputDb = static_cast<float>(this->getChainHeaderLevelDb(false));
            mono = this->isChainMono();
            // Starting from an empty list means that running this callback again would rebuild the
            // list and not append to it.
            blocks.clear();
            blocks.reserve(chain.size());
        },
        [&](Module* module, size_t) {
            const int size = module->getPresetSize(kBlobVersion);
            blocks.push_back(Block{module->getName(), std::unique_ptr<char[]>(module->getPreset(kBlobVersion)),
                                   size < 0 ? 0 : size});
        });
    // This sum must match what is written below, piece for piece: header, map entries, then a
    // section header and its bytes for each module. It is kept in size_t and tested against
    // INT_MAX because the length is reported as an int.
    size_t total = sizeof(PRESET_BLOB_HEADER) + map.size() * sizeof(PRESET_MAP_ENTRY);
    for (const Block& block : blocks) total += sizeof(PRESET_MODULE_HEADER) + static_cast<size_t>(block.size);
    if (total > static_cast<size_t>(INT_MAX)) {
        QELC_LOG(QLS_BUG, "Preset would be %zu bytes; not written", total);
        if (skipProcessing) this->dontSkipProcessing();
        return false;
    }
    // The parentheses zero the array, so a module that reports a size but returns no bytes leaves
    // zeros in its section and not stray memory. The caller receives the array and frees it with
    // delete[].
    char* blob = new char[total]();
    PRESET_BLOB_HEADER header;
    std::memset(static_cast<void*>(&header), 0, sizeof header);
    std::memcpy(header.tag, getEditionFileformatTag(), 4);
    header.version = kBlobVersion;
    header.reserved1 = 1;
    header.inputLevelDb = inputDb;
    header.outputLevelDb = outputDb;
    header.mono = mono ? boolxe::kTrue : 0;
    header.reserved3 = 1;
    header.mapCount = static_cast<int32_t>(map.size());
    std::memcpy(blob, &header, sizeof header);
    size_t at = sizeof header;
    for (const AUTO_PARAMETER_MAP& entry : map) {
        PRESET_MAP_ENTRY e;
        e.moduleIndex = entry.moduleIndex;
        e.paramId = entry.paramId;
        e.midiStatus = entry.midiStatus;
        e.midiData = entry.midiData;
        std::memcpy(blob + at, &e, sizeof e);
        at += sizeof e;
    }
    for (const Block& block : blocks) {
        PRESET_MODULE_HEADER section;
        std::memset(static_cast<void*>(&section), 0, sizeof section);
        // The section was zeroed and one byte is held back, so the name always ends in a zero,
        // which qelParseProgramBlob() requires. A longer name is cut.
        std::strncpy(section.name, block.name.c_str(), sizeof section.name - 1);
        section.rawSize = block.size;
        section.storedSize = block.size;
        std::memcpy(blob + at, &section, sizeof section);
        at += sizeof section;
        if (block.size > 0 && block.bytes) std::memcpy(blob + at, block.bytes.get(), static_cast<size_t>(block.size));
        at += static_cast<size_t>(block.size);
    }
    QELC_LOG(QLS_VERBOSE, "Total preset size generated was %d bytes", static_cast<int>(total));
    if (skipProcessing) this->dontSkipProcessing();
    // With data null the call only measures: the blob is built, its length is reported and the
    // array is freed here.
    if (data != nullptr)
        *data = blob;
    else
        delete[] blob;
    if (length != nullptr) *length = static_cast<int>(total);
    return true;
}

template <typename T, int Q>
int QvKxNative<T, Q>::OnSetPreset(const char* data, int length, bool)
{
    // Null data asks for an empty chain. Otherwise the blob is parsed, a new chain is built beside
    // the playing one, the two are swapped under the lock, and the old one is disposed of
    // afterwards. False is returned only for an unreadable blob, before anything has changed.
    QSCOPE("OnSetPreset");
    qelProgramBlobLayout layout;
    if (data != nullptr) {
        // Checked whole before anything changes: a blob that cannot be read leaves the chain as it is.
        if (length < 4 || !isAcceptableEditionFileformatTag(data) || !qelParseProgramBlob(data, length, layout)) {
            QELC_LOG(QLS_WARNING, "This is not a preset we can read! Is it a bank?");
            return false;
        }
    }
    std::vector<std::string> messages;  // shown once the lock is released
    // Comes after the checks, so the early return above needs no matching dontSkipProcessing();
    // the one near the end pairs with this call.
    this->doSkipProcessing(true, false);
    // The new chain is built, loaded and prepared before the lock is taken and
    // swapped in under it, so the audio never waits for a module's preparation.
    typename Base::ModuleVector fresh;
    typename Base::ParamMap map;
    bool unknownSection = false;
    if (data != nullptr) {
        map = layout.map;
        // Counts the modules created, from 1, and does not advance for an unknown section. With
        // sections A, unknown, B, a message about B says module 2, its place in the new chain.
        int k = 1;
        for (const qelProgramBlobLayout::Section& section : layout.sections) {
            Module* module = this->createNewModule(section.name.c_str());
            if (module == nullptr) {
                // Map entries name modules by position, and leaving out a section shifts those
                // after it: of A, unknown, B, the last moves from position 2 to 1. The stored map
                // is therefore given up and rebuilt below.
                unknownSection = true;
                continue;
            }
            // A size the module refuses costs only that module its settings: it stays in the chain
            // with defaults, so later modules keep their positions.
            if (module->acceptsPresetWithSize(section.size, layout.version)) {
                module->setPreset(data + section.blockOffset, section.size, layout.version);
            } else {
                QELC_LOG(QLS_BUG, "Preset may be newer than program. Module %d expected %d bytes. Got %d bytes", k,
                         module->getPresetSize(layout.version), section.size);
                messages.push_back("Preset information may belong to a newer version of this program.\nThe "
                                   "settings for module number " +
                                   std::to_string(k) + " have been reset to default values.");
                module->resetPreset();
            }
            // Must run before push_back(): fresh.size() is still this module's own index here, and
            // fresh holds just the modules ahead of it.
            if (module->doesAcceptDefaultCabinets())
                module->setCabinetPreferredBefore(Base::cabinetPreferredBefore(fresh, fresh.size()));
            module->prepareDetached(false);
            fresh.push_back(module);
            ++k;
        }
        this->settleTogether(fresh);
        if (unknownSection) {
            // Rebuilt from the new chain, which no block can reach yet.
            this->clearParamMap(map, fresh, -1);
            this->enumerateParamMap(map, fresh, -1);
            this->verifyParamMap(map, fresh);
        }
    }
    typename Base::ModuleVector removed;
    {
        std::lock_guard<qelEngineLock> guard(this->lock);
        qelEditorLink* editor = this->getGUI();
        if (editor != nullptr) editor->freezeGUI();
        // Writes still queued for the old chain are replaced by the new settings.
        OnDropQueuedWrites();
        this->deleteCurrentModules(this->paramMap, this->modules, &removed);
        if (data == nullptr) {
            // The second argument picks the level: true is the input, false the output. An empty
            // chain gets 0 dB for both.
            this->setChainHeaderLevelDb(0, false, true);
            this->setChainHeaderLevelDb(0, true, true);
            this->prepareProcessing();
            addChainHeaderEntries();
        } else {
            this->setChainHeaderLevelDb(static_cast<T>(layout.inputLevelDb), true, true);
            this->setChainHeaderLevelDb(static_cast<T>(layout.outputLevelDb), false, true);
            this->setChainMono(false);
            this->modules.swap(fresh);
            this->paramMap.swap(map);
            // A map stored by OnGetPreset() already had these entries added when it was saved; the
            // rebuilt one gets them here.
            if (unknownSection) addChainHeaderEntries();
            // Entries naming no position of the new chain would act on nothing.
            const int chainLength = static_cast<int>(this->modules.size());
            // For a chain of three modules, indexes -1 to 2 stay while -2 and 3 go. The -1 is kept
            // although it is no position in the chain.
            auto stale = [chainLength](const AUTO_PARAMETER_MAP& e) {
                return e.moduleIndex < -1 || e.moduleIndex >= chainLength;
            };
            this->paramMap.erase(std::remove_if(this->paramMap.begin(), this->paramMap.end(), stale),
                                 this->paramMap.end());
        }
        if (editor != nullptr) editor->postRefreshModules();
    }
    // The old chain (and the old map) go after the lock is released.
    this->disposeModules(removed);
    this->dontSkipProcessing();
    // Shown only after processing has resumed, so a box waiting for the user holds up neither the
    // audio nor the lock.
    for (const std::string& text : messages) qelMessage(QEL_MB_OK, "%s", text.c_str());
    return true;
}

// ---------------------------------------------------------------------------
// Host program interface.

template <typename T, int Q>
int QvKxNative<T, Q>::setPreset(const char* data, int size, bool fromBank)
{
    const int result = Base::setPreset(data, size, fromBank);
    if (result && !fromBank) {
        QELC_LOG(QLS_STATUS, "The loaded program did not originate from our internal bank. Resetting "
                             "m_programBank.iCurrentProgram");
        // The chain no longer matches a program of the bank, so none is current and the export
        // functions will not take the old number for it. loadProgram() passes fromBank as true and
        // sets the number itself.
        programBank[1] = -1;
    }
    return result;
}

template <typename T, int Q>
int QvKxNative<T, Q>::getBank(char** data, int* size)
{
    // The lock keeps the current bank from being switched while it is read. The caller owns the
    // returned array and frees it with delete[]; an empty bank gives null and size 0.
    std::lock_guard<qelEngineLock> guard(this->lock);
    qelSafeStorage<char> storage;
    presetManager->getBankContent(programBank[0], &storage);
    const int count = storage.getCount();
    if (data != nullptr) {
        *data = count > 0 ? new char[static_cast<size_t>(count)] : nullptr;
        if (count > 0) std::memcpy(*data, storage.getData(), static_cast<size_t>(count));
    }
    if (size != nullptr) *size = count;
    return true;
}

template <typename T, int Q>
int QvKxNative<T, Q>::setBank(const char* data, int size)
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    // The size is tested before wordAt() reads the version, so that read stays inside the image.
    if (data == nullptr || size < static_cast<int>(sizeof(BANK_FILE_HEADER))) {
        QELC_LOG(QLS_ERROR, "setBank data is less than header of bank");
        return false;
    }
    const int32_t version = wordAt(data, 0);
    if (version != QEL_BANK_VERSION) {
        QELC_LOG(QLS_ERROR, "setBank data version (%d) is not current version (%d)", version, QEL_BANK_VERSION);
        return false;
    }
    // A bank image from a host changes no bank.
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::startPresetTimer()
{
    presetTimerStart = nowMilliseconds();
}

template <typename T, int Q>
bool QvKxNative<T, Q>::testPresetTimerTooClose(int milliseconds)
{
    const int64_t now = nowMilliseconds();
    // A timer that was never started is never too close. Started at 10000 with a limit of 500, a
    // call at 10499 is too close and one at 10500 is not.
    if (presetTimerStart != 0 && now < presetTimerStart + milliseconds) {
        QELC_LOG(QLS_WARNING, "testPresetTimerTooClose too close (%d ms.). Did we just reset the timer?",
                 static_cast<int>(presetTimerStart - now));
        return true;
    }
    if (presetTimerStart != 0)
        QELC_LOG(QLS_STATUS, "testPresetTimerTooClose says (%d ms.)", static_cast<int>(presetTimerStart - now));
    return false;
}

template <typename T, int Q>
void QvKxNative<T, Q>::setProgramName(const char* name)
{
    setProgramName(name != nullptr ? wxString::FromUTF8(name) : wxString());
}

template <typename T, int Q>
void QvKxNative<T, Q>::getProgramName(char* name)
{
    if (name == nullptr) return;
    const std::string text(getProgramName().utf8_str());
    // Cuts long text without splitting a UTF-8 character. If a two-byte character fills bytes 22
    // and 23, n starts at 23, finds a continuation byte there and steps back to 22, so the whole
    // character is dropped and the zero goes to byte 22.
    size_t n = std::min(text.size(), static_cast<size_t>(kProgramNameBytes - 1));
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(name, text.data(), n);
    name[n] = '\0';
}

template <typename T, int Q>
int QvKxNative<T, Q>::getProgramsInBank()
{
    return presetManager->getPresetsInBank(programBank[0]);
}

template <typename T, int Q>
wxString QvKxNative<T, Q>::getProgramNameIndexed(int id)
{
    return presetManager->getPresetName(programBank[0], id);
}

template <typename T, int Q>
int QvKxNative<T, Q>::getCurrentProgram()
{
    // The value is -1 when no program is current, as after loading from outside the bank, clearing
    // the program or selecting another bank.
    QELC_LOG(QLS_STATUS, "Returning getCurrentProgram = %d", programBank[1].load());
    return programBank[1];
}

// ---------------------------------------------------------------------------
// Programs.

template <typename T, int Q>
bool QvKxNative<T, Q>::loadProgram(int id)
{
    // Lets one thread at a time load a program. It is taken before the engine lock, which is not
    // held here because setPreset() prepares the new chain without it. Code that needs both must
    // keep this order.
    std::lock_guard<std::recursive_mutex> serial(programLoad);
    QELC_LOG(QLS_STATUS, "Setting program through id = %d", id);
    if (id == -1) {
        QELC_LOG(QLS_WARNING, "loadProgram canceled; iPresetID == -1");
        return true;
    }
    qelSafeStorage<char> storage;
    BANK_FILE_PROGRAM_HEADER header;
    std::memset(static_cast<void*>(&header), 0, sizeof header);
    // Marks the header as "nothing found"; only a matching id written by getPresetContent() passes
    // the test below. This relies on the early return for -1, which would otherwise match the
    // marker.
    header.programId = -1;
    presetManager->getPresetContent(programBank[0], id, &storage, &header);
    // A number the bank holds no program for (a host offers 128, MIDI reaches 127)
    // changes nothing: the chain and the program it plays stay, so what sounds and
    // what the host is told agree. A listed program without data is damaged: an
    // empty chain saved on purpose is a whole blob, never zero bytes.
    const bool found = header.programId == id;
    if (!found) {
        QELC_LOG(QLS_WARNING, "loadProgram: bank %d has no program %d; program %d stays", programBank[0].load(), id,
                 programBank[1].load());
        return false;
    }
    const bool loaded = storage.getCount() > 0 && this->setPreset(storage.getData(), storage.getCount(), true);
    // Changed only on success, so after a damaged program the name set below is still that of the
    // program that stays current.
    if (loaded) programBank[1] = id;
    if (!loaded)
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "Program %d of this bank is damaged and was not loaded.", id);
    setProgramName(presetManager->getPresetName(programBank[0], programBank[1]));
    OnLoadProgram();
    float percent = 0.0f;
    estimateChainLoad(percent);
    return true;
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnLoadProgram()
{
    // The map, the chain and the editor pointer are shared with OnSetPreset(), so they are used
    // under the lock.
    std::lock_guard<qelEngineLock> guard(this->lock);
    this->verifyParamMap(this->paramMap, this->modules);
    addChainHeaderEntries();
    if (this->editor != nullptr) this->editor->postRefreshHeaderLists();
}

template <typename T, int Q>
void QvKxNative<T, Q>::OnLoadBank()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    if (this->editor != nullptr) this->editor->postRefreshHeaderLists();
}

template <typename T, int Q>
int QvKxNative<T, Q>::clearProgram(bool chainOnly)
{
    // Faded out before the lock is taken (the fade needs the audio to run).
    this->doSkipProcessing(true, false);
    // Resumes processing on each way out. It is declared before the lock guard and so destroyed
    // after it: the lock is free again before the audio resumes.
    struct Resume {
        QvKxNative* engine;
        ~Resume() { engine->dontSkipProcessing(); }
    } resume{this};
    std::lock_guard<qelEngineLock> guard(this->lock);
    if (!chainOnly) {
        // Without a stored program there is nothing to delete from the bank, but the chain is
        // still emptied. OnSetPreset() takes the engine lock again on this thread, so that lock
        // has to be re-entrant.
        if (programBank[1] == -1 || programBank[0] == -1) {
            OnSetPreset(nullptr, 0, true);
            return false;
        }
        // Null data with length 0 deletes the program at this position of the bank.
        presetManager->savePresetToBank(wxString(), programBank[0], wxString(), programBank[1], nullptr, 0);
        programBank[1] = -1;
    }
    OnSetPreset(nullptr, 0, true);
    return true;
}

template <typename T, int Q>
int QvKxNative<T, Q>::exportProgram(const wxString& suffix)
{
    // With no program selected, the empty path is never used: exportProgramToPath() shows its
    // message and returns before reading it.
    if (programBank[1] < 0 || programBank[0] < 0) return exportProgramToPath(wxString());
    const wxString path = choose(true, wxString::Format(wxT("Exporting program ID %d..."), programBank[1].load()), suffix);
    if (path.empty()) return false;
    return exportProgramToPath(path);
}

template <typename T, int Q>
bool QvKxNative<T, Q>::exportProgramToPath(const wxString& path)
{
    if (programBank[1] < 0 || programBank[0] < 0) {
        qelMessage(QEL_MB_OK, "%s",
                   "The export function saves the preset currently selected\nin the drop down list, and currently "
                   "there is none.\nTo export the preset currently in your GUI,\nplease save it to a bank first.");
        return false;
    }
    const wxString target = withExtension(path, this->OnGetProgramFileSuffix());
    // Writes the program as the bank holds it; unsaved changes in the chain are not part of the
    // export.
    if (presetManager->exportPreset(programBank[0], programBank[1], bytesOf(target))) return true;
    qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "Could not export the program to %s", bytesOf(target).c_str());
    return false;
}

template <typename T, int Q>
int QvKxNative<T, Q>::importProgram(const wxString& suffix)
{
    if (!presetManager->maySaveToThisBank(programBank[0])) return -1;
    // A copy, so the question, the dialog title and the final write mean the same position even if
    // the current program changes while a box is open. From here on, -1 stands for an empty
    // position.
    int target = programBank[1];
    if (target >= 0) {
        // Escape, the close box or a box that could not be shown end the import.
        const int answer = qelMessage(QEL_MB_YES | QEL_MB_NO | QEL_MB_CANCEL, "%s",
                                      "Replace current preset?\n\nPress No to import preset into an empty position,\nor "
                                      "Yes to replace the current preset.");
        if (answer == QEL_MB_NO)
            target = -1;
        else if (answer != QEL_MB_YES)
            return -1;
    }
    const wxString title = target >= 0 ? wxString::Format(wxT("Importing program as new ID %d..."), target)
                                       : wxString(wxT("Importing program into an empty position..."));
    const wxString path = choose(false, title, suffix);
    if (path.empty()) return -1;
    return importProgramFromPath(path, target);
}

template <typename T, int Q>
int QvKxNative<T, Q>::importProgramFromPath(const wxString& path, int targetId)
{
    // Asked again here because a caller may come straight with a path and not through
    // importProgram().
    if (!presetManager->maySaveToThisBank(programBank[0])) return -1;
    const std::string file = bytesOf(path);
    const long long fileSize = qelGetFileSize(file);
    qelFile input(file, qelFile::kRead);
    if (!input.IsOpened()) {
        reportProblemWithFile(file);
        return -1;
    }
    if (fileSize > kMaxProgramFileBytes) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "File is corrupt.");
        return -1;
    }
    size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes(input.getAsBlock(size));
    if (size < sizeof(BANK_FILE_PROGRAM_HEADER)) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "File is corrupt.");
        return -1;
    }
    BANK_FILE_PROGRAM_HEADER header;
    std::memcpy(&header, bytes.get(), sizeof header);
    // In an exported file this field holds the format version, not a program number.
    if (header.programId != QEL_EXPORTED_PROGRAM_VERSION) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "Wrong file format version.");
        return -1;
    }
    // A length of 0 would reach the bank as a deletion of the target program.
    const int32_t length = header.length;
    // The subtraction cannot wrap, as the file was found to hold at least a header. Bytes beyond
    // the stated length are ignored.
    if (length <= 0 || static_cast<size_t>(length) > size - sizeof header) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "File is corrupt.");
        return -1;
    }
    const wxString name = qelNameFromField(header.name);
    // The program is only stored: the playing chain and the current program number stay as they
    // are.
    const int id = presetManager->savePresetToBank(wxString(), programBank[0], name, targetId,
                                                   reinterpret_cast<const char*>(bytes.get()) + sizeof header, length);
    if (id < 0) qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "The program could not be saved to bank %d.", programBank[0].load());
    return id;
}

// ---------------------------------------------------------------------------
// Banks.

template <typename T, int Q>
bool QvKxNative<T, Q>::selectBank(int bank)
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    if (!presetManager->checkBankID(bank)) {
        QELC_LOG(QLS_ERROR, "Bank %d does not exist", bank);
        return false;
    }
    // A program number has meaning only within its bank, so a change of bank drops it, while
    // selecting the same bank again keeps it.
    if (bank != programBank[0]) programBank[1] = -1;
    programBank[0] = bank;
    OnLoadBank();
    return true;
}

template <typename T, int Q>
bool QvKxNative<T, Q>::adoptProgram(int bank, int program, const wxString& name)
{
    {
        // Takes over the numbers and the name without loading anything into the chain. On false,
        // nothing has changed.
        std::lock_guard<qelEngineLock> guard(this->lock);
        if (program < 0 || !presetManager->checkBankID(bank)) return false;
        bool listed = false;
        // Number and name must match in the same entry: program 5 called "Lead" is not adopted if
        // the bank now lists 5 as "Clean", or "Lead" only as 6.
        for (const CACHED_NAMES& entry : presetManager->getCachedPresetNames(bank))
            listed = listed || (entry.id == program && entry.name == name);
        if (!listed) return false;
        programBank[0] = bank;
        programBank[1] = program;
        setProgramName(name);
    }
    OnLoadBank();
    return true;
}

template <typename T, int Q>
int QvKxNative<T, Q>::savePresetToBank(const wxString& bankName, int bank, const wxString& programNameText, int program)
{
    char* blob = nullptr;
    int size = 0;
    if (!this->getPreset(&blob, &size) || blob == nullptr) return -1;
    std::unique_ptr<char[]> owned(blob);
    // A negative id means nothing was saved. The box below appears only for banks from the first
    // writable number up; for a lower one, the returned id alone tells the caller.
    const int id = presetManager->savePresetToBank(bankName, bank, programNameText, program, blob, size);
    if (id >= 0) {
        programBank[1] = id;
        // The chain is that program now: its name is the one the bank holds.
        if (bank == programBank[0]) setProgramName(presetManager->getPresetName(bank, id));
    } else if (bank >= presetManager->getFirstWritableBank())
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "The program could not be saved to bank %d.", bank);
    return id;
}

template <typename T, int Q>
int QvKxNative<T, Q>::exportBank()
{
    if (programBank[0] < 0) return exportBankToPath(wxString());
    const wxString path = choose(true, wxString::Format(wxT("Exporting bank ID %d..."), programBank[0].load()), wxT("bank"));
    if (!path.empty()) exportBankToPath(path);
    return true;
}

template <typename T, int Q>
bool QvKxNative<T, Q>::exportBankToPath(const wxString& path)
{
    if (programBank[0] < 0) {
        qelMessage(QEL_MB_OK, "%s",
                   "The export function saves the bank currently selected\nin the drop down list, and currently there "
                   "is none.");
        return false;
    }
    const wxString target = withExtension(path, wxT("bank"));
    if (presetManager->exportBank(programBank[0], bytesOf(target))) return true;
    qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "Could not export the bank to %s", bytesOf(target).c_str());
    return false;
}

template <typename T, int Q>
int QvKxNative<T, Q>::importBank()
{
    const wxString path = choose(false, wxT("Importing bank"), wxT("bank"));
    if (!path.empty()) importBankFromPath(path);
    return true;
}

template <typename T, int Q>
bool QvKxNative<T, Q>::importBankFromPath(const wxString& path)
{
    const int id = presetManager->importBank(bytesOf(path));
    if (id < 0) {
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "%s", "The file is not a bank this program reads, or no bank number is free.");
        return false;
    }
    return selectBank(id);
}

template <typename T, int Q>
void QvKxNative<T, Q>::deleteBank(int)
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    const int bank = programBank[0];
    const int next = presetManager->deleteBank(bank);
    // A negative result counts as a failure only while the bank still exists. If the bank is gone,
    // the negative number becomes the current bank, which exportBank() treats as none selected.
    if (next < 0 && presetManager->checkBankID(bank)) {
        // The file could not be removed or rewritten: it is left whole and stays current.
        qelMessage(QEL_MB_OK | QEL_MB_ICON_ERROR, "Bank %d could not be deleted.", bank);
        return;
    }
    programBank[1] = -1;
    programBank[0] = next;
}

template <typename T, int Q>
int QvKxNative<T, Q>::newBank()
{
    std::lock_guard<qelEngineLock> guard(this->lock);
    // selectBank() takes the lock again while it is held here. If no bank could be made, the
    // selection stays and the negative id is returned.
    const int id = presetManager->newBank();
    if (id >= 0) selectBank(id);
    return id;
}

// The member bodies live in this file, so the engine's other users link against these two
// instantiations; a further type pair would need its own line here.
template class QvKxNative<float, 0>;
template class QvKxNative<double, 1>;
