// The shipped engine with its real module catalogue (the amplifier models), for
// the program-state fuzz targets.
#pragma once

#include "product/engine/QvKxNative.h"

template <typename T, int Q>
QvKxNative_lux<T, Q>* makeFuzzEngine()
{
    auto* engine = new QvKxNative_lux<T, Q>(nullptr);
    engine->LoadModuleCoreCategories();
    engine->LoadModuleCoreList();
    return engine;
}
