// A thin seam over the PortMidi and PortTime calls the application makes: the
// application uses the real library; tests install a fake that keeps PortMidi's
// return conventions.
#pragma once

#include <portmidi.h>
#include <porttime.h>

struct qelPortMidiCalls {
    int (*countDevices)();
    const PmDeviceInfo* (*getDeviceInfo)(PmDeviceID id);
    PmDeviceID (*getDefaultInputDeviceID)();
    PmError (*openInput)(PortMidiStream** stream, PmDeviceID device, void* driverInfo, int32_t bufferSize,
                         PmTimeProcPtr timeProc, void* timeInfo);
    PmError (*poll)(PortMidiStream* stream);
    int (*read)(PortMidiStream* stream, PmEvent* buffer, int32_t length);
    PmError (*close)(PortMidiStream* stream);
    PmError (*terminate)();
    PtError (*timeStart)(int resolution, PtCallback* callback, void* userData);
    PtTimestamp (*time)();
};

// The calls in use (the real library unless a test installed others).
const qelPortMidiCalls& qelPm();
// Installs other calls; null restores the real library. The calls must outlive their use.
void qelSetPortMidiCalls(const qelPortMidiCalls* calls);
// The stream's time function (the PortTime clock of the calls in use).
PmTimeProcPtr qelPmTimeProc();
