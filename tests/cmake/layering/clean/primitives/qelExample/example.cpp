#include "primitives/qelBase/qelBase.h"
#include <vector>
// A comment naming product/engine/QvKxNative.h is no include.
