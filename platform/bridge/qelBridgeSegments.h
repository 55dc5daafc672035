// Shared segments handed out in turn, one to each process that is started: at
// most one is current. Any thread enters the current one without a lock and
// stays in it for as long as its work takes; the one thread that makes and
// publishes segments (the owner) unmaps one that is no longer current only
// once no thread is in it. So a process started earlier never holds the
// current segment, and no thread ever touches a segment that is gone.
#pragma once

#include "platform/bridge/qelBridgeSegment.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class qelBridgeSegments {
public:
    // The current one, a retired one a slow thread is still in, a fresh one being
    // made: one to spare.
    static constexpr int kSlots = 4;

    // A thread's stay in the segment that was current when it entered.
    class Entry {
    public:
        Entry() = default;
        ~Entry() { leave(); }
        Entry(Entry&& other) noexcept { *this = static_cast<Entry&&>(other); }
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        explicit operator bool() const noexcept { return base != nullptr; }
        void* data() const noexcept { return base; }
        // The publication the segment came in (never 0).
        uint32_t generation() const noexcept { return made; }
        // Ends the stay before the entry goes; data() is null from here on.
        void leave() noexcept;

    private:
        friend class qelBridgeSegments;
        std::atomic<uint32_t>* users = nullptr;
        void* base = nullptr;
        uint32_t made = 0;
    };

    qelBridgeSegments() = default;
    qelBridgeSegments(const qelBridgeSegments&) = delete;
    qelBridgeSegments& operator=(const qelBridgeSegments&) = delete;

    // Owner: a fresh zeroed segment of `bytes` (close-on-exec), not yet current;
    // its slot, or -1 when there is no memory or no free slot.
    int make(size_t bytes);
    void* data(int slot) const noexcept { return slots[slot].segment.data(); }
    int fd(int slot) const noexcept { return slots[slot].segment.fd(); }
    // Owner: keeps the slot's pages in memory (false when the system refuses).
    bool lock(int slot) { return slots[slot].segment.lock(); }
    // Owner: makes the slot current; the one before is retired, for
    // dropRetired. Answers the publication's generation.
    uint32_t publish(int slot);
    // Owner: drops a slot made and never published.
    void discard(int slot);
    // Owner: unmaps each retired segment no thread is in; answers how many
    // retired ones are left.
    int dropRetired();

    // Any thread: enters the current segment (an empty entry when there is
    // none). No lock, no allocation, no system call.
    Entry enter() noexcept;

private:
    enum class State { kFree, kMade, kCurrent, kRetired };
    struct Slot {
        qelBridgeSegment segment;
        std::atomic<uint32_t> users{0};  // threads that entered or are entering it
        std::atomic<void*> base{nullptr};
        std::atomic<uint32_t> generation{0};
        State state = State::kFree;  // the owner's
    };
    Slot slots[kSlots];
    std::atomic<int> current{-1};
    uint32_t generations = 0;  // the owner's
};
