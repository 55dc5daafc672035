/*
 * Builds the window once, in the constructor: the table is filled with initial, multiplied point
 * by point by the chosen shape, and the reciprocal and gain are then taken from the finished
 * table. Afterwards apply only reads the stored type, length and table. The de-trending type falls
 * to the default branch and keeps a flat table, because apply works out its line from the data
 * instead.
 */
#include "primitives/qelFilter/qelWindowFunction.h"

#include <cmath>

#include "primitives/qelBase/qelLog.h"

template <typename T>
qelcWindowFunction<T>::qelcWindowFunction(int n, int windowType, T initial) : type(windowType), length(n > 0 ? n : 0)
{
    gain = 1;
    if (length == 0) return;
    window = qelSafeStorage<T>(length);
    reciprocal = qelSafeStorage<T>(length);
    T* w = window.getData();
    for (int i = 0; i < length; i++) w[i] = initial;

    const double twoPi = 6.283185307179586;
    switch (type) {
    case QEL_WINDOW_HAMMING:
    case QEL_WINDOW_HANN: {
        const double a = type == QEL_WINDOW_HAMMING ? 0.54 : 0.5;
        const double b = type == QEL_WINDOW_HAMMING ? 0.46 : 0.5;
        const double span = length > 1 ? static_cast<double>(length - 1) : 1.0;
        for (int i = 0; i < length; i++) {
            const double x = twoPi * static_cast<double>(i) / span;
            w[i] *= static_cast<T>(a - b * std::cos(x));
        }
        break;
    }
    case 2:
    case 3:
        valid = false;
        QLOG(QLS_ERROR, "Window type %d does not exist; using a flat window", type);
        break;
    case QEL_WINDOW_DECAY: {
        // Laid from the end: peaks near 1 a third of the way in from the end.
        const double decay = -std::log(0.01);
        const double nn = static_cast<double>(length);
        for (int i = 0; i < length; i++) {
            const double di = static_cast<double>(i);
            w[length - 1 - i] *= static_cast<T>(5.0 * di / nn * std::exp(-di * di * decay / (nn * nn)));
        }
        break;
    }
    case QEL_WINDOW_TRIANGLE: {
        T d = 0;
        const T delta = T(2) / static_cast<T>(length);
        for (int i = 0; i < length; i++) {
            w[i] *= d;
            if (i < length / 2)
                d += delta;
            else
                d -= delta;
        }
        break;
    }
    default:
        break;
    }

    T sum = 0;
    T* r = reciprocal.getData();
    for (int i = 0; i < length; i++) {
        r[i] = w[i] != T(0) ? T(1) / w[i] : T(1);
        sum += w[i];
    }
    // Makes up for the mean level the shape takes away: a Hann window over 5 points of initial 1
    // is 0, 0.5, 1, 0.5, 0 with sum 2, so the gain is 5 / 2 = 2.5. A one-point Hann window sums to
    // 0, and the quotient, no longer finite, is replaced by 1.
    const T g = static_cast<T>(length) * initial / sum;
    gain = std::isfinite(g) ? g : T(1);
}

template class qelcWindowFunction<float>;
template class qelcWindowFunction<double>;
