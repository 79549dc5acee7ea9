// The task table.
#include "tasks.h"

#include <iterator>

namespace {

// Finds a task by exact name in one fixed table, whose row order is also the listing order.
const Task TASKS[] = {
    {"darabol", "DARABOL", "darabol.be", "darabol.ki", "darabol_ert", 2},
    {"harom", "HAROM", "harom.be", "harom.ki", "harom_ert", 1},
};

}  // namespace

const Task* find_task(const std::string& name) {
  for (const Task& t : TASKS)
    if (name == t.name) return &t;
  return nullptr;
}

std::string task_names() {
  std::string names;
  // Each separator goes before its name, so three rows would read "a, b or c".
  for (std::size_t i = 0; i < std::size(TASKS); ++i)
    names += (i == 0 ? "" : i + 1 == std::size(TASKS) ? " or " : ", ") + std::string(TASKS[i].name);
  return names;
}
