// Upkeep of the MIDI-mappable parameter list as the chain changes.
#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include "primitives/qelAudioPlugin/qelcLog.h"

#include <algorithm>
#include <bitset>
#include <vector>

// Probes rather than looks up: the module, or the engine's defaults for a negative position, is
// asked to read the id in the type parameterInfo gives it, and the answer is the result. The value
// read is thrown away. Types other than int, float and bool are refused.
template <typename T, int Q>
bool qelcGenericNative<T, Q>::isParamMappable(ModuleVector& vector, int position, int id)
{
    if (id < 0 || id >= QEL_PARAMETER_COUNT) return false;
    if (position >= static_cast<int>(vector.size())) return false;
    const int type = parameterInfo[static_cast<size_t>(id)].valueType;
    float f = 0.0f;
    int i = 0;
    bool b = false;
    // A negative position stands for the engine itself, so it has to be settled before the value
    // is used as an index.
    if (position < 0) {
        switch (type) {
        case QEL_PARAM_TYPE_INT: return paramFromCoreDefault(id, i);
        case QEL_PARAM_TYPE_FLOAT: return paramFromCoreDefault(id, f);
        case QEL_PARAM_TYPE_BOOL: return paramFromCoreDefault(id, b);
        default: return false;
        }
    }
    Module* module = vector[static_cast<size_t>(position)];
    switch (type) {
    case QEL_PARAM_TYPE_INT: return module->paramFromCore(id, i);
    case QEL_PARAM_TYPE_FLOAT: return module->paramFromCore(id, f);
    case QEL_PARAM_TYPE_BOOL: return module->paramFromCore(id, b);
    default: return false;
    }
}

// An index of -1 covers the whole chain. An entry that already exists keeps its place but loses
// its MIDI assignment, so a second call adds no duplicates yet clears what was mapped.
template <typename T, int Q>
void qelcGenericNative<T, Q>::enumerateParamMap(ParamMap& list, ModuleVector& vector, int index)
{
    for (int p = 0; p < static_cast<int>(vector.size()); ++p) {
        if (index != -1 && p != index) continue;
        for (int id = 0; id < QEL_MIDI_MAPPABLE_LIMIT; ++id) {
            if (!isParamMappable(vector, p, id)) continue;
            auto existing = std::find_if(list.begin(), list.end(), [p, id](const AUTO_PARAMETER_MAP& e) {
                return e.moduleIndex == p && e.paramId == id;
            });
            if (existing != list.end()) {
                existing->midiStatus = -1;
                existing->midiData = -1;
                QELC_LOG(QLS_VERBOSE, "Updating mappable parameter. Module %d, Param %d.", p, id);
            } else {
                list.push_back(AUTO_PARAMETER_MAP{p, id, -1, -1});
                QELC_LOG(QLS_VERBOSE, "Making parameter mappable. Module %d, Param %d.", p, id);
            }
        }
    }
}

