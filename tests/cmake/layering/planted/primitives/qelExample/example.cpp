#include "primitives/qelBase/qelBase.h"
#  include "product/engine/QvKxNative.h"
