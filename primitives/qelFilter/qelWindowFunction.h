// Analysis windows applied to a block before a spectrum is taken.
#pragma once

#include "primitives/qelBase/qelTypes.h"

enum : int {
    QEL_WINDOW_HAMMING = 0,
    QEL_WINDOW_HANN = 1,
    QEL_WINDOW_DECAY = 4,
    QEL_WINDOW_DETREND = 5,
    QEL_WINDOW_TRIANGLE = 6,
};

template <typename T = float>
class qelcWindowFunction {
public:
    // n points of initial shaped by type. Types 2 and 3 do not exist: they are
    // logged and give a flat window with isValid() false.
    qelcWindowFunction(int n, int type, T initial);

    // data[i] *= window[i] over length samples; type 5 removes the straight line
    // from data[0] instead.
    inline void apply(T* data) const noexcept
    {
        if (length <= 0 || data == nullptr) return;
        if (type == QEL_WINDOW_DETREND) {
            const T a = data[0];
            const T step = (data[length - 1] - data[0]) / static_cast<T>(length);
            for (int i = 0; i < length; i++) data[i] = data[i] - a - static_cast<T>(i) * step;
            return;
        }
        const T* w = window.getData();
        for (int i = 0; i < length; i++) data[i] *= w[i];
    }

    bool isValid() const noexcept { return valid; }

    qelSafeStorage<T> window;
    qelSafeStorage<T> reciprocal;  // 1 / window, 1 where the window is 0
    T gain = 1;                    // n * initial / sum of the window
    int type;
    int length;

private:
    bool valid = true;
};

extern template class qelcWindowFunction<float>;
extern template class qelcWindowFunction<double>;
