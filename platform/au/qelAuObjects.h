// Small reference-counted value objects exchanged between a host and a plug-in:
// strings (UTF-8), data, numbers, arrays, dictionaries and presets. Header only:
// each side compiles the same code, and an object is always freed by the code of
// the module that made it (through its own virtual destroy).
// Also a flat byte form, so a host can keep a saved state in its project file.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Implements shared value objects whose lifetime is an atomic reference count, and a byte encoding
// that turns a tree of them into a vector and back. A new object starts with one reference owned
// by its maker; containers and presets take their own reference to what they are given and drop it
// when destroyed. The kind tag drives both the checked casts of a dictionary lookup and the
// encoding, where the recursive write and read must agree case by case. The count is atomic, but
// the contents have no lock, so changing an object that several threads use needs outside
// synchronisation.
class qelAuObject {
public:
    // These values are the first byte of each encoded object, so renumbering one makes already
    // stored bytes unreadable or read as another kind.
    enum Kind : uint8_t { String = 1, Data = 2, Number = 3, Array = 4, Dictionary = 5, Preset = 6 };
    explicit qelAuObject(Kind k) : objectKind(k) {}
    qelAuObject(const qelAuObject&) = delete;
    qelAuObject& operator=(const qelAuObject&) = delete;
    Kind kind() const { return objectKind; }
    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference. The acquire-release order makes what other threads did before their own
        // release visible to the thread that destroys.
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }
    int retainCount() const { return refs.load(); }

protected:
    // Protected, so outside code cannot delete through a base pointer and bypass the count.
    virtual ~qelAuObject() = default;
    virtual void destroy() { delete this; }

private:
    std::atomic<int> refs{1};
    Kind objectKind;
};

inline void qelAuRelease(qelAuObject* object)
{
    if (object != nullptr) object->release();
}

class qelAuString : public qelAuObject {
public:
    explicit qelAuString(std::string utf8) : qelAuObject(String), text(std::move(utf8)) {}
    std::string text;
};

class qelAuData : public qelAuObject {
public:
    // Copies the bytes, so the caller's buffer may go away afterwards.
    qelAuData(const void* data, size_t size)
        : qelAuObject(Data), bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
    {
    }
    std::vector<uint8_t> bytes;
};

class qelAuNumber : public qelAuObject {
public:
    explicit qelAuNumber(int64_t v) : qelAuObject(Number), value(v) {}
    int64_t value;
};

// An array holds a reference to each element.
class qelAuArray : public qelAuObject {
public:
    qelAuArray() : qelAuObject(Array) {}
    // The item must not be null. The caller keeps its own reference and still has to release it.
    void append(qelAuObject* item)
    {
        item->retain();
        items.push_back(item);
    }
    size_t count() const { return items.size(); }
    // Borrowed and without a range check: i must be below count(), and a caller that outlives the
    // array must retain the item.
    qelAuObject* at(size_t i) const { return items[i]; }

protected:
    ~qelAuArray() override
    {
        for (auto* item : items) item->release();
    }

private:
    std::vector<qelAuObject*> items;
};

// A dictionary holds a reference to each value; keys are unique.
class qelAuDictionary : public qelAuObject {
public:
    qelAuDictionary() : qelAuObject(Dictionary) {}
    void set(const std::string& key, qelAuObject* value)
    {
        // Retain comes before the release below: if the same object is set again under its key and
        // the dictionary holds the only reference, the count goes 1, 2, 1 instead of reaching 0
        // and destroying it.
        value->retain();
        for (auto& entry : entries) {
            if (entry.first == key) {
                entry.second->release();
                entry.second = value;
                return;
            }
        }
        entries.emplace_back(key, value);
    }
    // A missing key is ignored. Pointers borrowed earlier through get may dangle after this.
    void remove(const std::string& key)
    {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].first == key) {
                entries[i].second->release();
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }
    // Borrowed (null when missing).
    qelAuObject* get(const std::string& key) const
    {
        for (const auto& entry : entries)
            if (entry.first == key) return entry.second;
        return nullptr;
    }
    // The result is borrowed, and null both for a missing key and for a value of another kind. The
    // cast relies on k alone, so T and k must name the same type.
    template <typename T>
    T* getAs(const std::string& key, qelAuObject::Kind k) const
    {
        qelAuObject* value = get(key);
        return value != nullptr && value->kind() == k ? static_cast<T*>(value) : nullptr;
    }
    // Entries stay in the order their keys were first set; replacing a value keeps its place. The
    // encoding follows this order.
    const std::vector<std::pair<std::string, qelAuObject*>>& all() const { return entries; }

