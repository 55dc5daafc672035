#include "primitives/qelFilter/qelCompressorRMS.h"

template class EnvelopeDetector<float, 0>;
template class EnvelopeDetector<double, 1>;
template class AttRelEnvelope<float, 0>;
template class AttRelEnvelope<double, 1>;
template class SimpleComp<float, 0>;
template class SimpleComp<double, 1>;
template class SimpleCompRms<float, 0>;
template class SimpleCompRms<double, 1>;
template class qelCompressorRMS<float, 0>;
template class qelCompressorRMS<double, 1>;
