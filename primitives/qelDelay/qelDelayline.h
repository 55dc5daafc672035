// Fixed-length sample delay and the recirculating line of the reverb network.
#pragma once

#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelWide.h"

#include <algorithm>
#include <cstring>
#include <memory>

// A plain delay: the output is the input of `length` samples earlier; length 0 passes through.
template <typename T, int P>
class qelcDelayline {
public:
    qelcDelayline() = default;
    virtual ~qelcDelayline() = default;
    qelcDelayline(const qelcDelayline&) = delete;
    qelcDelayline& operator=(const qelcDelayline&) = delete;

    // Replaces the buffer (zeroed); a negative length is taken by its magnitude.
    void setLength(int samples)
    {
        length = samples < 0 ? -samples : samples;
        capacity = length > 4 ? length : 4;
        gliding = false;
        buffer.reset(new T[capacity]());
        writeIndex = 0;
        readIndex = 0;
    }

    // Allocates room for up to `samples` (at least 4) and leaves the line empty
    // (length 0) until resize() gives it a length.
    void reserve(int samples)
    {
        setLength(samples);
        length = 0;
    }

    // A fresh line of `samples` (magnitude, at most the capacity) inside the
    // buffer already held: zeroed, both positions 0, so it delays by exactly
    // its length. Allocates nothing.
    void resize(int samples) noexcept
    {
        if (samples < 0) samples = -samples;
        length = samples < capacity ? samples : capacity;
        gliding = false;
        writeIndex = 0;
        readIndex = 0;
        if (buffer)
            std::memset(static_cast<void*>(buffer.get()), 0,
                        sizeof(T) * static_cast<size_t>(length > 4 ? length : (capacity < 4 ? capacity : 4)));
    }

    // Sets the delay to `samples` behind the write position, kept within 1..length.
    void setDelay(int samples) noexcept
    {
        gliding = false;
        if (length <= 0) return;
        if (samples > length) samples = length;
        if (samples < 1) samples = 1;
        readIndex = writeIndex - samples;
        if (readIndex < 0) readIndex += length;
    }

    // Sets the delay to `samples` behind the write position, kept within
    // 0..length: as setDelay, and 0 passes the input through while the line
    // keeps storing it (a later glide starts from it).
    void setDistance(int samples) noexcept
    {
        if (length <= 0) return;
        if (samples >= 1) {
            setDelay(samples);
            return;
        }
        gliding = true;
        distance = glideTarget = glideStep = T(0);
        glideLeft = 0;
    }

    // Moves the delay to `samples` (kept within 0..length) along a straight
    // line over `over` samples (at least 1), reading between stored samples
    // meanwhile; once it stands on a whole number of samples the line reads
    // as setDelay left it. A glide that has not arrived starts from where it
    // stands. audio thread
    void glideTo(T samples, int over) noexcept
    {
        if (length <= 0) return;
        if (!(samples >= T(0))) samples = T(0);
        if (samples > static_cast<T>(length)) samples = static_cast<T>(length);
        if (!gliding) distance = static_cast<T>(blockRoom());
        gliding = true;
        glideTarget = samples;
        glideLeft = over > 1 ? over : 1;
        glideStep = (glideTarget - distance) / static_cast<T>(glideLeft);
    }
    bool isGliding() const noexcept { return gliding; }
    // Whole samples the line delays by now (0: it passes the input through).
    int delaySamples() const noexcept
    {
        if (length < 1) return 0;
        return gliding ? static_cast<int>(distance) : blockRoom();
    }

    inline T inline_process(T x) noexcept  // audio thread
    {
        if (length < 1) return x;
        if (gliding) return glide(x);
        const T y = buffer[readIndex];
        buffer[writeIndex] = x;
        if (++readIndex >= length) readIndex = 0;
        if (++writeIndex >= length) writeIndex = 0;
        return y;
    }

