// One reverb channel: damping low pass, optional vibrato, parallel combs and a short
// series of diffusion lines, all sharing one feedback gain.
#pragma once

#include "primitives/qelDelay/qelDelayline.h"
#include "primitives/qelDelay/qelVibrato.h"
#include "primitives/qelFilter/qelFilterRun.h"
#include "primitives/qelFilter/qelGenfilter.h"

#include <memory>

template <typename T, int P>
class qelcReverbchannel {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;

    qelcReverbchannel() = default;
    virtual ~qelcReverbchannel() = default;
    qelcReverbchannel(const qelcReverbchannel&) = delete;
    qelcReverbchannel& operator=(const qelcReverbchannel&) = delete;

    // Rebuilds every line for `rate`; `length` sets the feedback, `spreadArgument`
    // (the channel index, 0 or 1) offsets the read positions.
    void setup(T rate, T length, T spreadArgument);
    // Changes the feedback of all lines; buffers and delays stay.
    void setLength(T length);
    // Modulation amount on the 0..10 scale; the first call sets the vibrato up.
    void setModulationLin10(T amount);

    // Damping, vibrato, combs 0..5, diffusion lines 0..2.
    inline T inline_process_modulation(T x) noexcept  // audio thread
    {
        const T a = damping.inline_process_2nd_denorm(x, 0);
        const T v = vibrato.inline_process(a, 0);
        T c = 0;
        for (int i = 0; i < 6; ++i) c += combs[i]->inline_comb(v);
        T y = allpasses[0]->inline_allpass(c);
        y = allpasses[1]->inline_allpass(y);
        return allpasses[2]->inline_allpass(y);
    }

    // Damping, combs 0..3, diffusion lines 0..1 (no vibrato).
    inline T inline_process(T x) noexcept  // audio thread
    {
        const T a = damping.inline_process_2nd_denorm(x, 0);
        T c = 0;
        for (int i = 0; i < 4; ++i) c += combs[i]->inline_comb(a);
        const T y = allpasses[0]->inline_allpass(c);
        return allpasses[1]->inline_allpass(y);
    }

    // Longest block of the block forms.
    static constexpr int kBlock = 64;

    // inline_process over a block of at most kBlock samples (in and out may be
    // the same): the damping, then each line over the block in turn. An owner
    // running two channels may run the dampings itself, side by side, and call
    // linesBlock with their outputs. audio thread
    void processBlock(const T* in, T* out, int count) noexcept
    {
        T a[kBlock];
        {
            qelFilterRun<T, P, int> damp(damping, 0);
            for (int i = 0; i < count; ++i) a[i] = damp.step2nd(in[i]);
        }
        linesBlock(a, out, count);
    }
    // inline_process_modulation over a block of at most kBlock samples (in and
    // out may be the same). audio thread
    void processModulationBlock(const T* in, T* out, int count) noexcept
    {
        T a[kBlock] = {};
        {
            qelFilterRun<T, P, int> damp(damping, 0);
            for (int i = 0; i < count; ++i) a[i] = damp.step2nd(in[i]);
        }
        vibrato.processBlock(a, a, count, 0);
        modulatedLinesBlock(a, out, count);
    }

    // Combs 0..5 on a and diffusion lines 0..2 (a and out apart). audio thread
    void modulatedLinesBlock(const T* a, T* out, int count) noexcept
    {
        T c[kBlock], y[kBlock];
        sumCombs(a, c, y, 6, count);
        allpasses[0]->allpassBlock(c, y, count);
        allpasses[1]->allpassBlock(y, c, count);
        allpasses[2]->allpassBlock(c, out, count);
    }

    // Combs 0..3 on a and diffusion lines 0..1 (a and out apart). audio thread
    void linesBlock(const T* a, T* out, int count) noexcept
    {
        T c[kBlock], y[kBlock];
        sumCombs(a, c, y, 4, count);
        allpasses[0]->allpassBlock(c, y, count);
        allpasses[1]->allpassBlock(y, out, count);
    }

