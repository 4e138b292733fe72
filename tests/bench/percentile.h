// The percentile that the benchmarks print: the nearest-rank value, so that every figure is
// one that was measured.
#ifndef LUMORA_BENCH_PERCENTILE_H
#define LUMORA_BENCH_PERCENTILE_H

#include <vector>

// The smallest value that at least p percent of the values do not exceed (p from 0 to 100);
// 0 for no values.
double Percentile(std::vector<double> values, double p);

#endif
