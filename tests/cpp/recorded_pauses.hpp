// Replaces the module's sleep while alive: every pause is recorded instead of
// slept, so tests count the drain's and the post-operation pauses without
// waiting for them.
#pragma once

#include <algorithm>
#include <vector>

#include "duration.hpp"

namespace kestrix_test {

class RecordedPauses {
 public:
  RecordedPauses() {
    log().clear();
    kestrix::set_sleep_function(&record);
  }
  ~RecordedPauses() { kestrix::set_sleep_function(nullptr); }
  RecordedPauses(const RecordedPauses&) = delete;
  RecordedPauses& operator=(const RecordedPauses&) = delete;

  const std::vector<kestrix::Duration>& all() const { return log(); }
  void clear() { log().clear(); }
  // Pauses of exactly d.
  long count(const kestrix::Duration& d) const {
    return std::count_if(log().begin(), log().end(), [&](const kestrix::Duration& p) {
      return p.secs == d.secs && p.nanos == d.nanos;
    });
  }

 private:
  static std::vector<kestrix::Duration>& log() {
    static std::vector<kestrix::Duration> pauses;
    return pauses;
  }
  static void record(const kestrix::Duration& d) { log().push_back(d); }
};

}  // namespace kestrix_test
