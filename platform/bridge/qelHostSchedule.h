// When a host's next audio block is due, learnt from its blocks' arrivals and
// lengths. A host keeps a schedule (its device's periods): a block later than
// expected is mostly the host's own lateness, and its next block still keeps to
// the schedule, so the schedule drifts only slowly towards late blocks. An
// earlier block sets it; one later than the bound (a pause, a stop) starts it
// again.
#pragma once

#include <cstdint>

class qelHostSchedule {
public:
    explicit constexpr qelHostSchedule(int64_t lostNs) noexcept : lost(lostNs) {}

    // A block periodNs long arrived at arrivedNs.
    void arrived(int64_t arrivedNs, int64_t periodNs) noexcept
    {
        const int64_t late = arrivedNs - next;
        const int64_t kept = !started || late <= 0 || late > lost ? arrivedNs : next + late / 8;
        next = kept + (periodNs > 0 ? periodNs : 0);
        started = true;
    }

    // When the next block is expected; 0 before the first.
    int64_t due() const noexcept { return next; }

private:
    int64_t lost;
    int64_t next = 0;
    bool started = false;
};