    // The network's lines with the combs' stores apart: a comb's output needs
    // none of the block's inputs, so the network answers a block from what its
    // lines hold (linesAhead: the sum of combs 0..combsUsed-1, then diffusion
    // lines 0..allpassesUsed-1 in series, out apart) and takes the block's
    // inputs afterwards (feedCombs). Bit for bit the per-sample steps, for
    // blocks that linesAheadFit. audio thread
    bool linesAheadFit(int combsUsed, int count) const noexcept
    {
        for (int k = 0; k < combsUsed; ++k)
            if (!combs[k] || count > combs[k]->readDistance()) return false;
        return count <= kBlock;
    }
    // combsUsed is 4 or 6.
    void linesAhead(T* out, int combsUsed, int allpassesUsed, int count) noexcept
    {
        T c[kBlock], y[kBlock];
        if (combsUsed == 4)
            combsAhead<4>(c, count);
        else
            combsAhead<6>(c, count);
        const T* from = c;
        T* const scratch[2] = {y, c};
        for (int k = 0; k < allpassesUsed; ++k) {
            T* to = k + 1 == allpassesUsed ? out : scratch[k % 2];
            allpasses[k]->allpassWide(from, to, count);
            from = to;
        }
    }
    void feedCombs(const T* a, int combsUsed, int count) noexcept
    {
        for (int k = 0; k < combsUsed; ++k) combs[k]->combFeed(a, count);
    }

    qelcVibrato<T, P> vibrato;
    T feedback = T(0.5);
    qelcGenfilter<T, P> damping;
    T combBase[kCombs] = {};
    std::unique_ptr<qelcAllpass<T, P>> combs[kCombs];
    T allpassBase[kAllpasses] = {};
    std::unique_ptr<qelcAllpass<T, P>> allpasses[kAllpasses];
    T sampleRate = T(44100);
    T spread = T(0);

private:
    // c = the sum of the outputs of combs 0..K-1 over a block, added in the
    // per-sample order, from what they hold; each comb stores its outputs.
    // The block is no longer than any comb's read distance. audio thread
    template <int K>
    void combsAhead(T* c, int count) noexcept
    {
        for (int done = 0; done < count;) {
            int n = count - done;
            const T* a[K];
            const T* b[K];
            T* w[K];
            T g[K];
            for (int k = 0; k < K; ++k) {
                qelcAllpass<T, P>& line = *combs[k];
                for (int position : {line.inputRead, line.outputRead, line.outputWrite})
                    if (line.size - position < n) n = line.size - position;
                a[k] = line.inputHistory.get() + line.inputRead;
                b[k] = line.outputHistory.get() + line.outputRead;
                w[k] = line.outputHistory.get() + line.outputWrite;
                g[k] = line.gain;
            }
            T* s = c + done;
            qelWideLoop<T>(n, [&](int i, auto lanes) {
                auto sum = qelWideZero<T>(lanes);
                for (int k = 0; k < K; ++k) {
                    const auto y = qelWideLoad(a[k] + i, lanes) + g[k] * qelWideLoad(b[k] + i, lanes);
                    qelWideStore(w[k] + i, y);
                    sum = sum + y;
                }
                qelWideStore(s + i, sum);
            });
            for (int k = 0; k < K; ++k) {
                qelcAllpass<T, P>& line = *combs[k];
                for (int* position : {&line.inputRead, &line.outputRead, &line.outputWrite})
                    if ((*position += n) >= line.size) *position -= line.size;
            }
            done += n;
        }
    }
    // c = the sum of combs 0..lines-1 on a, added in the per-sample order; y is scratch.
    void sumCombs(const T* a, T* c, T* y, int lines, int count) noexcept
    {
        for (int i = 0; i < count; ++i) c[i] = T(0);
        for (int k = 0; k < lines; ++k) {
            combs[k]->combBlock(a, y, count);
            for (int i = 0; i < count; ++i) c[i] += y[i];
        }
    }
    void applyFeedbackLimit(T length) noexcept;
    void positionLines() noexcept;
};

extern template class qelcReverbchannel<float, 0>;
extern template class qelcReverbchannel<double, 1>;
