#pragma once
// Statistics of the intervals between main-loop iterations. Two sets are kept
// alike so that two readers (for example a periodic log line and an operator's
// query) can each read and reset their own. An interval longer than the stall
// threshold, forwards or backwards, is handed to the host's stall_report. Main
// thread only.

#include <cstdint>

struct krel_loop_stats_set {
  double minimum;
  double maximum;
  double sum;
  // Sum of the parts of intervals beyond the lag threshold.
  double excess;
  int32_t count;
};

// Both sets emptied; the previous iteration time becomes krel_loop_useconds.
void krel_loop_stats_reset();
// Counts the interval from the previous iteration time to krel_loop_useconds.
void krel_loop_stats_update();
void krel_set_stall_threshold(double seconds);
void krel_set_lag_threshold(double seconds);
// Reads one set and empties it. The minimum is 0 and the mean 0 when the set counted
// nothing.
void krel_loop_stats_read_and_reset(double *minimum, double *maximum, double *mean, double *excess);
void krel_loop_stats2_read_and_reset(double *minimum, double *maximum, double *mean, double *excess);
