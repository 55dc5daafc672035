// The engine's block passes on 32-byte vectors, built for AVX2 (this file
// only); chosen at run time when the processor has it.
#include "primitives/qelAudioPlugin/qelcRoadPasses.h"

namespace qelcEngine {

namespace {
struct Avx2 {
    static constexpr int kBytes = 32;
};
}  // namespace

namespace qelcRoadDetail {
// Constant-initialised: no instruction of this file runs before the check.
const qelcRoadPasses<float> kWideFloat = Passes<float, Avx2>::table;
const qelcRoadPasses<double> kWideDouble = Passes<double, Avx2>::table;
}  // namespace qelcRoadDetail

}  // namespace qelcEngine