// The vector must already hold the new module at index. Inserting at 1 turns the entries of
// modules 1 and 2 into 2 and 3, then module 1 gets fresh ones. Without the shift first,
// enumerateParamMap would find the old module's entries there and reset them.
template <typename T, int Q>
void qelcGenericNative<T, Q>::insertModuleParamMap(ParamMap& list, ModuleVector& vector, int index)
{
    for (auto& entry : list)
        if (entry.moduleIndex >= index) ++entry.moduleIndex;
    enumerateParamMap(list, vector, index);
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::moveParamMap(ParamMap& list, ModuleVector&, int from, int to)
{
    if (from == to) return;
    // The moved entries are parked under a mark, or the shift below would mix them with their
    // neighbours'. The mark is negative, so the shift skips it along with the engine's own
    // entries. Moving 1 to 3 parks 1, turns 2 and 3 into 1 and 2, then gives the parked entries 3.
    constexpr int kMark = -10;
    for (auto& entry : list)
        if (entry.moduleIndex == from) entry.moduleIndex = kMark;
    for (auto& entry : list) {
        if (entry.moduleIndex < 0) continue;
        if (from < to && entry.moduleIndex > from && entry.moduleIndex <= to)
            --entry.moduleIndex;
        else if (from > to && entry.moduleIndex >= to && entry.moduleIndex < from)
            ++entry.moduleIndex;
    }
    for (auto& entry : list)
        if (entry.moduleIndex == kMark) entry.moduleIndex = to;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::clearParamMap(ParamMap& list, ModuleVector&, int index)
{
    QSCOPE("clearParamMap");
    if (index == -1) {
        list.clear();
        return;
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [index](const AUTO_PARAMETER_MAP& e) { return e.moduleIndex == index; }),
               list.end());
    // Closes the gap only after the erase: done earlier, the next module's entries would slide
    // onto index and be erased too.
    for (auto& entry : list)
        if (entry.moduleIndex > index) --entry.moduleIndex;
}

// Keeps existing assignments: entries that no longer map are logged but stay in the list, and
// missing ones are appended with no MIDI assignment.
template <typename T, int Q>
void qelcGenericNative<T, Q>::verifyParamMap(ParamMap& list, ModuleVector& vector)
{
    QSCOPE("verifyParamMap");
    // Each module is asked once for each id it may map; the entries present are
    // marked in the same kind of table (the chain's readers run this under the lock).
    using Ids = std::bitset<QEL_MIDI_MAPPABLE_LIMIT>;
    const int size = static_cast<int>(vector.size());
    std::vector<Ids> mappable(vector.size());
    for (int p = 0; p < size; ++p)
        for (int id = 0; id < QEL_MIDI_MAPPABLE_LIMIT; ++id)
            if (isParamMappable(vector, p, id)) mappable[static_cast<size_t>(p)].set(static_cast<size_t>(id));
    auto inTables = [size](int position, int id) {
        return position >= 0 && position < size && id >= 0 && id < QEL_MIDI_MAPPABLE_LIMIT;
    };
    std::vector<Ids> present(vector.size());
    for (const auto& entry : list) {
        const int position = entry.moduleIndex < 0 ? -1 : entry.moduleIndex;
        // Engine entries, modules past the end and ids from QEL_MIDI_MAPPABLE_LIMIT up have no
        // place in the tables, so isParamMappable is asked for them directly.
        const bool known = inTables(position, entry.paramId);
        if (known) present[static_cast<size_t>(position)].set(static_cast<size_t>(entry.paramId));
        const bool stillMappable = known ? mappable[static_cast<size_t>(position)].test(static_cast<size_t>(entry.paramId))
                                         : isParamMappable(vector, position, entry.paramId);
        if (!stillMappable)
            QELC_LOG(QLS_WARNING, "Mapping %d in module %d is no longer mappable. Old preset?", entry.paramId,
                     entry.moduleIndex);
    }
    for (int p = 0; p < size; ++p) {
        for (int id = 0; id < QEL_MIDI_MAPPABLE_LIMIT; ++id) {
            const size_t at = static_cast<size_t>(id);
            if (!mappable[static_cast<size_t>(p)].test(at) || present[static_cast<size_t>(p)].test(at)) continue;
            list.push_back(AUTO_PARAMETER_MAP{p, id, -1, -1});
            present[static_cast<size_t>(p)].set(at);
            QELC_LOG(QLS_VERBOSE, "Making parameter mappable. Module %d, Param %d.", p, id);
        }
    }
}

template <typename T, int Q>
bool qelcGenericNative<T, Q>::getAutoParamMidiMap(int entry, int& midiStatus, int& midiData)
{
    // entry indexes paramMap and is not a parameter id. When it is out of range the outputs keep
    // the caller's values.
    if (entry < 0 || entry >= static_cast<int>(paramMap.size())) return false;
    midiStatus = paramMap[static_cast<size_t>(entry)].midiStatus;
    midiData = paramMap[static_cast<size_t>(entry)].midiData;
    return true;
}

template <typename T, int Q>
wxString qelcGenericNative<T, Q>::getAutoParamSubModuleName(int entry)
{
    const int position = getAutoParamSubModuleNumber(entry);
    // Covers a bad entry, an entry of the engine itself and a module index past the chain; they
    // give an empty name.
    if (position < 0 || position >= static_cast<int>(modules.size())) return wxString();
    return wxString::FromUTF8(modules[static_cast<size_t>(position)]->getName());
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::getAutoParamSubModuleNumber(int entry)
{
    if (entry < 0 || entry >= static_cast<int>(paramMap.size())) return -1;
    return paramMap[static_cast<size_t>(entry)].moduleIndex;
}

// Members are defined in source files, so a further pair of arguments needs its own line here and
// wherever else members are defined.
template class qelcGenericNative<float, 0>;
template class qelcGenericNative<double, 1>;
