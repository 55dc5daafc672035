#include "product/modules/preamps/pre_harlundHeron.h"

void pre_harlundHeron_register(std::vector<MODULE_CORE_INFO>& stock) { qvRegisterModule<pre_harlundHeron>(stock); }

template class pre_harlundHeron<float, 0>;
template class pre_harlundHeron<double, 1>;
