// Fixed-width little-endian record fields, name fields, aligned sample storage,
// element queues, tapers and the level law.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

class wxString;

// ---------------------------------------------------------------------------
// Record fields. Each occupies exactly its width with no alignment gap, so
// packed records built from them match the stored layout byte for byte.

// A little-endian value at b, any alignment (little-endian hosts only: checked below).
template <typename T>
inline T qelLoadLe(const void* b) noexcept
{
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}
template <typename T>
inline void qelStoreLe(void* b, T v) noexcept
{
    std::memcpy(b, &v, sizeof(T));
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "record fields assume a little-endian host");

#pragma pack(push, 1)

template <typename T>
class qelLeField {
public:
    qelLeField() = default;  // left unset: records are filled by their loaders
    qelLeField(T v) noexcept { qelStoreLe(bytes, v); }
    qelLeField& operator=(T v) noexcept
    {
        qelStoreLe(bytes, v);
        return *this;
    }
    operator T() const noexcept { return qelLoadLe<T>(bytes); }
    T getNative() const noexcept { return qelLoadLe<T>(bytes); }
    T raw() const noexcept { return qelLoadLe<T>(bytes); }

private:
    unsigned char bytes[sizeof(T)];
};

using int16le = qelLeField<int16_t>;
using int32le = qelLeField<int32_t>;
using uint32le = qelLeField<uint32_t>;
using uint64le = qelLeField<uint64_t>;
using float64le = qelLeField<double>;

// NaN, infinity or a denormal: the single-precision values that cleaning replaces.
inline bool qelIsUncleanFloat(float v) noexcept
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const uint32_t exponent = bits & 0x7f800000u;
    return exponent == 0x7f800000u || (exponent == 0 && (bits & 0x007fffffu) != 0);
}

// Cleans a float taken from a record or a control: NaN/inf -> 0.5, denormal -> +0.
inline float qelCleanFloat(float v) noexcept
{
    if (!qelIsUncleanFloat(v)) return v;
    return std::isfinite(v) ? 0.0f : 0.5f;
}

// Single float field: stores what is assigned, reads cleaned.
class float32le {
public:
    float32le() = default;
    float32le(float v) noexcept { qelStoreLe(bytes, v); }
    float32le& operator=(float v) noexcept
    {
        qelStoreLe(bytes, v);
        return *this;
    }
    operator float() const noexcept { return getNative(); }
    float getNative() const noexcept { return qelCleanFloat(raw()); }
    float raw() const noexcept { return qelLoadLe<float>(bytes); }

private:
    unsigned char bytes[4];
};

// Boolean field: 2006 stands for true; any other stored value reads false.
class boolxe {
public:
    static constexpr int32_t kTrue = 2006;
    boolxe() = default;
    boolxe(bool v) noexcept { qelStoreLe<int32_t>(bytes, v ? kTrue : 0); }
    boolxe& operator=(bool v) noexcept
    {
        qelStoreLe<int32_t>(bytes, v ? kTrue : 0);
        return *this;
    }
    operator bool() const noexcept { return raw() == kTrue; }
    int32_t raw() const noexcept { return qelLoadLe<int32_t>(bytes); }
    void setRaw(int32_t v) noexcept { qelStoreLe<int32_t>(bytes, v); }

private:
    unsigned char bytes[4];
};

#pragma pack(pop)

static_assert(sizeof(int16le) == 2 && sizeof(int32le) == 4 && sizeof(uint32le) == 4);
static_assert(sizeof(uint64le) == 8 && sizeof(float32le) == 4 && sizeof(float64le) == 8);
static_assert(sizeof(boolxe) == 4);

// ---------------------------------------------------------------------------
// Name fields: UTF-32 big-endian code units, zero-filled, at least one zero unit.

// Writes text (in the local 8-bit character set) into a name field of byteSize bytes.
void string2storage(const std::string& text, void* storage, int byteSize);
// Reads a name field of byteSize bytes; never reads past the field. Null gives "".
std::string storage2string(const void* storage, int byteSize);
// The same for text held as a wxString, without a trip through the 8-bit set.
void qelNameToStorage(const wxString& text, void* storage, int byteSize);
wxString qelStorageToName(const void* storage, int byteSize);

// ---------------------------------------------------------------------------
// Numeric helpers (single precision).

float linToLogTaper(float x, float t);
inline float linToLogTaperA(float x) { return linToLogTaper(x, 0.1f); }
inline float linToLogTaperB(float x) { return linToLogTaper(x, 0.3f); }

// The system's level law: dB = kLevelLaw ln(gain). Single-precision code uses
// static_cast<float>(kLevelLaw), the same value as the float literal.
constexpr double kLevelLaw = 8.656;
// The level law on a gain. Gain <= 0 gives kQelMinusInfDb.
constexpr float kQelMinusInfDb = -3.4028235e38f;
float qelGainToDb(float gain);
// Inverse of the level law: gain = exp(dB / kLevelLaw); kQelMinusInfDb gives 0.
float qelDbToGain(float dB);
float qelParallellResistors(float a, float b);

// True when each of the n values is finite (coefficient and table checks).
template <typename T>
inline bool qelAllFinite(const T* values, size_t n) noexcept
{
    for (size_t i = 0; i < n; i++)
        if (!std::isfinite(values[i])) return false;
    return true;
}
template <typename T>
inline bool qelAllFinite(std::initializer_list<T> values) noexcept
{
    return qelAllFinite(values.begin(), values.size());
}

// ---------------------------------------------------------------------------
// qelSafeStorage: growable array whose data is 32-byte aligned.

template <typename T>
class qelSafeStorage {
public:
    static constexpr int kSlack = 32;  // extra elements per allocation

