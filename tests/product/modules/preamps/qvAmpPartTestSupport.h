// Shared pieces of the preamp and power-amp module tests: the engine of one
// precision with the whole catalogue, a module made through it, runs over
// blocks of 256, and the byte differences of two records.
#pragma once

#include "product/engine/QvKxNative.h"
#include "tests/product/modules/amps/qvAmpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace qvtest_parts {

template <typename T, int Q>
class PartEngine : public qelcGenericNative<T, Q> {
public:
    PartEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(44100.0f);
        this->setChannels(2);
    }
};

template <typename T, int Q, typename M>
struct PartUnderTest {
    std::unique_ptr<PartEngine<T, Q>> engine = std::make_unique<PartEngine<T, Q>>();
    std::unique_ptr<qelcModuleCore<T, Q>> module;

    explicit PartUnderTest(const char* name) { module.reset(engine->createNewModule(name)); }
    M& operator*() { return *static_cast<M*>(module.get()); }
    M* operator->() { return static_cast<M*>(module.get()); }
};

// Fixed-seed noise of amplitude a.
template <typename T>
std::vector<T> noise(size_t n, double a, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> d(-a, a);
    std::vector<T> x(n);
    for (T& v : x) v = static_cast<T>(d(random));
    return x;
}

// Runs one channel through process(buffers, count, channels) in blocks of 256.
template <typename T, typename Process>
std::vector<T> runMono(std::vector<T> x, Process process)
{
    qelSafeStorage<T> buffer[2];
    for (size_t start = 0; start < x.size(); start += 256) {
        const int m = static_cast<int>(std::min<size_t>(256, x.size() - start));
        buffer[0].attach(x.data() + start, m);
        process(buffer, m, 1);
    }
    buffer[0].attach(nullptr, 0);
    return x;
}

// Byte ranges [from, to) in which two records of equal size differ.
template <typename R>
std::vector<std::pair<size_t, size_t>> differences(const R& a, const R& b)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof(R); ++i) {
        if (x[i] == y[i]) continue;
        if (!ranges.empty() && ranges.back().second == i)
            ranges.back().second = i + 1;
        else
            ranges.push_back({i, i + 1});
    }
    return ranges;
}

// The byte range of a whole field.
inline std::pair<size_t, size_t> span(size_t offset, size_t size) { return {offset, offset + size}; }
// Whether every differing range lies inside one of the allowed ones.
inline bool within(const std::vector<std::pair<size_t, size_t>>& found,
                   std::initializer_list<std::pair<size_t, size_t>> allowed)
{
    for (const auto& f : found) {
        bool inside = false;
        for (const auto& a : allowed) inside = inside || (f.first >= a.first && f.second <= a.second);
        if (!inside) return false;
    }
    return true;
}

}  // namespace qvtest_parts
