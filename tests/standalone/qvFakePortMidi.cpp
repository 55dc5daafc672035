/*
 * Answers PortMidi's calls from one global struct, g_fakePm, through a table of function pointers.
 * A test fills in devices, answers and waiting events, hands the table to the code it runs, and
 * reads the counters afterwards. The struct is global, so its contents last until they are
 * assigned again.
 */
#include "tests/standalone/qvFakePortMidi.h"

#include <cstddef>

namespace qvtest {

FakePm g_fakePm;

namespace {
// Its address serves as a non-null stream handle; nobody reads its value.
int g_streamToken;

int countDevices() { return static_cast<int>(g_fakePm.devices.size()); }
const PmDeviceInfo* deviceInfo(PmDeviceID id)
{
    return id >= 0 && id < countDevices() ? &g_fakePm.devices[static_cast<size_t>(id)] : nullptr;
}
PmDeviceID defaultInput() { return g_fakePm.defaultInput; }
PmError openInput(PortMidiStream** stream, PmDeviceID device, void*, int32_t, PmTimeProcPtr, void*)
{
    // A refused open leaves opened and the caller's stream untouched.
    if (g_fakePm.openAnswer != pmNoError) return g_fakePm.openAnswer;
    g_fakePm.opened = device;
    *stream = &g_streamToken;
    return pmNoError;
}
PmError poll(PortMidiStream*)
{
    ++g_fakePm.polls;
    if (g_fakePm.pollError != pmNoError) return g_fakePm.pollError;
    // With readYieldsNothing, poll promises data that read then does not deliver.
    return (g_fakePm.readYieldsNothing || !g_fakePm.waiting.empty()) ? pmGotData : pmNoData;
}
int read(PortMidiStream*, PmEvent* buffer, int32_t)
{
    ++g_fakePm.reads;
    // Hands out one event per call at most, whatever the buffer's length.
    if (g_fakePm.readYieldsNothing || g_fakePm.waiting.empty()) return 0;
    *buffer = g_fakePm.waiting.front();
    g_fakePm.waiting.pop_front();
    return 1;
}
PmError closeStream(PortMidiStream*)
{
    ++g_fakePm.closes;
    return pmNoError;
}
PmError terminate() { return pmNoError; }
PtError timeStart(int, PtCallback*, void*) { return ptNoError; }
PtTimestamp now() { return 0; }
}  // namespace

const qelPortMidiCalls kFakePortMidi = {&countDevices, &deviceInfo, &defaultInput, &openInput, &poll,
                                       &read,         &closeStream, &terminate,   &timeStart, &now};

PmEvent pmEvent(int status, int data1, int data2)
{
    PmEvent e;
    e.message = Pm_Message(status, data1, data2);
    e.timestamp = 0;
    return e;
}

}  // namespace qvtest
