// Control mappings and set-ups that several amplifier chains of this folder
// share. The circuit pieces of every amplifier-style module are qvAmpCircuit's.
#pragma once

#include "product/modules/frame/qvAmpCircuit.h"

#include "primitives/qelCircuit/qelTonestack.h"

// One tone control of stack: 0 bass, 1 mid, 2 treble (any other does nothing).
template <typename T, int P>
inline void qvSetTone(qelcTonestack<T, P>& stack, int control, float value)
{
    if (control == 0) stack.setBassLin10(T(value));
    if (control == 1) stack.setMidLin10(T(value));
    if (control == 2) stack.setTrebleLin10(T(value));
}

// The stored knobs of ts (cleaned) into stack, with one recalculation.
template <typename T, int P>
inline void qvLoadTone(qelcTonestack<T, P>& stack, const TONESTACK_SET& ts)
{
    stack.setControlsLin10(T(ts.bass.getNative()), T(ts.mid.getNative()), T(ts.treble.getNative()));
}

// Writes the factory knobs and the tone stack's type into ts.
inline void qvWriteTonestack(TONESTACK_SET& ts, float bass, float mid, float treble, int id)
{
    ts.bass = bass;
    ts.mid = mid;
    ts.treble = treble;
    ts.tonestackId = id;
}