    // Block forms. A block no longer than blockRoom() reads nothing that it
    // writes itself, so its outputs can all be read before its inputs are
    // stored: readAhead gives the next count outputs, writeBlock stores count
    // inputs and advances. processBlock is inline_process over a block (x and
    // y apart), sample by sample when the block is too long. audio thread
    int blockRoom() const noexcept
    {
        if (length < 1 || gliding) return 0;
        const int distance = writeIndex - readIndex;
        return distance > 0 ? distance : distance + length;
    }
    void readAhead(T* y, int count) const noexcept
    {
        for (int done = 0, r = readIndex; done < count;) {
            const int n = std::min(count - done, length - r);
            std::memcpy(y + done, buffer.get() + r, sizeof(T) * static_cast<size_t>(n));
            done += n;
            r = 0;
        }
    }
    void writeBlock(const T* x, int count) noexcept
    {
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, length - writeIndex);
            std::memcpy(buffer.get() + writeIndex, x + done, sizeof(T) * static_cast<size_t>(n));
            done += n;
            if ((writeIndex += n) >= length) writeIndex = 0;
        }
        if ((readIndex += count) >= length) readIndex -= length;
    }
    void processBlock(const T* x, T* y, int count) noexcept
    {
        if (length < 1) {
            std::memcpy(y, x, sizeof(T) * static_cast<size_t>(count));
        } else if (count > blockRoom()) {
            for (int i = 0; i < count; ++i) y[i] = inline_process(x[i]);
        } else {
            readAhead(y, count);
            writeBlock(x, count);
        }
    }

    void clear() noexcept
    {
        if (buffer) std::memset(static_cast<void*>(buffer.get()), 0, sizeof(T) * static_cast<size_t>(capacity));
    }

    int length = 0;
    int capacity = 0;  // samples the buffer holds
    int readIndex = 0;
    int writeIndex = 0;
    std::unique_ptr<T[]> buffer;

private:
    // The input of k samples ago (1 <= k <= length), before this sample's store;
    // a glide at 0 samples reads the input itself.
    T past(int k) const noexcept
    {
        const int at = writeIndex - k;
        return buffer[at < 0 ? at + length : at];
    }
    T glide(T x) noexcept
    {
        if (glideLeft > 0) distance = --glideLeft == 0 ? glideTarget : distance + glideStep;
        const int k = static_cast<int>(distance);
        const T f = distance - static_cast<T>(k);
        T y = k == 0 ? x : past(k);
        if (f != T(0) && k < length) y += f * (past(k + 1) - y);
        buffer[writeIndex] = x;
        if (++writeIndex >= length) writeIndex = 0;
        if (glideLeft == 0 && f == T(0) && k >= 1) {
            gliding = false;
            readIndex = writeIndex - k;
            if (readIndex < 0) readIndex += length;
        }
        return y;
    }

    bool gliding = false;
    T distance = T(0);  // samples behind the write position, while gliding
    T glideTarget = T(0);
    T glideStep = T(0);
    int glideLeft = 0;
};

// One line of the reverb network: used as a comb or as a diffusion line; the
// difference lies only in the per-sample formula the channel applies.
template <typename T, int P>
class qelcAllpass {
public:
    explicit qelcAllpass(int lineSize)
        : inputHistory(new T[lineSize]()), size(lineSize), outputHistory(new T[lineSize]())
    {
    }
    virtual ~qelcAllpass() = default;
    qelcAllpass(const qelcAllpass&) = delete;
    qelcAllpass& operator=(const qelcAllpass&) = delete;

    // Both histories are read `distance` samples behind their write positions
    // (1 <= distance <= size).
    void setReadDistance(int distance) noexcept
    {
        if (distance > size) distance = size;
        if (distance < 1) distance = 1;
        inputRead = inputWrite - distance;
        if (inputRead < 0) inputRead += size;
        outputRead = outputWrite - distance;
        if (outputRead < 0) outputRead += size;
    }

    int readDistance() const noexcept
    {
        const int d = inputWrite - inputRead;
        return d <= 0 ? d + size : d;
    }

    void setGain(T g) noexcept
    {
        gain = g;
        gainSquared = g * g;
    }

    // y[n] = u[n-d] + g * y[n-d]
    inline T inline_comb(T u) noexcept  // audio thread
    {
        const T y = inputHistory[inputRead] + gain * outputHistory[outputRead];
        store(u, y);
        return y;
    }

    // y[n] = -g * u[n] + (1 - g^2) * (u[n-d] + g * y[n-d]); the network's diffusion
    // step, deliberately not a true all-pass.
    inline T inline_allpass(T u) noexcept  // audio thread
    {
        const T y = -gain * u + (T(1) - gainSquared) * (gain * outputHistory[outputRead] + inputHistory[inputRead]);
        store(u, y);
        return y;
    }

