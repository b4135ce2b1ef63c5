// Private to the imaging layer: automatic thresholds over a grey histogram and the crop after a turn.
#pragma once

#include "platform/imaging/imaging.h"

#include <array>
#include <utility>

namespace pictavo::imaging {

using GrayHistogram = std::array<double, 256>; // pixel counts by grey level

// Both return T in 1..255: levels below T are black. Otsu maximises the variance between the two classes,
// Kapur the sum of their entropies.
int OtsuThreshold(const GrayHistogram& histogram);
int KapurThreshold(const GrayHistogram& histogram);
GrayHistogram HistogramOf(const PIX* gray);

// Width and height of the largest upright rectangle inside a w x h rectangle turned by `radians`.
std::pair<double, double> InscribedSize(double w, double h, double radians);

} // namespace pictavo::imaging
