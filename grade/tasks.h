// The kit's tasks: one row each (run/tasks.cpp), and all that grade knows
// of a task. No other file names one.
#pragma once

#include <string>

// The words of the evaluators' time report <TASK><c>.IDO: a line with the
// CPU time as "<label>: <seconds><unit>", "over" after it when the run was
// over the limit, or "stopped" when the stopwatch stopped it.
struct TimeWords {
  const char* stopped;  // "Megszakitva"
  const char* over;     // "Idolimit tullepes!"
  const char* unit;     // " mp", after the seconds
};

struct Task {
  const char* name;             // "darabol"
  const char* prefix;           // "DARABOL"
  const char* input_name;       // "darabol.be"
  const char* output_name;      // "darabol.ki"
  const char* evaluator;        // "darabol_ert", installed beside grade
  const char* evaluator_built;  // where a build tree keeps it: "darabol_ert/darabol_ert"
  const char* solution_built;   // and the kit's solution, installed beside grade by the task's name
  // What is wrong with a test input by the task's input format, or "" when
  // it is within every stated range (run/input_check.cpp).
  std::string (*check_input)(const std::string& bytes);
  int flags;                    // result rows of the evaluator: flags that make "accepted"
  const char* answer_word;      // what the output's first number is: "cost"
  // The verdict of a run that earned the first flag alone, and its hint;
  // nullptr where the first flag is no credit of its own.
  const char* partial_words;    // "cost right but plan wrong"
  const char* partial_hint;     // "the cost is right, the cutting plan was refused"
  // Whether a valid answer below the reference's proves the reference
  // wrong: the evaluator's second flag judges the plan alone.
  bool cheaper_checked;
  const TimeWords* time_words;
};

// The task of that name, or nullptr.
const Task* find_task(const std::string& name);
// The names of every task, as "darabol or harom".
std::string task_names();

// What a time report line says: the time field ("1.50", "stopped", or "?"
// when the line is none) and whether the run was stopped or over the limit.
struct TimeReport {
  std::string field;
  bool stopped = false;
  bool over = false;
};
TimeReport read_time_report(const Task& task, const std::string& line);
