// A fixed ring of small records for one writer and one reader, placed in shared
// memory: no allocation, no lock; a full ring refuses the record.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

template <typename T, uint32_t N>
class qelBridgeRing {
    static_assert((N & (N - 1)) == 0, "the length is a power of two");
    static_assert(std::is_trivially_copyable<T>::value, "records cross processes as bytes");

public:
    // writer
    bool push(const T& record) noexcept
    {
        const uint32_t tail = written.load(std::memory_order_relaxed);
        if (tail - read.load(std::memory_order_acquire) >= N) return false;
        items[tail & (N - 1)] = record;
        written.store(tail + 1, std::memory_order_release);
        return true;
    }
    // reader
    bool pop(T& record) noexcept
    {
        const uint32_t head = read.load(std::memory_order_relaxed);
        if (head == written.load(std::memory_order_acquire)) return false;
        record = items[head & (N - 1)];
        read.store(head + 1, std::memory_order_release);
        return true;
    }
    // Only while neither side runs.
    void clear() noexcept
    {
        written.store(0);
        read.store(0);
    }

private:
    std::atomic<uint32_t> written{0};
    std::atomic<uint32_t> read{0};
    T items[N];
};
