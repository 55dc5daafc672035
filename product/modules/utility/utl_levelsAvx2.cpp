// The level modules' block pass on 32-byte vectors, built for AVX2 (this file
// only); chosen at run time when the processor has it.
#include "product/modules/utility/utl_levelsBlock.h"

namespace {
struct Avx2 {
    static constexpr int kBytes = 32;
};
}  // namespace

// Addresses only: no instruction of this file runs before the check.
const qvMeterBlock<float>::Pass kMeterBlockWideFloat = &qvMeterBlockBody<float, Avx2>;
const qvMeterBlock<double>::Pass kMeterBlockWideDouble = &qvMeterBlockBody<double, Avx2>;
