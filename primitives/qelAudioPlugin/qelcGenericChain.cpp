// The engine's module chain: creation from the stock, edits, queries, panels
// and MIDI messages to the modules.
#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include "primitives/qelAudioPlugin/qelModuleDialogs.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelAudioPlugin/utl_splitter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

// Changes the ordered list of modules and keeps the parameter map's module indexes in step with
// it. The public edits check their target, silence the output, then take the engine lock and hand
// the list work to injectModuleCoreInList or rejectModuleCoreFromList. What leaves the list goes
// through disposeModule, which puts the work off while another thread is building a panel. Lookups
// compare pointers or names and answer with a negative index or null when nothing matches. Two
// mutexes matter throughout: the engine lock guards the list, and panelBuild, taken before it,
// keeps modules alive during a panel build.
template <typename T, int Q>
void qelcGenericNative<T, Q>::postRefresh()
{
    if (editor != nullptr) editor->postRefreshModules();
}

// Gives -2 for a null pointer and -1 for a module that is not in the chain, because findModule
// leaves position untouched when it finds nothing.
template <typename T, int Q>
int qelcGenericNative<T, Q>::indexOfModuleCore(Zed_miscCoreAccess* module)
{
    if (module == nullptr) return -2;
    int position = -1;
    findModule(module, &position);
    return position;
}

// Puts the module into the vector and opens a gap in the map for it. A position outside the vector
// is clamped, so with three modules 7 appends and -1 goes to the front. The public edits call this
// with the engine lock held.
template <typename T, int Q>
void qelcGenericNative<T, Q>::injectModuleCoreInList(Module* module, ModuleVector& vector, int position,
                                                     ParamMap& list)
{
    if (module == nullptr) return;
    position = std::clamp(position, 0, static_cast<int>(vector.size()));
    auto place = [&](Module* m) {
        vector.insert(vector.begin() + position, m);
        // Entries of the modules that just moved up must follow them: after an insert at 2, an
        // entry with moduleIndex 2 becomes 3. This comes before the new module is enumerated, so
        // the map already matches the vector.
        for (auto& entry : list)
            if (entry.moduleIndex >= position) ++entry.moduleIndex;
        enumerateParamMap(list, vector, position);
        m->prepare();  // the chain's own edits hand in modules prepared before the lock
    };
    place(module);
    // Kind 3 is the merge end of a splitter and brings its two partners. All three go in at the
    // same position, each pushing the earlier ones up, so they are inserted in reverse: merge at
    // 2, then B at 2, then A at 2 gives A, B, merge at 2, 3, 4.
    if (module->isSplitterModule() == 3) {
        QELC_LOG(QLS_STATUS, "User inserts Splitter merge module. Inserting chain A & B as well");
        Module* chainB = new utl_splitter_b<T, Q>(this);
        chainB->postCtor();
        place(chainB);
        Module* chainA = new utl_splitter_a<T, Q>(this);
        chainA->postCtor();
        vector.insert(vector.begin() + position, chainA);
        insertModuleParamMap(list, vector, position);
        chainA->prepare();
    }
    postRefresh();
    verifyParamMap(list, vector);
}

// Takes out the module at position; if it belongs to a splitter, all splitter modules in the
// vector go with it. Without a removed list they are disposed of at once; with one, the caller
// owns them and can dispose of them after releasing the lock. On return, position is where a
// replacement belongs. A position out of range changes nothing.
template <typename T, int Q>
void qelcGenericNative<T, Q>::rejectModuleCoreFromList(ModuleVector& vector, int& position, ParamMap& list,
                                                       ModuleVector* removed)
{
    if (position < 0 || position >= static_cast<int>(vector.size())) return;
    auto remove = [&](int at) {
        Module* module = vector[static_cast<size_t>(at)];
        if (removed == nullptr) disposeModule(module);
        vector.erase(vector.begin() + at);
        clearParamMap(list, vector, at);
        if (removed != nullptr) removed->push_back(module);
    };
    // Read before the removal, which may delete the module.
    const int kind = vector[static_cast<size_t>(position)]->isSplitterModule();
    remove(position);
    if (kind > 0) {
        // The search starts again from the front after each removal, because erasing shifts the
        // later indexes.
        for (;;) {
            int found = -1;
            for (size_t i = 0; i < vector.size(); ++i)
                if (vector[i]->isSplitterModule() > 0) {
                    found = static_cast<int>(i);
                    break;
                }
            if (found < 0) break;
            remove(found);
        }
    }
    verifyParamMap(list, vector);
    // The partners stood before the removed module, so its place moves down by their number. In x,
    // A, B, merge, y the merge is at 3; x, y remain and position becomes 1, between them. B has
    // only A before it, and A has neither.
    if (kind == 3)
        position -= 2;
    else if (kind == 2)
        position -= 1;
    position = std::clamp(position, 0, static_cast<int>(vector.size()));
}

