// The engine's block passes on 16-byte vectors, and the choice of the widest
// set the processor runs.
#include "primitives/qelAudioPlugin/qelcRoadPasses.h"

namespace qelcEngine {

namespace {
struct Sse2 {
    static constexpr int kBytes = 16;
};
}  // namespace

namespace {
bool hasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
}  // namespace

template <typename T>
const qelcRoadPasses<T>& qelcRoadPasses<T>::portable() noexcept
{
    return qelcRoadDetail::Passes<T, Sse2>::table;
}

template <typename T>
const qelcRoadPasses<T>* qelcRoadPasses<T>::wide() noexcept
{
    if (!hasAvx2()) return nullptr;
    if constexpr (std::is_same<T, float>::value)
        return &qelcRoadDetail::kWideFloat;
    else
        return &qelcRoadDetail::kWideDouble;
}

template <typename T>
const qelcRoadPasses<T>& qelcRoadPasses<T>::chosen() noexcept
{
    static const qelcRoadPasses* const passes = wide() != nullptr ? wide() : &portable();
    return *passes;
}

template struct qelcRoadPasses<float>;
template struct qelcRoadPasses<double>;

}  // namespace qelcEngine
