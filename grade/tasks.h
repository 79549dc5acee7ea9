// The kit's tasks: one row each, and all that grade knows of a task.
#pragma once

#include <string>

struct Task {
  const char* name;         // "darabol"
  const char* prefix;       // "DARABOL"
  const char* input_name;   // "darabol.be"
  const char* output_name;  // "darabol.ki"
  const char* evaluator;    // "darabol_ert"
  int flags;                // result rows of the evaluator: flags that make "accepted"
};

// The task of that name, or nullptr.
const Task* find_task(const std::string& name);
// The names of every task, as "darabol or harom".
std::string task_names();