// Empties the whole chain, with the same ownership rule as rejectModuleCoreFromList: modules are
// appended to removed in chain order, or disposed of here when it is null.
template <typename T, int Q>
void qelcGenericNative<T, Q>::deleteCurrentModules(ParamMap& list, ModuleVector& vector, ModuleVector* removed)
{
    if (removed != nullptr)
        removed->insert(removed->end(), vector.begin(), vector.end());
    else
        for (Module* module : vector) disposeModule(module);
    vector.clear();
    clearParamMap(list, vector, -1);
    verifyParamMap(list, vector);
}

// Takes a module down in a fixed order: retired under the engine lock, then dialogs, panel,
// preparation and finally the object itself. The pointer is not to be used afterwards, even if the
// deletion was put off.
template <typename T, int Q>
void qelcGenericNative<T, Q>::disposeModule(Module* module)
{
    {
        std::lock_guard<qelEngineLock> guard(lock);
        module->retire();
    }
    // Tried, not waited for: a caller may hold the engine lock, which the thread building the
    // panel needs before it can finish, so waiting here could deadlock.
    std::unique_lock<std::recursive_mutex> building(panelBuild, std::try_to_lock);
    if (!building.owns_lock()) {
        // Another thread is building a panel, maybe this module's: it goes when the build ends.
        std::lock_guard<std::mutex> guard(deferredGuard);
        deferredDisposals.push_back(module);
        return;
    }
    // Its dialogs first: they end their modal loops and write nothing more.
    qelReleaseModuleDialogs(module);
    module->destroyGUI();
    module->unprepare();
    delete module;
}

