// Eight-band parametric equaliser: every band off at first, so a new module
// passes its input unchanged.
#pragma once

#include "product/modules/eq/qvParametricEq.h"

using PRESET_EQ8 = qvParametricEqRecord<8, 6>;
// On flags take 8 * 4 = 32 bytes, second-order flags 32, bands 8 * 36 = 288 and spare words 6 * 4
// = 24, which adds up to 376.
static_assert(sizeof(PRESET_EQ8) == 376, "the eq8 record is 376 bytes");
static_assert(offsetof(PRESET_EQ8, secondOrder) == 32 && offsetof(PRESET_EQ8, band) == 64);
static_assert(offsetof(PRESET_EQ8, reserved) == 352);

template <typename T, int Q>
class eq8 : public qvParametricEq<eq8, T, Q, 8, 6, 1000, qvSameCode> {
public:
    static constexpr qvModuleSpec<PRESET_EQ8> kSpec{"eq8", kQvCategoryEffects, kQvCategoryEffects, 2,
                                                    &qvParametricEqFactorySettings<8, 6, 1000>};
    using qvParametricEq<eq8, T, Q, 8, 6, 1000, qvSameCode>::qvParametricEq;
};

void eq8_register(std::vector<MODULE_CORE_INFO>& stock);

// Including files take both instantiations from eq8.cpp instead of generating their own.
extern template class eq8<float, 0>;
extern template class eq8<double, 1>;
