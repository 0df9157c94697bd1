/*
 * Measures the time between main-loop iterations and gathers it in two sets. An update takes the
 * step of krel_loop_useconds since the previous update, so the clock must be refreshed before it.
 * krel_loop_stats_reset must run before the first update, else that interval would start at zero.
 * Each reader empties only its own set.
 */
#include "runtime/loop_stats.h"

#include <algorithm>

#include "runtime/loop_clock.h"
#include "runtime/main_hooks.h"

namespace {

// Larger than a real interval in seconds, so the first one counted replaces it.
constexpr double empty_minimum = 1e15;

double stall_threshold = 1.0;
double lag_threshold = 1.0;
// Kept in whole microseconds, so that an interval is exact rather than the difference
// of two rounded epoch times.
int64_t previous_iteration_useconds = 0;
krel_loop_stats_set stats_sets[2] = {{empty_minimum, 0, 0, 0, 0}, {empty_minimum, 0, 0, 0, 0}};

void reset_set(krel_loop_stats_set &set) {
  set = krel_loop_stats_set{empty_minimum, 0, 0, 0, 0};
}

void count_interval(krel_loop_stats_set &set, double interval) {
  set.minimum = std::min(set.minimum, interval);
  set.maximum = std::max(set.maximum, interval);
  set.sum += interval;
  // With a threshold of 1.0, an interval of 1.25 adds 0.25 and one of 1.0 adds nothing.
  if (interval > lag_threshold) set.excess += interval - lag_threshold;
  set.count++;
}

// In an empty set the maximum is still 0, so the smaller of 1e15 and 0 gives a minimum of 0.
void read_and_reset(krel_loop_stats_set &set, double *minimum, double *maximum, double *mean, double *excess) {
  *minimum = std::min(set.minimum, set.maximum);
  *maximum = set.maximum;
  *mean = set.count ? set.sum / set.count : 0;
  *excess = set.excess;
  reset_set(set);
}

}  // namespace

void krel_loop_stats_reset() {
  for (krel_loop_stats_set &set : stats_sets) reset_set(set);
  previous_iteration_useconds = krel_loop_useconds;
}

void krel_loop_stats_update() {
  double interval = (krel_loop_useconds - previous_iteration_useconds) / 1000000.0;
  // A wall clock set back from 5000000 to 3500000 gives -1.5, which is reported at a threshold of
  // 1.0; an interval equal to the threshold is not.
  if (interval > stall_threshold || interval < -stall_threshold) stall_report(interval);
  for (krel_loop_stats_set &set : stats_sets) count_interval(set, interval);
  previous_iteration_useconds = krel_loop_useconds;
}

void krel_set_stall_threshold(double seconds) {
  stall_threshold = seconds;
}

void krel_set_lag_threshold(double seconds) {
  lag_threshold = seconds;
}

void krel_loop_stats_read_and_reset(double *minimum, double *maximum, double *mean, double *excess) {
  read_and_reset(stats_sets[0], minimum, maximum, mean, excess);
}

void krel_loop_stats2_read_and_reset(double *minimum, double *maximum, double *mean, double *excess) {
  read_and_reset(stats_sets[1], minimum, maximum, mean, excess);
}