protected:
    ~qelAuDictionary() override
    {
        for (auto& entry : entries) entry.second->release();
    }

private:
    std::vector<std::pair<std::string, qelAuObject*>> entries;
};

// A preset: its number (factory presets 0 up, user presets below 0) and its name.
class qelAuPreset : public qelAuObject {
public:
    qelAuPreset(int32_t number, qelAuString* presetName) : qelAuObject(Preset), presetNumber(number), name(presetName)
    {
        if (name != nullptr) name->retain();
    }
    int32_t presetNumber;
    qelAuString* name;

protected:
    ~qelAuPreset() override { qelAuRelease(name); }
};

// ---------------------------------------------------------------------------
// Flat byte form: a kind byte, then the kind's content; lengths are 32-bit little-endian.

namespace qelAuFlat {

inline void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void putBytes(std::vector<uint8_t>& out, const void* data, size_t size)
{
    putU32(out, static_cast<uint32_t>(size));
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Appends to out and calls itself for nested values; object must not be null. The reader refuses
// anything nested deeper than 16 levels below the top object, so a tree meant to be read back has
// to stay within that.
inline void write(std::vector<uint8_t>& out, const qelAuObject* object)
{
    out.push_back(object->kind());
    switch (object->kind()) {
    case qelAuObject::String: {
        const auto& s = static_cast<const qelAuString*>(object)->text;
        putBytes(out, s.data(), s.size());
        break;
    }
    case qelAuObject::Data: {
        const auto& b = static_cast<const qelAuData*>(object)->bytes;
        putBytes(out, b.data(), b.size());
        break;
    }
    case qelAuObject::Number: {
        // Going through unsigned keeps the bit pattern of negative numbers: -1 becomes eight FF
        // bytes.
        const auto v = static_cast<uint64_t>(static_cast<const qelAuNumber*>(object)->value);
        putU32(out, uint32_t(v));
        putU32(out, uint32_t(v >> 32));
        break;
    }
    case qelAuObject::Array: {
        const auto* a = static_cast<const qelAuArray*>(object);
        putU32(out, static_cast<uint32_t>(a->count()));
        for (size_t i = 0; i < a->count(); ++i) write(out, a->at(i));
        break;
    }
    case qelAuObject::Dictionary: {
        const auto& entries = static_cast<const qelAuDictionary*>(object)->all();
        putU32(out, static_cast<uint32_t>(entries.size()));
        for (const auto& e : entries) {
            // A key is written as length and text without a kind byte, since it can only be a
            // string.
            putBytes(out, e.first.data(), e.first.size());
            write(out, e.second);
        }
        break;
    }
    case qelAuObject::Preset: {
        const auto* p = static_cast<const qelAuPreset*>(object);
        putU32(out, static_cast<uint32_t>(p->presetNumber));
        // A null name is written as an empty one, so it comes back as an empty string object, not
        // as null.
        const std::string name = p->name != nullptr ? p->name->text : std::string();
        putBytes(out, name.data(), name.size());
        break;
    }
    }
}

// A cursor over borrowed memory, which must outlive it. Each call checks the remaining length
// before touching a byte and returns false when too little is left.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p(data), left(size) {}
    bool u32(uint32_t& v)
    {
        if (left < 4) return false;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return true;
    }
    bool bytes(const uint8_t*& data, uint32_t& size)
    {
        // The length is read first, so size is compared with what follows it: with 10 bytes left
        // and a length of 7, only 6 remain and the call fails. The four length bytes are then
        // already consumed, so a caller should give up after a failure.
        if (!u32(size) || size > left) return false;
        data = p;
        p += size;
        left -= size;
        return true;
    }
    bool byte(uint8_t& v)
    {
        if (left < 1) return false;
        v = *p++;
        --left;
        return true;
    }
    size_t remaining() const { return left; }

private:
    const uint8_t* p;
    size_t left;
};

// Null for damaged input. Nesting is limited so hostile input cannot exhaust the stack.
inline qelAuObject* read(Reader& in, int depth = 0)
{
    uint8_t kind = 0;
    if (depth > 16 || !in.byte(kind)) return nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    switch (kind) {
    case qelAuObject::String:
        if (!in.bytes(data, size)) return nullptr;
        return new qelAuString(std::string(reinterpret_cast<const char*>(data), size));
    case qelAuObject::Data:
        if (!in.bytes(data, size)) return nullptr;
        return new qelAuData(data, size);
    case qelAuObject::Number: {
        uint32_t lo = 0, hi = 0;
        if (!in.u32(lo) || !in.u32(hi)) return nullptr;
        return new qelAuNumber(static_cast<int64_t>(uint64_t(hi) << 32 | lo));
    }
    case qelAuObject::Array: {
        uint32_t n = 0;
        // Every element takes at least its kind byte, so a count above the remaining bytes is
        // rejected before the loop starts.
        if (!in.u32(n) || n > in.remaining()) return nullptr;
        auto* array = new qelAuArray;
        for (uint32_t i = 0; i < n; ++i) {
            qelAuObject* item = read(in, depth + 1);
            if (item == nullptr) {
                // Releasing the partial array also releases the items appended so far.
                array->release();
                return nullptr;
            }
            array->append(item);
            // The array has taken its own reference; dropping the one from creation leaves it the
            // sole owner.
            item->release();
        }
        return array;
    }
    case qelAuObject::Dictionary: {
        uint32_t n = 0;
        if (!in.u32(n) || n > in.remaining()) return nullptr;
        auto* dictionary = new qelAuDictionary;
        for (uint32_t i = 0; i < n; ++i) {
            qelAuObject* value = nullptr;
            // A failed key leaves value null, so the single test below covers a bad key and a bad
            // value.
            if (in.bytes(data, size)) value = read(in, depth + 1);
            if (value == nullptr) {
                dictionary->release();
                return nullptr;
            }
            // data and size still describe the key, because the nested read uses its own locals.
            // If a key occurs twice, the later value replaces the earlier one.
            dictionary->set(std::string(reinterpret_cast<const char*>(data), size), value);
            value->release();
        }
        return dictionary;
    }
    case qelAuObject::Preset: {
        uint32_t number = 0;
        if (!in.u32(number) || !in.bytes(data, size)) return nullptr;
        auto* name = new qelAuString(std::string(reinterpret_cast<const char*>(data), size));
        auto* preset = new qelAuPreset(static_cast<int32_t>(number), name);
        name->release();
        return preset;
    }
    default:
        return nullptr;
    }
}

}  // namespace qelAuFlat

// A null object gives an empty vector, which unflattens to null again.
inline std::vector<uint8_t> qelAuFlatten(const qelAuObject* object)
{
    std::vector<uint8_t> out;
    if (object != nullptr) qelAuFlat::write(out, object);
    return out;
}

// A new object (caller releases), or null when the bytes are damaged or trail garbage.
inline qelAuObject* qelAuUnflatten(const uint8_t* data, size_t size)
{
    qelAuFlat::Reader in(data, size);
    qelAuObject* object = qelAuFlat::read(in);
    // The object must use up the whole input: a number takes 9 bytes, so 10 bytes starting with a
    // valid number are refused.
    if (object != nullptr && in.remaining() != 0) {
        object->release();
        return nullptr;
    }
    return object;
}
