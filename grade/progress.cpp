// The progress line of a grading on a terminal: rewritten in place, and
// cleared before anything else is printed.
#include <cstdio>

#include "steps.h"

void Progress::step(const Options& o, const std::string& what) {
  std::lock_guard<std::mutex> hold(lock);
  if (!o.terminal) return;
  std::printf("\r\033[K%s (%zu of %zu runs left)", what.c_str(), total - done, total);
  std::fflush(stdout);
  shown = true;
}

void Progress::clear(const Options& o) {
  if (o.terminal && shown) std::printf("\r\033[K");
  shown = false;
}
