// A tone stack over a block loop with its sections' memories in registers:
// qelcTonestack::inline_process bit for bit, each section's steps and the sum
// in the stack's order. qelWithTonestackRun picks the form.
#pragma once

#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelFilter/qelFilterRun.h"

#include <array>
#include <type_traits>
#include <utility>

// The summing form with N sections, each stage a run of its own (channel 0
// or 1, or qelBoth); a stage that is off neither steps nor is stored back.
template <typename T, int P, typename C, int N>
class qelTonestackSumRun {
public:
    using V = qelLane<T, C>;

    [[gnu::always_inline]] qelTonestackSumRun(qelcTonestack<T, P>& s, C c) noexcept
        : first(runs(s, c, &Pair::firstFilter, &Pair::firstOn, std::make_index_sequence<N>())),
          second(runs(s, c, &Pair::secondFilter, &Pair::secondOn, std::make_index_sequence<N>()))
    {
        for (int k = 0; k < N; ++k) {
            firstOn[k] = s.pairs[k].firstOn;
            secondOn[k] = s.pairs[k].secondOn;
        }
    }

    // audio thread
    [[gnu::always_inline]] inline V step(V x) noexcept
    {
        V out(T(0));
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            V w = x;
            if (secondOn[k]) w = second[k].step1stRare(w);
            if (firstOn[k]) w = first[k].step1stRare(w);
            out += w;
        }
        return out;
    }

private:
    using Pair = qelcRCFilterPair<T, P>;
    using Run = qelFilterRun<T, P, C>;
    template <size_t... K>
    static std::array<Run, N> runs(qelcTonestack<T, P>& s, C c, qelcGenfilter<T, P> Pair::*filter, bool Pair::*on,
                                   std::index_sequence<K...>) noexcept
    {
        return {{Run(s.pairs[K].*filter, c, s.pairs[K].*on)...}};
    }

    std::array<Run, N> first, second;
    bool firstOn[N], secondOn[N];
};

// The summing form with N sections on one channel, the sections side by side
// in the lanes of qelFilterLanes (a stage that is off passes its input); the
// sum runs over the sections' lanes in their order.
template <typename T, int P, int N>
class qelTonestackLanesRun {
public:
    [[gnu::always_inline]] qelTonestackLanesRun(qelcTonestack<T, P>& s, int c) noexcept
        : first(stage(s, &Pair::firstFilter, &Pair::firstOn).data(), every(c).data(), true),
          second(stage(s, &Pair::secondFilter, &Pair::secondOn).data(), every(c).data(), true)
    {
    }

    // audio thread
    [[gnu::always_inline]] inline T step(T x) noexcept
    {
        typename Lanes::V w[Lanes::kRegs];
#pragma GCC unroll 4
        for (int r = 0; r < Lanes::kRegs; ++r) qelVectorFill(w[r], x);
        second.step1st(w);
        first.step1st(w);
        T lanes[Lanes::kLanes];
#pragma GCC unroll 4
        for (int r = 0; r < Lanes::kRegs; ++r) qelVectorStore(lanes + r * Lanes::kWidth, w[r]);
        T out = T(0);
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) out += lanes[k];
        return out;
    }

private:
    using Pair = qelcRCFilterPair<T, P>;
    using Lanes = qelFilterLanes<T, P, 1, N>;
    // One stage of every section: its filter, or null where the stage is off.
    static std::array<qelcGenfilter<T, P>*, N> stage(qelcTonestack<T, P>& s, qelcGenfilter<T, P> Pair::*filter,
                                                     bool Pair::*on) noexcept
    {
        std::array<qelcGenfilter<T, P>*, N> filters;
        for (int k = 0; k < N; ++k) filters[k] = s.pairs[k].*on ? &(s.pairs[k].*filter) : nullptr;
        return filters;
    }
    static std::array<int, N> every(int c) noexcept
    {
        std::array<int, N> channels;
        channels.fill(c);
        return channels;
    }

    Lanes first, second;
};

// body(step) with the fastest run of stack for channel (an int or qelBoth):
// step(x) answers stack.inline_process(x, channel) bit for bit. The summing
// form takes the runs above (one channel of float its sections side by side);
// the other forms step the stack itself.
template <typename T, int P, typename C, typename Body>
[[gnu::always_inline]] inline void qelWithTonestackRun(qelcTonestack<T, P>& stack, C channel, Body&& body) noexcept
{
    const auto summed = [&](auto sections) {
        constexpr int N = decltype(sections)::value;
        if constexpr (!std::is_same<C, qelBoth>::value && std::is_same<T, float>::value) {
            qelTonestackLanesRun<T, P, N> run(stack, channel);
            body([&](T x) { return run.step(x); });
        } else {
            qelTonestackSumRun<T, P, C, N> run(stack, channel);
            body([&](qelLane<T, C> x) { return run.step(x); });
        }
    };
    if (stack.sumMode) {
        switch (stack.sectionCount) {
        case 1: summed(std::integral_constant<int, 1>()); return;
        case 2: summed(std::integral_constant<int, 2>()); return;
        case 3: summed(std::integral_constant<int, 3>()); return;
        case 4: summed(std::integral_constant<int, 4>()); return;
        default: break;
        }
    }
    body([&](qelLane<T, C> x) { return stack.inline_process(x, channel); });
}
