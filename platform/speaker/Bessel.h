#pragma once

namespace pendulix {

// The zeroth-order modified Bessel function of the first kind, by its power
// series: the shape of the Kaiser window.
inline double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 200; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

} // namespace pendulix
