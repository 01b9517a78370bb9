// Histogram threshold: the bin at which a histogram splits best into a dark and a bright
// class, by generalized histogram thresholding (the generalisation of Otsu's method and of
// minimum error thresholding) with fixed parameters. The automatic threshold and window of
// the octree driver's histogram pass call it once per channel.
// A pure function; any thread.
#pragma once

#include <vector>

// The split index t in 0 .. B - 2 (0 for B = 1): bins 0 .. t are the lower class, t + 1 ..
// B - 1 the upper one. Of equal scores the lowest index wins.
// REQUIRES: `counts` not empty; an empty histogram throws std::length_error.
int ComputeHistogramThreshold(const std::vector<double>& counts);