    // The comb or diffusion step over a block: y[i] is what inline_comb or
    // inline_allpass would answer for u[i] (u and y apart). When the block is no longer than
    // the read distance no read can meet a write of the same block, so the
    // reads run first, in stretches that do not wrap, and the stores follow.
    // audio thread
    void combBlock(const T* u, T* y, int count) noexcept
    {
        if (count > readDistance()) {
            for (int i = 0; i < count; ++i) y[i] = inline_comb(u[i]);
            return;
        }
        const T g = gain;
        runStretches(u, y, count, [g](const T* in, const T* out, const T*, T* y, int n) {
            for (int i = 0; i < n; ++i) y[i] = in[i] + g * out[i];
        });
    }
    void allpassBlock(const T* u, T* y, int count) noexcept
    {
        if (count > readDistance()) {
            for (int i = 0; i < count; ++i) y[i] = inline_allpass(u[i]);
            return;
        }
        const T g = gain;
        const T h = T(1) - gainSquared;
        runStretches(u, y, count, [g, h](const T* in, const T* out, const T* u, T* y, int n) {
            for (int i = 0; i < n; ++i) y[i] = -g * u[i] + h * (g * out[i] + in[i]);
        });
    }

    // The comb step with its stores apart, for a block no longer than the read
    // distance: the owner works the outputs out from what the line holds
    // (qelcReverbchannel::linesAhead); combFeed then stores the block's
    // inputs. audio thread
    void combFeed(const T* u, int count) noexcept
    {
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, size - inputWrite);
            std::memcpy(inputHistory.get() + inputWrite, u + done, sizeof(T) * static_cast<size_t>(n));
            done += n;
            if ((inputWrite += n) >= size) inputWrite -= size;
        }
    }
    // allpassBlock with the samples of each stretch in whole registers. audio thread
    void allpassWide(const T* u, T* y, int count) noexcept
    {
        if (count > readDistance()) {
            for (int i = 0; i < count; ++i) y[i] = inline_allpass(u[i]);
            return;
        }
        const T g = gain;
        const T h = T(1) - gainSquared;
        T* in = inputHistory.get();
        T* out = outputHistory.get();
        for (int done = 0; done < count;) {
            int n = count - done;
            for (int position : {inputRead, outputRead, inputWrite, outputWrite})
                if (size - position < n) n = size - position;
            // Every register's reads come before its stores: a store never
            // reaches a read of the same stretch that is still to come.
            const T* a = in + inputRead;
            const T* b = out + outputRead;
            T* storedIn = in + inputWrite;
            T* storedOut = out + outputWrite;
            const T* x = u + done;
            T* z = y + done;
            qelWideLoop<T>(n, [&](int i, auto lanes) {
                const auto v = qelWideLoad(x + i, lanes);
                const auto w = -g * v + h * (g * qelWideLoad(b + i, lanes) + qelWideLoad(a + i, lanes));
                qelWideStore(z + i, w);
                qelWideStore(storedIn + i, v);
                qelWideStore(storedOut + i, w);
            });
            for (int* position : {&inputRead, &outputRead, &inputWrite, &outputWrite})
                if ((*position += n) >= size) *position -= size;
            done += n;
        }
    }

    std::unique_ptr<T[]> inputHistory;
    int size;
    std::unique_ptr<T[]> outputHistory;
    int inputWrite = 0;
    int inputRead = 0;
    int outputWrite = 0;
    int outputRead = 0;
    T gain = T(0.5);
    T gainSquared = T(0.25);

private:
    template <typename Step>
    inline void runStretches(const T* u, T* y, int count, Step step) noexcept
    {
        T* in = inputHistory.get();
        T* out = outputHistory.get();
        for (int done = 0; done < count;) {
            int n = count - done;
            for (int position : {inputRead, outputRead, inputWrite, outputWrite})
                if (size - position < n) n = size - position;
            step(in + inputRead, out + outputRead, u + done, y + done, n);
            std::memcpy(in + inputWrite, u + done, sizeof(T) * static_cast<size_t>(n));
            std::memcpy(out + outputWrite, y + done, sizeof(T) * static_cast<size_t>(n));
            for (int* position : {&inputRead, &outputRead, &inputWrite, &outputWrite})
                if ((*position += n) >= size) *position -= size;
            done += n;
        }
    }

    inline void store(T u, T y) noexcept
    {
        inputHistory[inputWrite] = u;
        outputHistory[outputWrite] = y;
        if (++inputWrite >= size) inputWrite = 0;
        if (++inputRead >= size) inputRead = 0;
        if (++outputWrite >= size) outputWrite = 0;
        if (++outputRead >= size) outputRead = 0;
    }
};
