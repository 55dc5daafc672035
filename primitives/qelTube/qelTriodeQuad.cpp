/*
 * Detects AVX2 on the first call and reuses that answer afterwards.
 */
#include "primitives/qelTube/qelTriodeQuad.h"

bool qelTriodeQuadHasAvx2() noexcept
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
