// Knob drag arithmetic, film-strip frame choice, decoration names and perspective frames.
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelKnob/qelKnob.h"
#include "primitives/qelKnob/qelKnobMotion.h"

#include <gtest/gtest.h>

namespace {
struct LinearKnob {
    qelValueModel model;
    qelKnobMotion motion{model};
    LinearKnob()
    {
        model.setMin(0);
        model.setMax(1);
        model.setValue(0.2f);
    }
};
}  // namespace

TEST(QelKnobMotion, FiftyPixelsUpwardAtWeightZeroMoveThePositionBy055)
{
    LinearKnob k;
    k.motion.press(500);
    const float before = k.motion.position();
    const qelKnobMotion::Tick tick = k.motion.tick(450, true, 0.0f);
    EXPECT_NEAR(0.55f, k.motion.position() - before, 1e-5);
    EXPECT_TRUE(tick.postEvent);
    EXPECT_FALSE(tick.stopTimer);
    // Without movement the button still down: no change, the timer runs on.
    const float held = k.motion.position();
    EXPECT_FALSE(k.motion.tick(450, true, 0.0f).stopTimer);
    EXPECT_FLOAT_EQ(held, k.motion.position());
    // First tick after the release stops the timer.
    EXPECT_TRUE(k.motion.tick(450, false, 0.0f).stopTimer);
}

TEST(QelKnobMotion, WeightGivesInertiaThatDecaysAfterRelease)
{
    LinearKnob k;
    k.model.setValue(0.0f);
    k.motion.press(500);
    const float w = 0.6f;
    k.motion.tick(490, true, w);  // d = 0.1, step = 0.5 * 0.1
    EXPECT_NEAR(0.05f, k.motion.velocity, 1e-6);
    k.motion.tick(490, true, w);  // 0.54 of the previous step
    EXPECT_NEAR(0.027f, k.motion.velocity, 1e-6);
    const float v = k.motion.velocity;
    k.motion.tick(490, false, w);
    EXPECT_NEAR(v * 0.2916f, k.motion.velocity, 1e-6);
    int ticks = 0;
    while (!k.motion.tick(490, false, w).stopTimer && ticks < 100) ++ticks;
    EXPECT_LT(ticks, 100);
    EXPECT_EQ(0.0f, k.motion.velocity);
}

TEST(QelKnobMotion, DetentsTakeTwentyPixelsAndPostOnlyOnANewInteger)
{
    qelValueModel m;
    m.setMin(0);
    m.setMax(4);
    m.integerLocked = true;
    m.setValue(0.5f);
    qelKnobMotion motion(m);
    motion.press(1000);
    int events = 0;
    int y = 1000;
    std::vector<int> integers;
    for (int step = 0; step < 60; ++step) {
        y -= 1;
        const qelKnobMotion::Tick tick = motion.tick(y, true, 0.0f);
        if (tick.postEvent) {
            ++events;
            integers.push_back(qelTruncToInt(tick.value));
        }
    }
    // 60 pixels from 0.5: integers 0 (first tick), 1 at 10 px, 2 at 30 px, 3 at 50 px.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), integers);
    EXPECT_EQ(4, events);
    EXPECT_EQ(3, motion.lastIntegerSent);
    motion.releaseIntegerLocked();
    EXPECT_EQ(3.5f, m.value);
}

TEST(QelKnobMotion, ATapOnADetentKnobDoesNotJumpToTheMaximum)
{
    qelValueModel m;
    m.setMin(0);
    m.setMax(4);
    m.integerLocked = true;
    m.setValue(1.5f);
    qelKnobMotion motion(m);
    motion.press(100);
    motion.releaseIntegerLocked();
    EXPECT_EQ(1.5f, m.value);
    EXPECT_EQ(1.0f, m.getValue());
}

TEST(QelKnobMotion, DoubleClickGlidesToTheDefault)
{
    LinearKnob k;
    EXPECT_FALSE(k.motion.animateToDefault());
    k.model.setInitialValue(0.8f);
    k.model.setValue(0.0f);
    ASSERT_TRUE(k.motion.animateToDefault());
    k.motion.press(0);
    k.motion.tick(0, false, 0.0f);
    EXPECT_NEAR(0.32f, k.model.value, 1e-5);  // 40 % of the way
    int ticks = 0;
    while (k.motion.animatingToDefault && ticks < 100) {
        k.motion.tick(0, false, 0.0f);
        ++ticks;
    }
    EXPECT_FLOAT_EQ(0.8f, k.model.value);
}

