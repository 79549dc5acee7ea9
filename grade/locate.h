// Where grade finds what the kit ships (the test sets, the evaluators, the
// kit's solutions, the language table) and programs on the PATH.
//
// An installed grade finds its share folder from its own executable
// (<prefix>/bin/grade and <prefix>/share/<kit>), so a prefix or an unpacked
// package works wherever it lies. Only a grade that runs inside the build
// tree it was built in also looks where that build keeps things: a copy, or
// a moved tree, never reaches back into a tree that may be gone.
//
// Errors: a search that finds nothing returns false and names every place
// searched in *error.
#pragma once

#include <string>

#include "tasks.h"

bool is_executable_file(const std::string& path);
// `program` found on the PATH (or as given when it holds a "/"), resolved
// to its real file so that it is reachable inside the box's view of /usr;
// "" when there is none.
std::string find_program(const std::string& program);

bool find_test_folder(const Task& task, std::string* path, std::string* error);
// The evaluators are installed beside grade, in bin/.
bool find_evaluator(const Task& task, std::string* path, std::string* error);
// The kit's solutions, named after their tasks, are installed beside grade.
bool find_solution(const Task& task, std::string* path, std::string* error);
bool find_language_table(std::string* path, std::string* error);
