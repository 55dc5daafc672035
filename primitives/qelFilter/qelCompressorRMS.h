// Feed-forward RMS compressor: a one-pole detector with a time constant in
// milliseconds, an attack/release follower of two such detectors, a
// threshold/ratio gain computer in decibels, an RMS averaging stage and the
// output gain. The owning modules run gainForKey() inside their own loops.
//
// This family measures levels with 20 / ln 10 (not the system's kLevelLaw).
#pragma once

#include <cmath>
#include <type_traits>

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class EnvelopeDetector {
public:
    explicit EnvelopeDetector(T ms = T(1), T rate = T(44100)) : sampleRate(rate), timeConstant(ms) { setCoef(); }
    virtual ~EnvelopeDetector() = default;

    virtual void setTc(T ms)
    {
        timeConstant = ms;
        setCoef();
    }
    virtual T getTc() const { return timeConstant; }
    virtual void setSampleRate(T rate)
    {
        sampleRate = rate;
        setCoef();
    }
    virtual T getSampleRate() const { return sampleRate; }
    // coefficient = exp(-1000 / (ms x rate)); the product is formed in T, the
    // rest in double. A time constant of 0 gives 0 (the detector follows its input),
    // the limit of the formula, set without its division by zero.
    virtual void setCoef()
    {
        const T product = timeConstant * sampleRate;
        if (product == T(0)) {
            coefficient = T(0);
            return;
        }
        coefficient = static_cast<T>(std::exp(-1000.0 / static_cast<double>(product)));
    }

    // state = input + coefficient (state - input). audio thread
    [[gnu::always_inline]] inline T step(T input, T state) const noexcept
    {
        return input + coefficient * (state - input);
    }

    T sampleRate;    // Hz
    T timeConstant;  // ms
    T coefficient = 0;
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class AttRelEnvelope {
public:
    static constexpr T kFloorMs = T(0.1);

    AttRelEnvelope() : attack(T(10)), release(T(100)) {}
    virtual ~AttRelEnvelope() = default;

    // Time constants above 0.1 ms are kept; anything else (0, negative, NaN) is 0.1 ms.
    virtual void setAttack(T ms) { attack.setTc(ms > kFloorMs ? ms : kFloorMs); }
    virtual T getAttack() const { return attack.getTc(); }
    virtual void setRelease(T ms) { release.setTc(ms > kFloorMs ? ms : kFloorMs); }
    virtual T getRelease() const { return release.getTc(); }
    virtual void setSampleRate(T rate)
    {
        attack.setSampleRate(rate);
        release.setSampleRate(rate);
    }
    virtual T getSampleRate() const { return attack.getSampleRate(); }

    EnvelopeDetector<T, P> attack;
    EnvelopeDetector<T, P> release;
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class SimpleComp : public AttRelEnvelope<T, P> {
public:
    static constexpr double kOffset = 1e-25;

    virtual void setThresh(T dB) { threshold = dB; }
    virtual void setRatio(T r) { ratio = r; }
    virtual T getThresh() const { return threshold; }
    virtual T getRatio() const { return ratio; }
    virtual void initRuntime() { envelope = static_cast<T>(kOffset); }

    T threshold = 0;                         // dB
    T ratio = 1;                             // slope factor: 1 / compression
    T envelope = static_cast<T>(kOffset);    // smoothed amount over the threshold, dB
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class SimpleCompRms : public SimpleComp<T, P> {
public:
    SimpleCompRms() : average(T(5)) {}

    void setSampleRate(T rate) override
    {
        SimpleComp<T, P>::setSampleRate(rate);
        average.setSampleRate(rate);
    }
    void initRuntime() override
    {
        SimpleComp<T, P>::initRuntime();
        meanSquares = static_cast<T>(SimpleComp<T, P>::kOffset);
    }
    virtual void setWindow(T ms) { average.setTc(ms); }
    virtual T getWindow() const { return average.getTc(); }

    EnvelopeDetector<T, P> average;
    T meanSquares = static_cast<T>(SimpleComp<T, P>::kOffset);
};

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelCompressorRMS : public SimpleCompRms<T, P> {
public:
    static constexpr double kLinToDb = 8.685889638065037;     // 20 / ln 10
    static constexpr double kDbToLin = 0.11512925464970228;   // ln 10 / 20
    // The applied gain never exceeds +48 dB: below compression 1 the ratio
    // reaches 100, and the exponential would overflow a few dB over the threshold.
    static constexpr double kMaxGainExponent = 48.0 * kDbToLin;

    // Compression factor k: ratio 1 / max(0.01, k), formed in single precision.
    void setCompression(float k) { this->setRatio(ratioFor(k)); }
    static T ratioFor(float k) noexcept { return static_cast<T>(1.0f / (k > 0.01f ? k : 0.01f)); }

    // Gain for one frame's detector key (x0² + x1², or 2x² for one channel),
    // advancing the mean of squares and the envelope. In the float twin each
    // offset, decibel factor and exponent product is formed in double and
    // rounded to float; square root and logarithm are taken in T. audio thread
    [[gnu::always_inline]] inline T gainForKey(T s) noexcept
    {
        const double offset = SimpleComp<T, P>::kOffset;
        const T key = static_cast<T>(static_cast<double>(s) + offset);
        this->meanSquares = this->average.step(key, this->meanSquares);
        const T rms = std::sqrt(this->meanSquares);
        const T l = std::log(static_cast<T>(static_cast<double>(std::abs(rms)) + offset));
        return std::exp(gainExponentForLog(l));
    }
    // From the logarithm of the level: the envelope's step and the gain's
    // exponent, capped. audio thread
    [[gnu::always_inline]] inline T gainExponentForLog(T l) noexcept
    {
        const double offset = SimpleComp<T, P>::kOffset;
        const T dB = static_cast<T>(kLinToDb * static_cast<double>(l));
        const T above = dB - this->threshold;
        const T over = static_cast<T>(static_cast<double>(above > T(0) ? above : T(0)) + offset);
        this->envelope = over > this->envelope ? this->attack.step(over, this->envelope)
                                               : this->release.step(over, this->envelope);
        const T e = static_cast<T>(static_cast<double>(this->envelope) - offset);
        const T slope = static_cast<T>(static_cast<double>(e) * (static_cast<double>(this->ratio) - 1.0));
        const T exponent = static_cast<T>(static_cast<double>(slope) * kDbToLin);
        return exponent < static_cast<T>(kMaxGainExponent) ? exponent : static_cast<T>(kMaxGainExponent);
    }

    // gainForKey over keys[0..n), each key replaced by its gain: the same
    // operations, but the logarithms and exponentials are taken several at a
    // time by the vector math library (within a few units in the last place
    // of the one-value functions). With ratios, key i takes ratios[i] (a
    // compression moving), and the last one stays. audio thread
    void gainsForKeys(T* keys, int n, const T* ratios = nullptr) noexcept;

    // The meter reading: (1 / ratio - 1) x envelope in dB (not the applied gain).
    T meterReading() const noexcept { return (T(1) / this->ratio - T(1)) * this->envelope; }

    T outputGain = 1;  // linear, after the computed gain
};

extern template class EnvelopeDetector<float, 0>;
extern template class EnvelopeDetector<double, 1>;
extern template class AttRelEnvelope<float, 0>;
extern template class AttRelEnvelope<double, 1>;
extern template class SimpleComp<float, 0>;
extern template class SimpleComp<double, 1>;
extern template class SimpleCompRms<float, 0>;
extern template class SimpleCompRms<double, 1>;
extern template class qelCompressorRMS<float, 0>;
extern template class qelCompressorRMS<double, 1>;
