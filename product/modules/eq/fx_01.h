// Three-band parametric equaliser: the first three bands of the eight-band
// one, with band 1 at 600 Hz and its shelves run as the filter block's
// shelving variants (the stored code stays 2 or 3).
#pragma once

#include "product/modules/eq/qvParametricEq.h"

using PRESET_FX_01 = qvParametricEqRecord<3, 16>;
static_assert(sizeof(PRESET_FX_01) == 196, "the fx_01 record is 196 bytes");
static_assert(offsetof(PRESET_FX_01, secondOrder) == 12 && offsetof(PRESET_FX_01, band) == 24);
static_assert(offsetof(PRESET_FX_01, reserved) == 132);

template <typename T, int Q>
class fx_01 : public qvParametricEq<fx_01, T, Q, 3, 16, 600, qvShelfVariant> {
public:
    static constexpr qvModuleSpec<PRESET_FX_01> kSpec{"fx_01", kQvCategoryEffects, kQvCategoryEffects, 2,
                                                      &qvParametricEqFactorySettings<3, 16, 600>};
    using qvParametricEq<fx_01, T, Q, 3, 16, 600, qvShelfVariant>::qvParametricEq;
};

void fx_01_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class fx_01<float, 0>;
extern template class fx_01<double, 1>;
