// Program state and bank entries of the generic engine: the skip and thread
// handling around the product engine's hooks.
#include "primitives/qelAudioPlugin/qelcGenericNative.h"

#include "primitives/qelAudioPlugin/qelcLog.h"

#include <thread>

template <typename T, int Q>
int qelcGenericNative<T, Q>::getPreset(char** data, int* size)
{
    // The mask keeps the thread hash within a non-negative int, to suit the %d in the log lines.
    // It serves the log only; the decision rests on isAudioThread.
    const int self = static_cast<int>(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0x7fffffff);
    if (isAudioThread()) {
        // On the audio thread the lock may be ours already mid-block: silence instead of waiting.
        QELC_LOG(QLS_STATUS, "Thread is critical (%d). Will skip processing during getPreset", self);
        doSkipProcessing(false, false);
        const int result = OnGetPreset(data, size, false);
        dontSkipProcessing();
        return result;
    }
    const std::thread::id audio = audioThreadId.load();
    QELC_LOG(QLS_STATUS, "Thread (%d) is not critical (%d). Will not skip processing.", self,
             static_cast<int>(std::hash<std::thread::id>()(audio) & 0x7fffffff));
    return OnGetPreset(data, size, false);
}

// Skips on whichever thread it runs, unlike getPreset, because OnSetPreset changes the state that
// the blocks work with. The skip ends whether or not the hook succeeds, and the hook's result is
// passed on.
template <typename T, int Q>
int qelcGenericNative<T, Q>::setPreset(const char* data, int size, bool flag)
{
    doSkipProcessing(true, false);
    const int result = OnSetPreset(data, size, flag);
    dontSkipProcessing();
    return result;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::OnGetPreset(char** data, int* length, bool)
{
    // An engine without its own hook reports an empty state. Either pointer may be null, and those
    // given are cleared so that the caller reads no stale values.
    if (data != nullptr) *data = nullptr;
    if (length != nullptr) *length = 0;
    return 0;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::OnSetPreset(const char*, int, bool)
{
    return 0;
}

template <typename T, int Q>
int qelcGenericNative<T, Q>::getBank(char** data, int* size)
{
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    return 0;
}

template <typename T, int Q>
void qelcGenericNative<T, Q>::getProgramName(char* name)
{
    // Writes just the terminator, so the caller's buffer needs room for one character.
    if (name != nullptr) name[0] = '\0';
}

template class qelcGenericNative<float, 0>;
template class qelcGenericNative<double, 1>;
