// ProcessStats: what Linux's /proc tells about a running process, for the
// hostile-input tool and the benchmark.

#ifndef BRENLOW_TESTING_PROCESS_STATS_H_
#define BRENLOW_TESTING_PROCESS_STATS_H_

namespace brenlow::test {

struct ProcessStats {
  double cpu_us = 0;      // on-CPU time of all its threads
  long switches = 0;      // context switches of all its threads
  long rss_kb = -1;       // resident memory now (VmRSS); -1 when unknown
  long peak_rss_kb = -1;  // the most it has had resident (VmHWM); -1 when unknown
  long threads = 0;
};

/// The figures of process `pid`; the fields it cannot read keep their
/// defaults (a process that has ended has none).
ProcessStats read_process_stats(int pid);

}  // namespace brenlow::test

#endif  // BRENLOW_TESTING_PROCESS_STATS_H_
