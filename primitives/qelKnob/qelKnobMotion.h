// The knob's drag arithmetic, apart from any window: each tick takes the pointer's
// vertical screen position and whether the left button is down, moves the value
// model and says whether a scroll event is due. Tests drive it directly.
#pragma once

#include "primitives/qelControl/qelValueModel.h"

class qelKnobMotion {
public:
    static constexpr int kNoIntegerSent = 0x0FFFFFFF;

    struct Tick {
        float value = 0.0f;      // the value handed to setValue
        bool postEvent = false;  // a scroll event with trunc(value) is due
        bool stopTimer = false;  // the drag timer stops after this tick
    };

    explicit qelKnobMotion(qelValueModel& model) : model(model) {}

    void reset();
    // Left press: remembers the pointer; the velocity is kept (a coasting knob goes on).
    void press(int pointerY) { lastPointerY = pointerY; }
    // Double click: glides to the default when there is one; answers whether it starts.
    bool animateToDefault();
    // One 10 ms tick.
    Tick tick(int pointerY, bool leftDown, float weight);
    // Release of an integer-locked knob: the value rests in the middle of its step.
    void releaseIntegerLocked();

    // Knob position 0..1 of the model's stored value (through the inverse taper).
    float position() const;
    float position(float v) const;

    float velocity = 0.0f;
    bool animatingToDefault = false;
    float animationTarget = 0.0f;
    int lastPointerY = 0;
    int lastIntegerSent = kNoIntegerSent;

private:
    int outsideInteger() const;
    qelValueModel& model;
};