// Finishes the disposals that were put off. The list is swapped out first because disposeModule
// may take deferredGuard again to put a module back, and that mutex is not recursive.
template <typename T, int Q>
void qelcGenericNative<T, Q>::disposeDeferredModules()
{
    ModuleVector waiting;
    {
        std::lock_guard<std::mutex> guard(deferredGuard);
        waiting.swap(deferredDisposals);
    }
    for (Module* module : waiting) disposeModule(module);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::disposeModules(ModuleVector& removed)
{
    for (Module* module : removed) disposeModule(module);
    removed.clear();
}

// Takes the lock only for the lookup, so the answer can be out of date once it returns. Edits use
// it as an early test, before silencing anything, and search again under their own lock.
template <typename T, int Q>
int qelcGenericNative<T, Q>::positionOf(Zed_miscCoreAccess* module)
{
    std::lock_guard<qelEngineLock> guard(lock);
    int position = -1;
    if (module == nullptr || findModule(module, &position) == nullptr) return -1;
    return position;
}

// Chain edits build and prepare a new module before they take the lock and only
// swap it in under it, so a block never waits for a module's preparation; what
// leaves the chain is taken down after the lock is released. The output is
// silenced for the whole edit (faded out first, ramped in after), so neither a
// module that starts from silence nor one that leaves is heard as a step.

namespace {
// Ties the silence to a scope, so each early return also ends it. Declare it before the lock
// guard: the constructor may wait for audio blocks to fade out, and the destructor then runs after
// the lock is released. A copy would lift the silence twice, hence no copying.
template <typename E>
class SilenceDuringEdit {
public:
    explicit SilenceDuringEdit(E& engine) : engine(engine) { engine.doSkipProcessing(false, false); }
    ~SilenceDuringEdit() { engine.dontSkipProcessing(); }
    SilenceDuringEdit(const SilenceDuringEdit&) = delete;
    SilenceDuringEdit& operator=(const SilenceDuringEdit&) = delete;

private:
    E& engine;
};
}  // namespace

template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleLast(int stockIndex)
{
    QSCOPE("insertModuleLast");
    SilenceDuringEdit<qelcGenericNative> silence(*this);
    Module* fresh = makeReadyModule(stockIndex, true);
    // Null when the index is outside the stock or the entry has no creator for this sample type;
    // the chain stays as it was.
    if (fresh == nullptr) return;
    std::lock_guard<qelEngineLock> guard(lock);
    // Queued writes are applied to the chain as it stands, before the edit shifts positions.
    OnApplyQueuedWrites();
    injectModuleCoreInList(fresh, modules, static_cast<int>(modules.size()), paramMap);
}

// Offset 1 inserts after the given module and 0 before it: next to a module at 3, the new one goes
// in at 4 or 3.
template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleNextTo(Zed_miscCoreAccess* module, int stockIndex, int offset)
{
    if (positionOf(module) < 0) return;
    SilenceDuringEdit<qelcGenericNative> silence(*this);
    Module* fresh = makeReadyModule(stockIndex, true);
    if (fresh == nullptr) return;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        OnApplyQueuedWrites();
        // Found again: the chain may have changed while the module was prepared.
        int position = -1;
        if (findModule(module, &position) != nullptr) {
            injectModuleCoreInList(fresh, modules, position + offset, paramMap);
            return;
        }
    }
    // The neighbour left the chain meanwhile, so the new module has no place and is still owned
    // here.
    disposeModule(fresh);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleAfter(Zed_miscCoreAccess* module, int stockIndex)
{
    QSCOPE("insertModuleAfter");
    insertModuleNextTo(module, stockIndex, 1);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleBefore(Zed_miscCoreAccess* module, int stockIndex)
{
    QSCOPE("insertModuleBefore");
    insertModuleNextTo(module, stockIndex, 0);
}

// Removes the old module and inserts the new one under a single hold of the lock, so no block
// meets the chain without either. Replacing any part of a splitter removes the whole splitter.
template <typename T, int Q>
void qelcGenericNative<T, Q>::replaceModule(Zed_miscCoreAccess* module, int stockIndex)
{
    QSCOPE("replaceModule");
    if (positionOf(module) < 0) return;
    SilenceDuringEdit<qelcGenericNative> silence(*this);
    Module* fresh = makeReadyModule(stockIndex, true);
    if (fresh == nullptr) return;
    ModuleVector removed;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        OnApplyQueuedWrites();
        int position = -1;
        if (findModule(module, &position) != nullptr) {
            rejectModuleCoreFromList(modules, position, paramMap, &removed);
            // Uses the position as corrected by the removal, not the one found above.
            injectModuleCoreInList(fresh, modules, position, paramMap);
            // The chain owns it now; a pointer still set below means the old module had gone and
            // the new one must be disposed of.
            fresh = nullptr;
        }
    }
    if (fresh != nullptr) removed.push_back(fresh);
    disposeModules(removed);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::deleteModule(Zed_miscCoreAccess* module)
{
    QSCOPE("deleteModule");
    if (positionOf(module) < 0) return;
    SilenceDuringEdit<qelcGenericNative> silence(*this);
    ModuleVector removed;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        OnApplyQueuedWrites();
        int position = -1;
        if (module == nullptr || findModule(module, &position) == nullptr) return;
        rejectModuleCoreFromList(modules, position, paramMap, &removed);
        // Needed here because the removal posts no refresh itself, unlike the insertion that ends
        // a replacement.
        postRefresh();
    }
    disposeModules(removed);
}

// Checks the positions and copies the chain under a first hold of the lock, releases it for the
// fade-out, then compares the copy under a second. Equal positions return true before the range
// check. Only the named module moves; a splitter's partners stay where they are.
template <typename T, int Q>
bool qelcGenericNative<T, Q>::moveModule(int from, int to)
{
    QSCOPE("moveModule");
    // The moved module and its new neighbours meet another signal than their
    // state was built on: the move is made in the edit's silence, like the others.
    ModuleVector chain;
    {
        std::lock_guard<qelEngineLock> guard(lock);
        OnApplyQueuedWrites();
        if (from == to) return true;
        const int size = static_cast<int>(modules.size());
        if (from < 0 || to < 0 || from >= size || to >= size) return false;
        chain = modules;
    }
    SilenceDuringEdit<qelcGenericNative> silence(*this);
    std::lock_guard<qelEngineLock> guard(lock);
    OnApplyQueuedWrites();
    // The positions name the chain as it was; one edited meanwhile is left as it is.
    if (modules != chain) return false;
    Module* module = modules[static_cast<size_t>(from)];
    modules.erase(modules.begin() + from);
    // The target counts in the finished chain: moving 0 to 2 in a, b, c, d first leaves b, c, d
    // and then gives b, c, a, d.
    modules.insert(modules.begin() + to, module);
    postRefresh();
    moveParamMap(paramMap, modules, from, to);
    verifyParamMap(paramMap, modules);
    return true;
}

// Gives 1 for splitter part A, 2 for B, 3 for the merge, and 0 for a position outside the chain.
template <typename T, int Q>
int qelcGenericNative<T, Q>::isSplitterModule(int position)
{
    if (position < 0 || position >= static_cast<int>(modules.size())) return 0;
    return modules[static_cast<size_t>(position)]->isSplitterModule();
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::getCategoryFromId(const wxString& moduleName)
{
    const std::string name = std::string(moduleName.utf8_str());
    for (const auto& entry : stock)
        if (entry.name == name) return entry.category;
    return -1;
}

template <typename T, int Q>
Zed_miscCoreAccess* qelcGenericNative<T, Q>::findFirstModule(const char* name)
{
    if (name == nullptr) return nullptr;
    for (Module* module : modules)
        if (std::strcmp(module->getName(), name) == 0) return module;
    return nullptr;
}

template <typename T, int Q>
Zed_miscCoreAccess* qelcGenericNative<T, Q>::getModuleAt(int position)
{
    if (position < 0 || position >= static_cast<int>(modules.size())) return nullptr;
    return modules[static_cast<size_t>(position)];
}

// The index found is what the insert and replace calls take; createNewModule refuses the -1 given
// for an unknown name.
template <typename T, int Q>
int qelcGenericNative<T, Q>::findFirstFromStock(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < stock.size(); ++i)
        if (stock[i].name == name) return static_cast<int>(i);
    return -1;
}

// Blanks the first matching entry instead of erasing it, so the stock indexes of the others stay
// valid. Creating from the blanked index then yields null. Modules already in the chain are not
// touched.
template <typename T, int Q>
void qelcGenericNative<T, Q>::forcefullyRemoveModuleFromStock(const char* name)
{
    if (name == nullptr) return;
    for (auto& entry : stock) {
        if (entry.name != name) continue;
        entry.name.clear();
        entry.category = QEL_CATEGORY_BLANK;
        entry.create32 = nullptr;
        entry.create64 = nullptr;
        entry.available = false;
        QELC_LOG(QLS_STATUS, "Deleted module %s from stock", name);
        return;
    }
}

// Returns the module's existing panel, or builds one and records it for the next call. Null for a
// position outside the chain.
template <typename T, int Q>
qelPanelHandle* qelcGenericNative<T, Q>::getModuleGUI(int position, qelEditorLink* editorLink)
{
    QSCOPE("getGUI");
    qelPanelHandle* panel = nullptr;
    {
        // Built without the engine's lock (the panel's reads of the module take it
        // briefly), so the audio path never waits for a panel; panelBuild keeps the
        // module alive meanwhile: a disposal from another thread waits for the end.
        std::lock_guard<std::recursive_mutex> building(panelBuild);
        Module* module = nullptr;
        {
            // Held just long enough to pick the module; panelBuild, already taken, covers the time
            // between this hold and the one that records the panel.
            std::lock_guard<qelEngineLock> guard(lock);
            if (position < 0 || position >= static_cast<int>(modules.size())) return nullptr;
            module = modules[static_cast<size_t>(position)];
            if (module->getPanel() != nullptr) return module->getPanel();
        }
        panel = module->OnGetGUI(editorLink, qelPanelPosition());
        std::lock_guard<qelEngineLock> guard(lock);
        module->setPanel(panel);
    }
    // Runs after panelBuild is released and carries out the disposals other threads put off during
    // the build.
    disposeDeferredModules();
    return panel;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::processMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    const qlsAudioPathScope audioPath(isAudioThread());
    OnProcessMidiMessage(status, data1, data2);
}

// Every module gets the message, in chain order, under one hold of the lock, so the chain cannot
// change midway.
template <typename T, int Q>
void qelcGenericNative<T, Q>::OnProcessMidiMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    std::lock_guard<qelEngineLock> guard(lock);
    for (size_t i = 0; i < modules.size(); ++i) modules[i]->OnProcessMidiMessage(status, data1, data2);
    // Noted after each message, because the loop does not learn whether a module changed a
    // setting.
    noteSettingsWrite();
}

// The member bodies are in source files, so both variants are instantiated explicitly: float
// creates modules through create32, double through create64.
template class qelcGenericNative<float, 0>;
template class qelcGenericNative<double, 1>;
