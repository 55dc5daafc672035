/*
 * Keeps one atomic pointer to the table of PortMidi and PortTime calls in use; qelPm() follows it
 * at the moment of the call.
 */
#include "standalone/qelPortMidi.h"

#include <atomic>

const qelPortMidiCalls& qelPm();

namespace {

// Looks up the clock at each call, so a stream opened earlier also follows a table installed
// later.
PmTimestamp timeProc(void*)
{
    return qelPm().time();
}

PtTimestamp realTime()
{
    return Pt_Time();
}

const qelPortMidiCalls kRealCalls = {
    &Pm_CountDevices, &Pm_GetDeviceInfo, &Pm_GetDefaultInputDeviceID, &Pm_OpenInput, &Pm_Poll,
    &Pm_Read,         &Pm_Close,         &Pm_Terminate,               &Pt_Start,     &realTime,
};

std::atomic<const qelPortMidiCalls*> g_calls{&kRealCalls};

}  // namespace

const qelPortMidiCalls& qelPm()
{
    return *g_calls.load();
}

void qelSetPortMidiCalls(const qelPortMidiCalls* calls)
{
    g_calls.store(calls != nullptr ? calls : &kRealCalls);
}

// Pm_OpenInput wants a time function of its own signature.
PmTimeProcPtr qelPmTimeProc()
{
    return &timeProc;
}
