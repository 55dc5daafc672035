// A fake PortMidi that keeps the library's return conventions: a device table, a
// queue of waiting events and switchable answers.
#pragma once

#include "standalone/qelPortMidi.h"

#include <deque>
#include <vector>

namespace qvtest {

struct FakePm {
    std::vector<PmDeviceInfo> devices;
    PmDeviceID defaultInput = 0;
    PmError openAnswer = pmNoError;
    PmDeviceID opened = -1;
    std::deque<PmEvent> waiting;
    PmError pollError = pmNoError;  // not pmNoError: every poll answers it
    bool readYieldsNothing = false;
    int polls = 0;
    int reads = 0;
    int closes = 0;
};
extern FakePm g_fakePm;
extern const qelPortMidiCalls kFakePortMidi;

PmEvent pmEvent(int status, int data1, int data2);

}  // namespace qvtest
