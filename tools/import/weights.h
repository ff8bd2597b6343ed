// korvan-import: the standard deviations of counts that come without their
// own, and what is done with normalised counts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvan_import {

// True when some value is not a whole number: the counts were scaled
// (normalised to a monitor, summed over detectors, rebinned).
bool normalised_counts(const std::vector<double>& y);

// An estimate of how many counted events one unit of Y stands for, from the
// scatter of neighbouring points.  For Poisson counts scaled by 1/K the
// second difference y[i-1] - 2 y[i] + y[i+1] of a smooth stretch has the
// variance 6 y[i] / K, so the median of its square over 6 y[i] is the median
// of chi-square with one degree of freedom over K.  A first estimate from
// all points finds the peaks (points more than 3 standard deviations above
// the running median of 31 points, and 5 points either side of them); the
// estimate is then made again from the rest.  None with fewer than 20
// usable points.
std::optional<double> counts_per_unit(const std::vector<double>& y);

// The standard deviation of a value that stands for COUNT x SCALE counted
// events: sqrt(count x scale) / scale, and 1 / scale for a count of 0.
double scaled_sigma(double count, double scale);

// The warning for normalised counts weighted by sqrt(count), naming the
// estimate of the counts per unit when there is one.
std::string normalised_warning(const std::string& file, const std::optional<double>& estimate);

}  // namespace korvan_import