    qelSafeStorage() = default;
    explicit qelSafeStorage(int n)
    {
        if (n > 0) enlarge(n);
    }
    ~qelSafeStorage() { release(); }
    qelSafeStorage(const qelSafeStorage&) = delete;
    qelSafeStorage& operator=(const qelSafeStorage&) = delete;
    qelSafeStorage(qelSafeStorage&& o) noexcept { swap(o); }
    qelSafeStorage& operator=(qelSafeStorage&& o) noexcept
    {
        if (this != &o) {
            release();
            swap(o);
        }
        return *this;
    }

    // Grows to at least n elements, zero-filled past the old count. Returns n,
    // or 0 when the array does not own its data.
    int enlarge(int n)
    {
        if (!owns) return 0;
        if (count >= n) return n;
        T* newRaw = new T[static_cast<size_t>(n) + kSlack];
        T* newData = alignUp(newRaw);
        std::memset(static_cast<void*>(newData), 0, sizeof(T) * static_cast<size_t>(n));
        if (data != nullptr && count > 0)
            std::memcpy(static_cast<void*>(newData), data, sizeof(T) * static_cast<size_t>(count));
        delete[] rawBlock;
        rawBlock = newRaw;
        data = newData;
        count = n;
        owns = true;
        return n;
    }

    // Copies n elements from source[sourceIndex..] to data[targetIndex..], growing
    // first when owned. A non-owned array that is too small is written only as far
    // as it reaches.
    void copy(const T* source, int n, int sourceIndex, int targetIndex)
    {
        if (n <= 0 || targetIndex < 0) return;
        if (owns && n + targetIndex > count) enlarge(n + targetIndex);
        if (n + targetIndex > count) n = count - targetIndex;
        if (n <= 0) return;
        std::memmove(static_cast<void*>(data + targetIndex), source + sourceIndex, sizeof(T) * static_cast<size_t>(n));
    }

    // Moves n elements inside the array; the ranges may overlap.
    void move(int from, int to, int n)
    {
        if (n <= 0 || from < 0 || to < 0 || from + n > count || to + n > count) return;
        std::memmove(static_cast<void*>(data + to), data + from, sizeof(T) * static_cast<size_t>(n));
    }

    // Points the array at memory it does not own (it never grows or frees it).
    void attach(T* external, int n)
    {
        release();
        owns = false;
        data = external;
        count = n;
    }

    void zero()
    {
        if (data != nullptr && count > 0) std::memset(static_cast<void*>(data), 0, sizeof(T) * static_cast<size_t>(count));
    }

    T* getData() noexcept { return data; }
    const T* getData() const noexcept { return data; }
    int getCount() const noexcept { return count; }
    bool isOwner() const noexcept { return owns; }
    T& operator[](int i) noexcept { return data[i]; }
    const T& operator[](int i) const noexcept { return data[i]; }

private:
    static T* alignUp(T* p)
    {
        auto a = reinterpret_cast<uintptr_t>(p);
        a = (a + 31u) & ~static_cast<uintptr_t>(31u);
        return reinterpret_cast<T*>(a);
    }
    void release()
    {
        if (owns) delete[] rawBlock;
        rawBlock = nullptr;
        data = nullptr;
        count = 0;
        owns = true;
    }
    void swap(qelSafeStorage& o) noexcept
    {
        std::swap(rawBlock, o.rawBlock);
        std::swap(data, o.data);
        std::swap(count, o.count);
        std::swap(owns, o.owns);
    }

    T* rawBlock = nullptr;
    T* data = nullptr;
    int count = 0;
    bool owns = true;
};

// ---------------------------------------------------------------------------
// qelFifo: queue of elements; appends grow an owned buffer with 1024 elements of room.

template <typename T>
class qelFifo {
public:
    static constexpr int kHeadroom = 1024;

    qelFifo() = default;
    virtual ~qelFifo() = default;

    // Appends n elements (zeros when source is null). Returns the count appended
    // (fewer only when the buffer is not owned and too small).
    int append(const T* source, int n)
    {
        if (n <= 0) return 0;
        changed = true;
        if (count + n > buffer.getCount()) {
            if (buffer.isOwner()) buffer.enlarge(count + n + kHeadroom);
            room = false;
            if (count + n > buffer.getCount()) n = buffer.getCount() - count;
            if (n <= 0) return 0;
        }
        if (source != nullptr)
            std::memcpy(static_cast<void*>(buffer.getData() + count), source, sizeof(T) * static_cast<size_t>(n));
        else
            std::memset(static_cast<void*>(buffer.getData() + count), 0, sizeof(T) * static_cast<size_t>(n));
        count += n;
        return n;
    }

    // Takes n elements from the front into destination (when given). Refuses
    // (returns false) when fewer than n are queued.
    bool take(T* destination, int n)
    {
        if (n < 0 || n > count) return false;
        changed = true;
        if (destination != nullptr && n > 0)
            std::memcpy(static_cast<void*>(destination), buffer.getData(), sizeof(T) * static_cast<size_t>(n));
        buffer.move(n, 0, count - n);
        count -= n;
        return true;
    }

    void clear() noexcept { count = 0; }
    int getCount() const noexcept { return count; }
    int getCapacity() const noexcept { return buffer.getCount(); }
    T* getData() noexcept { return buffer.getData(); }
    const T* getData() const noexcept { return buffer.getData(); }
    bool hasChanged() const noexcept { return changed; }
    void clearChanged() noexcept { changed = false; }
    bool hadRoom() const noexcept { return room; }

private:
    bool changed = false;
    qelSafeStorage<T> buffer;
    qelSafeStorage<T> secondBuffer;
    int count = 0;
    bool room = false;
};
