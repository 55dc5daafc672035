#include "primitives/qelDiode/qelDiode.h"

#include <limits>

namespace {

struct DiodeTemplate {
    float threshold;
    float curvature;
};

// Templates 1..11.
const DiodeTemplate kDiodeTemplates[11] = {
    {0.48f, 25.0f}, {0.07f, 25.0f}, {2.8f, 10.0f}, {0.1f, 2.5f}, {0.8f, 0.1f},  {0.4f, 0.02f},
    {0.8f, 0.4f},   {1.6f, 25.0f},  {0.5f, 2.5f},  {0.5f, 10.0f}, {1.6f, 25.0f},
};

}  // namespace

template <typename T, int P>
void qelcDiode<T, P>::loadTemplate(int type, DIODE_SET& record)
{
    record.normaliseTable = 0;
    record.diodeType = type;
    if (type < 1 || type > 11) return;
    record.threshold = kDiodeTemplates[type - 1].threshold;
    record.curvature = kDiodeTemplates[type - 1].curvature;
}

template <typename T, int P>
T qelcDiode<T, P>::transferFunction(T x)
{
    if (x <= threshold) return x;
    const double argument = 1.0 + static_cast<double>((x - threshold) * curvature);
    // A negative curvature drives the argument to 0 and below: report the
    // curve as beyond the table's cap so the table continues it as a line.
    if (!(argument > 0.0)) return std::numeric_limits<T>::infinity();
    return static_cast<T>(static_cast<double>(threshold) + std::log(argument) * static_cast<double>(inverseCurvature));
}

template <typename T, int P>
void qelcDiode<T, P>::setup(T, const DIODE_SET* record, bool smooth)
{
    if (record == nullptr) return;
    std::memcpy(static_cast<void*>(&settings), record, sizeof(DIODE_SET));
    curvature = static_cast<float>(settings.curvature);
    inverseCurvature = curvature != T(0) ? T(1) / curvature : T(1);
    threshold = static_cast<float>(settings.threshold);
    curveTable.setupLut(T(0), kInputMax, this, settings.normaliseTable.raw() == 2006, 0);
    if (!smooth) return;

    // Centred moving mean, shrinking towards entry 0; the last entries
    // continue the smoothed curve as a straight line. In place (a switch may
    // rebuild the table on the audio thread): the entries left of k are
    // already smoothed, so their original values wait in a small ring.
    T* t = curveTable.rowTable[0];
    T before[kSmoothHalfWidth];
    const int lastMean = kBins - 1 - kSmoothHalfWidth;  // 8181
    for (int k = 0; k <= lastMean; k++) {
        const int h = k < kSmoothHalfWidth ? k : kSmoothHalfWidth;
        T sum = 0;
        for (int j = k - h; j < k; j++) sum += before[j % kSmoothHalfWidth];
        for (int j = k; j <= k + h; j++) sum += t[j];
        before[k % kSmoothHalfWidth] = t[k];
        t[k] = sum / static_cast<T>(2 * h + 1);
    }
    const T d = t[lastMean] - t[lastMean - 1];
    for (int k = lastMean + 1; k < kBins; k++) t[k] = t[k - 1] + d;
    curveTable.scaleLUT(0, T(1));  // refreshes the end slopes
}

template class qelcDiode<float, 0>;
template class qelcDiode<double, 1>;
