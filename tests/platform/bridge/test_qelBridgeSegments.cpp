#include "platform/bridge/qelBridgeSegments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

constexpr size_t kBytes = 1 << 16;

// Each segment made holds, before it is published, the generation it is
// published as (one more each time), so that a reader sees which one it is in.
uint32_t makeAndPublish(qelBridgeSegments& set, uint32_t& published)
{
    const int slot = set.make(kBytes);
    if (slot < 0) return 0;
    static_cast<std::atomic<uint32_t>*>(set.data(slot))->store(published + 1);
    published = set.publish(slot);
    return published;
}

// A thread that stays in a segment keeps it mapped after a fresh one became
// current; it is dropped once the thread leaves, and a thread entering now
// gets the fresh one.
TEST(BridgeSegments, ASegmentAThreadIsInIsDroppedOnlyOnceItLeaves)
{
    qelBridgeSegments set;
    uint32_t published = 0;
    EXPECT_FALSE(set.enter()) << "none is current yet";
    const uint32_t first = makeAndPublish(set, published);
    ASSERT_NE(0u, first);
    qelBridgeSegments::Entry stay = set.enter();
    ASSERT_TRUE(stay);
    EXPECT_EQ(first, stay.generation());

    const uint32_t second = makeAndPublish(set, published);
    ASSERT_NE(0u, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(1, set.dropRetired()) << "the first is still in use";
    EXPECT_EQ(first, static_cast<std::atomic<uint32_t>*>(stay.data())->load()) << "and still mapped";
    {
        const qelBridgeSegments::Entry now = set.enter();
        ASSERT_TRUE(now);
        EXPECT_EQ(second, now.generation());
        EXPECT_EQ(second, static_cast<std::atomic<uint32_t>*>(now.data())->load());
    }
    stay.leave();
    EXPECT_FALSE(stay);
    EXPECT_EQ(0, set.dropRetired());
}

// Slots in use are never handed out again: the current one, those threads
// are in, and one made but not published. A discarded one is free again.
TEST(BridgeSegments, NoSlotInUseIsMadeAgain)
{
    qelBridgeSegments set;
    uint32_t published = 0;
    makeAndPublish(set, published);
    qelBridgeSegments::Entry stays[qelBridgeSegments::kSlots];
    stays[0] = set.enter();
    for (int k = 1; k < qelBridgeSegments::kSlots; ++k) {
        makeAndPublish(set, published);
        stays[k] = set.enter();
    }
    EXPECT_EQ(-1, set.make(kBytes)) << "every slot is current or has a thread in it";
    stays[0].leave();
    EXPECT_EQ(qelBridgeSegments::kSlots - 2, set.dropRetired());
    const int fresh = set.make(kBytes);
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(-1, set.make(kBytes)) << "made, not yet published";
    set.discard(fresh);
    EXPECT_GE(set.make(kBytes), 0);
}

// Readers enter, read and leave without a pause while the owner publishes and
// drops segments as fast as it can: each reader only ever sees the segment it
// entered, whole (a dropped one would fault; the sanitizers see races).
TEST(BridgeSegments, ReadersNeverSeeASegmentDroppedUnderThem)
{
    qelBridgeSegments set;
    uint32_t published = 0;
    makeAndPublish(set, published);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> wrong{0}, entered{0};
    auto reader = [&] {
        while (!done.load()) {
            const qelBridgeSegments::Entry in = set.enter();
            if (!in) continue;
            const uint8_t* bytes = static_cast<const uint8_t*>(in.data());
            uint32_t sum = 0;
            for (size_t i = sizeof(uint32_t); i < kBytes; i += 4096) sum += bytes[i];
            if (static_cast<const std::atomic<uint32_t>*>(in.data())->load() != in.generation() || sum != 0)
                wrong.fetch_add(1);
            entered.fetch_add(1);
        }
    };
    std::thread a(reader), b(reader);
    for (int k = 0; k < 2000; ++k) {
        set.dropRetired();
        if (makeAndPublish(set, published) == 0) --k;  // every slot busy a moment: again
    }
    // Until the readers have entered a few times after the last publication.
    const uint32_t before = entered.load();
    for (int i = 0; i < 20000 && entered.load() < before + 100; ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(0u, wrong.load());
    EXPECT_EQ(0, set.dropRetired());
}

}  // namespace
