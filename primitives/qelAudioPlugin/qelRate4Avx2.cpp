// The rate-change kernels on four-double vectors, built for AVX2 with FMA
// (this file only); chosen at run time when the processor has both.
#include "primitives/qelAudioPlugin/qelRate4Kernels.h"

namespace qelRate4Detail {

namespace {

struct Wide {};
using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));

void upFirWide(const double* r, double* out, int count, const Coefficients& c) { upFirBody<V4, Wide>(r, out, count, c); }

void downFirWide(const double* u, double* w, int count, const Coefficients& c)
{
    downFirBody<V4, Wide>(u, w, count, c);
}

void sectionsWide(double* x0, double* x1, int count, double (*state)[kOrder][2], const Coefficients& c)
{
    sectionsBody<V2, Wide>(x0, x1, count, state, c);
}

}  // namespace

// Constant-initialised: no instruction of this file runs before the check.
extern const Kernels kWideKernels;
const Kernels kWideKernels{&upFirWide, &downFirWide, &sectionsWide};

}  // namespace qelRate4Detail
