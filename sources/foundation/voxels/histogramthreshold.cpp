/*
 * Tries each split of the bins into a lower and an upper class, scores it, and keeps the best.
 * Running sums of the counts, and of the counts times the bin index and its square, are built once
 * from both ends, so the weights, means and spreads of a split are lookups and the search stays
 * linear in the number of bins.
 */
#include "foundation/voxels/histogramthreshold.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The smallest normal and the largest single-precision values, as doubles: the method's
// floor for weights and variances and its (practically infinite) prior strength.
constexpr double kHistThresholdFloatMin = 1.1754943508222875e-38;
constexpr double kHistThresholdFloatMax = 3.4028234663852886e38;
// The prior variance tau^2.
constexpr double kHistThresholdTau2 = 484.0;

// z[0], z[0] + z[1], ... up to z[0] + ... + z[B - 2].
std::vector<double> HistThresholdCumulative(const std::vector<double>& z) {
  std::vector<double> out(z.size() - 1);
  double sum = 0.0;
  for (size_t i = 0; i + 1 < z.size(); ++i) out[i] = sum += z[i];
  return out;
}

// For i = 0 .. B - 2 the sum z[i + 1] + ... + z[B - 1], summed from the top.
std::vector<double> HistThresholdReverseCumulative(const std::vector<double>& z) {
  // For {1, 2, 3} this gives {5, 3} and the forward sums are {1, 3}: entry i of both belongs to
  // the same split.
  std::vector<double> out(z.size() - 1);
  double sum = 0.0;
  for (size_t i = z.size() - 1; i > 0; --i) out[i - 1] = sum += z[i];
  return out;
}

// Keeps an empty class from causing 0 / 0 in its mean and log(0) in its score.
void HistThresholdClamp(std::vector<double>& z) {
  for (double& v : z) v = std::max(v, kHistThresholdFloatMin);
}

}  // namespace

int ComputeHistogramThreshold(const std::vector<double>& n) {
  // Must come first: the helpers size their output as size() - 1, which would wrap for an empty
  // vector.
  if (n.empty()) throw std::length_error("vector<T> too long");
  if (n.size() == 1) return 0;
  const size_t bins = n.size();
  double total = 0.0;
  for (double v : n) total += v;
  const double nu = kHistThresholdFloatMax + total;
  const double c = kHistThresholdFloatMin + total;

  std::vector<double> nx(bins), nxx(bins);
  for (size_t i = 0; i < bins; ++i) {
    const double x = double(i);
    nx[i] = n[i] * x;
    nxx[i] = n[i] * x * x;
  }
  std::vector<double> w0 = HistThresholdCumulative(n), w1 = HistThresholdReverseCumulative(n);
  HistThresholdClamp(w0);
  HistThresholdClamp(w1);
  const std::vector<double> sx0 = HistThresholdCumulative(nx),
                            sx1 = HistThresholdReverseCumulative(nx),
                            sxx0 = HistThresholdCumulative(nxx),
                            sxx1 = HistThresholdReverseCumulative(nxx);

  int best = 0;
  double bestScore = 0.0;
  for (size_t i = 0; i + 1 < bins; ++i) {
    const double p0 = w0[i] / (w0[i] + w1[i]);
    const double p1 = w1[i] / (w0[i] + w1[i]);
    const double mu0 = sx0[i] / w0[i];
    const double mu1 = sx1[i] / w1[i];
    // Sum of squared distances from the class mean, taken from the running sums.
    const double d0 = sxx0[i] - w0[i] * mu0 * mu0;
    const double d1 = sxx1[i] - w1[i] * mu1 * mu1;
    // The prior weight nu * p0 dwarfs w0 for a populated class, so the variance comes out close to
    // tau^2 whatever the spread.
    const double var0 =
        std::max((nu * p0 * kHistThresholdTau2 + d0) / (w0[i] + nu * p0), kHistThresholdFloatMin);
    const double var1 =
        std::max((nu * p1 * kHistThresholdTau2 + d1) / (w1[i] + nu * p1), kHistThresholdFloatMin);
    const double f0 = std::log(w0[i]) * (2.0 * w0[i] + c) - (std::log(var0) * w0[i] + d0 / var0);
    const double f1 = std::log(w1[i]) * (2.0 * w1[i] + c) - (std::log(var1) * w1[i] + d1 / var1);
    const double score = f0 + f1;
    // Strictly greater: of equal scores the first stays.
    if (i == 0 || score > bestScore) {
      // The first split is taken whatever its score, because scores can be negative and would lose
      // to the initial 0. For {4, 0, 0, 4} all three splits tie and 0 is returned.
      bestScore = score;
      best = int(i);
    }
  }
  return best;
}
