// The task table: each task's files, evaluator, input checker, flags and
// the words its evaluator and its verdicts use.
#include <iterator>

#include "run/run.h"
#include "tasks.h"

namespace {

// The evaluators share one driver, and so their time report.
const TimeWords KIT_TIME_WORDS = {"Megszakitva", "Idolimit tullepes!", " mp"};

// Rows are filled by position, so their values must keep the order of Task's fields. Row order is
// also the order in which task_names lists them.
const Task TASKS[] = {
    {"darabol", "DARABOL", "darabol.be", "darabol.ki", "darabol_ert", "darabol_ert/darabol_ert",
     "darabol/darabol", check_darabol_input, 2, "cost", "cost right but plan wrong",
     "the cost is right, the cutting plan was refused", true, &KIT_TIME_WORDS},
    {"harom", "HAROM", "harom.be", "harom.ki", "harom_ert", "harom_ert/harom_ert", "harom/harom",
     check_harom_input, 1, "answer", nullptr, nullptr, false, &KIT_TIME_WORDS},
};

}  // namespace

// The match is exact, case included, and nullptr means no such task. The pointer leads into the
// static table, so callers never free it.
const Task* find_task(const std::string& name) {
  for (const Task& t : TASKS)
    if (name == t.name) return &t;
  return nullptr;
}

std::string task_names() {
  std::string names;
  // The last name is joined by " or ", earlier ones by ", ": two rows give "darabol or harom".
  for (std::size_t i = 0; i < std::size(TASKS); ++i)
    names += (i == 0 ? "" : i + 1 == std::size(TASKS) ? " or " : ", ") + std::string(TASKS[i].name);
  return names;
}

TimeReport read_time_report(const Task& task, const std::string& line) {
  TimeReport r;
  const TimeWords& w = *task.time_words;
  r.stopped = line.find(w.stopped) != std::string::npos;
  r.over = line.find(w.over) != std::string::npos;
  // A stopped run's line is not searched for a time; `over` is already set by then.
  if (r.stopped) {
    r.field = "stopped";
    return r;
  }
  std::size_t colon = line.find(':');
  std::size_t unit = line.find(w.unit);
  // With the unit after the colon, the length below cannot wrap around.
  if (colon == std::string::npos || unit == std::string::npos || unit < colon) {
    r.field = "?";
    return r;
  }
  r.field = line.substr(colon + 1, unit - colon - 1);
  // ": 1.25 mp" gives "1.25"; a field of blanks alone becomes empty, since npos erases everything.
  r.field.erase(0, r.field.find_first_not_of(' '));
  return r;
}
