// A counter held one higher for a scope: the few "someone is inside" counts
// another thread waits on or reads (calls in progress, preparations under way).
#pragma once

#include <atomic>

struct qelScopedCount {
    std::atomic<int>& count;
    explicit qelScopedCount(std::atomic<int>& c) noexcept : count(c) { count.fetch_add(1); }
    ~qelScopedCount() { count.fetch_sub(1); }
    qelScopedCount(const qelScopedCount&) = delete;
    qelScopedCount& operator=(const qelScopedCount&) = delete;
};
