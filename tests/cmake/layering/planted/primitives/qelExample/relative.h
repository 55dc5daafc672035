#include "../../plugins/vst/qelVSTWrapper.h"