TEST(QelFilmStrip, FramesOfAHundredFrameStrip)
{
    qelValueModel m;
    m.setMin(0);
    m.setMax(1);
    m.setValue(0.5f);
    qelFilmStripFrames f = qelSelectFilmStripFrames(m, 6400 / 64);
    EXPECT_EQ(49, f.lower);
    EXPECT_EQ(50, f.upper);
    EXPECT_FLOAT_EQ(0.5f, f.lowerWeight);
    m.setValue(0.0f);
    f = qelSelectFilmStripFrames(m, 100);
    EXPECT_EQ(0, f.lower);
    EXPECT_FLOAT_EQ(1.0f, f.lowerWeight);
    m.setValue(1.0f);
    f = qelSelectFilmStripFrames(m, 100);
    EXPECT_EQ(99, f.lower);
    EXPECT_EQ(99, f.upper);
    f = qelSelectFilmStripFrames(m, 1);
    EXPECT_EQ(0, f.lower);
    EXPECT_EQ(0, f.upper);
    f = qelSelectFilmStripFrames(m, 0);
    EXPECT_EQ(0, f.lower);
}

TEST(QelFilmStrip, DetentFramesFollowTheIntegerTwoThirds)
{
    qelValueModel m;
    m.setMin(0);
    m.setMax(4);
    m.integerLocked = true;
    struct Case {
        float value, p;
    };
    const Case cases[] = {{2.5f, 0.5f}, {2.9f, 0.52667f}, {0.5f, 0.03333f}, {4.5f, 0.96667f}};
    for (const Case& c : cases) {
        m.setValue(c.value);
        const qelFilmStripFrames f = qelSelectFilmStripFrames(m, 101);
        EXPECT_NEAR(c.p * 100, f.lower + (1.0f - f.lowerWeight), 1e-3) << c.value;
    }
    qelValueModel flat;
    flat.setMin(2);
    flat.setMax(2);
    flat.integerLocked = true;
    flat.setValue(2);
    const qelFilmStripFrames f = qelSelectFilmStripFrames(flat, 10);
    EXPECT_GE(f.lower, 0);
    EXPECT_LE(f.upper, 9);
}

TEST(QelFilmStrip, DecorationLookupOrder)
{
    EXPECT_EQ((std::vector<wxString>{"r/s/filmstrip_23_b.png", "r/s/filmstrip_23_b.zkg", "r/s/filmstrip_2x_b.png",
                                     "r/s/filmstrip_2x_b.zkg"}),
              qelDecorationCandidates("r", "s", 23, -1));
    const std::vector<wxString> alternative = qelDecorationCandidates("r", "s", 23, 41);
    EXPECT_EQ("r/s/filmstrip_4x_b.png", alternative[2]);
    EXPECT_EQ("r/s/filmstrip_4x_b.zkg", alternative[3]);
    EXPECT_EQ("r/s/filmstrip_x_b.png", qelDecorationCandidates("r", "s", 7, -1)[2]);
    EXPECT_EQ("r/s/filmstrip_12x_b.png", qelDecorationCandidates("r", "s", 123, -1)[2]);
    EXPECT_NEAR(0.6f, qelDepthShading(0.5f, 90.0f), 1e-6);
    EXPECT_EQ(1.0f, qelDepthShading(0.0f, 90.0f));
}

TEST(QelPerspectiveButton, BodyFramesByPlaceOnThePanel)
{
    qelPerspectiveFrames f = qelSelectPerspectiveFrames(4, 200, 400, true);
    EXPECT_EQ(1, f.first);
    EXPECT_EQ(2, f.second);
    EXPECT_FLOAT_EQ(0.5f, f.weight);
    f = qelSelectPerspectiveFrames(4, 200, 400, false);
    EXPECT_EQ(5, f.first);
    EXPECT_EQ(6, f.second);
    f = qelSelectPerspectiveFrames(1, 300, 400, true);
    EXPECT_EQ(0, f.first);
    EXPECT_EQ(0, f.second);
    f = qelSelectPerspectiveFrames(1, 300, 400, false);
    EXPECT_EQ(1, f.first);
    f = qelSelectPerspectiveFrames(4, 0, 400, true);
    EXPECT_EQ(0, f.first);
    EXPECT_FLOAT_EQ(1.0f, f.weight);
    EXPECT_FALSE(qelSelectPerspectiveFrames(0, 10, 400, true).valid);
}
