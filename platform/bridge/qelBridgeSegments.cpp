#include "platform/bridge/qelBridgeSegments.h"

qelBridgeSegments::Entry& qelBridgeSegments::Entry::operator=(Entry&& other) noexcept
{
    if (this != &other) {
        leave();
        users = other.users;
        base = other.base;
        made = other.made;
        other.users = nullptr;
        other.base = nullptr;
        other.made = 0;
    }
    return *this;
}

void qelBridgeSegments::Entry::leave() noexcept
{
    if (users != nullptr) users->fetch_sub(1, std::memory_order_seq_cst);
    users = nullptr;
    base = nullptr;
    made = 0;
}

int qelBridgeSegments::make(size_t bytes)
{
    for (int s = 0; s < kSlots; ++s) {
        Slot& slot = slots[s];
        // A thread that saw the slot current long ago may count itself in it for a
        // moment (it then sees it is not current and leaves): not free until it has.
        if (slot.state != State::kFree || slot.users.load(std::memory_order_seq_cst) != 0) continue;
        if (!slot.segment.create(bytes)) return -1;
        slot.base.store(slot.segment.data(), std::memory_order_relaxed);
        slot.state = State::kMade;
        return s;
    }
    return -1;
}

uint32_t qelBridgeSegments::publish(int slot)
{
    if (++generations == 0) generations = 1;
    slots[slot].generation.store(generations, std::memory_order_relaxed);
    slots[slot].state = State::kCurrent;
    const int before = current.exchange(slot, std::memory_order_seq_cst);
    if (before >= 0) slots[before].state = State::kRetired;
    return generations;
}

void qelBridgeSegments::discard(int slot)
{
    Slot& s = slots[slot];
    if (s.state != State::kMade) return;
    s.base.store(nullptr, std::memory_order_relaxed);
    s.segment.release();
    s.state = State::kFree;
}

int qelBridgeSegments::dropRetired()
{
    int left = 0;
    for (Slot& s : slots) {
        if (s.state != State::kRetired) continue;
        // Not current any more: a thread counted in it entered before it was
        // retired, and one counting itself in now leaves without touching it.
        if (s.users.load(std::memory_order_seq_cst) != 0) {
            ++left;
            continue;
        }
        s.base.store(nullptr, std::memory_order_relaxed);
        s.segment.release();
        s.state = State::kFree;
    }
    return left;
}

qelBridgeSegments::Entry qelBridgeSegments::enter() noexcept
{
    Entry entry;
    // A publication between the two looks: look again (the owner publishes
    // once for each process it starts, so a few tries always settle).
    for (int tries = 0; tries < 4; ++tries) {
        const int s = current.load(std::memory_order_seq_cst);
        if (s < 0) return entry;
        Slot& slot = slots[s];
        slot.users.fetch_add(1, std::memory_order_seq_cst);
        if (current.load(std::memory_order_seq_cst) == s) {
            entry.users = &slot.users;
            entry.base = slot.base.load(std::memory_order_relaxed);
            entry.made = slot.generation.load(std::memory_order_relaxed);
            return entry;
        }
        slot.users.fetch_sub(1, std::memory_order_seq_cst);
    }
    return entry;
}
