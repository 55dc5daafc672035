// Knob drag, inertia, detents and the glide to the default value.
#include "primitives/qelKnob/qelKnobMotion.h"

#include <algorithm>
#include <cmath>

void qelKnobMotion::reset()
{
    velocity = 0.0f;
    animatingToDefault = false;
    lastPointerY = 0;
    lastIntegerSent = kNoIntegerSent;
}

float qelKnobMotion::position(float v) const { return qelTaperPosition(model.getValueCoeff(v), model.logTaper); }

float qelKnobMotion::position() const { return position(model.value); }

bool qelKnobMotion::animateToDefault()
{
    // A default of 1e18 or more stands for none. Written as a negated comparison, the test turns
    // NaN away as well.
    if (!(model.defaultValue < 1e18f)) return false;
    animationTarget = model.defaultValue;
    animatingToDefault = true;
    return true;
}

int qelKnobMotion::outsideInteger() const
{
    // An inverted model's coefficient is mirrored first, 0.3 to 0.7, as tick() does with the one
    // it hands to setValue.
    const float v = model.inverted ? model.getValueFromCoeff(1.0f - model.getValueCoeff()) : model.value;
    return model.displayedInteger(v);
}

qelKnobMotion::Tick qelKnobMotion::tick(int pointerY, bool leftDown, float weight)
{
    Tick result;
    // Screen y grows downward, so moving up is positive: from 300 to 290 gives dy = 10 and d =
    // 0.1.
    const int dy = lastPointerY - pointerY;
    lastPointerY = pointerY;
    float d = static_cast<float>(0.01 * dy);
    if (model.integerLocked) {
        // Scaling by the number of steps makes each step cost about 20 pixels: with 0 to 9 the
        // range is 10, a pixel moves 0.005 and a step is 0.1. The lower bound of 1 keeps the
        // division away from zero.
        const float range = std::fabs(model.maximum + 1.0f - model.minimum);
        d = static_cast<float>(d * 5.0 / std::max(range, 1.0f));
    }
    if (!leftDown) d = 0.0f;
    const float g = static_cast<float>(0.9 * weight);
    float carried = velocity * g;
    // Damped twice once the button is up: a weight of 0.6 keeps 0.54 of the velocity while held,
    // but about 0.29 when released.
    if (!leftDown && !animatingToDefault) carried *= g;
    velocity = model.integerLocked ? d : carried + static_cast<float>((1.1 - weight) * d);

    float p = position();
    // A glide replaces the drag's velocity. Each tick covers 0.4 of the way left, so 0.5 moves 0.2
    // and leaves 0.3; under 0.005, or when integer-locked, the rest is taken in one step.
    if (animatingToDefault) {
        const float diff = position(animationTarget) - p;
        if (model.integerLocked || std::fabs(diff) < 0.005f) {
            velocity = diff;
            animatingToDefault = false;
        } else {
            velocity = static_cast<float>(0.4 * diff);
        }
    }
    const float step = velocity;
    if (model.integerLocked) velocity = 0.0f;
    p += step;
    float c = qelTaperCoeff(p, model.logTaper);
    if (model.logTaper >= 0.0f) c = std::clamp(c, 0.0f, 1.0f);
    if (model.inverted) c = 1.0f - c;
    result.value = model.getValueFromCoeff(c);
    model.setValue(result.value);

    result.postEvent = true;
    if (model.integerLocked) {
        const int n = outsideInteger();
        // Ticks that stay within one integer post nothing more.
        if (n == lastIntegerSent)
            result.postEvent = false;
        else
            lastIntegerSent = n;
    }
    // A held button keeps the timer going even at rest, because the pointer is only read by
    // polling.
    if (!leftDown && !animatingToDefault && std::fabs(velocity) < 0.001f) {
        velocity = 0.0f;
        result.stopTimer = true;
    }
    return result;
}

void qelKnobMotion::releaseIntegerLocked()
{
    // A tap before the first tick has sent nothing yet: rest on the current integer.
    const int n = lastIntegerSent == kNoIntegerSent ? outsideInteger() : lastIntegerSent;
    model.setValue(n + 0.5f);
}
