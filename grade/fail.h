// grade's one message form and its exit codes.
#pragma once

#include <string>

constexpr int EXIT_USAGE = 100;      // refused before anything ran
constexpr int EXIT_SYSTEM = 111;     // a system call, the sandbox or a file failed
constexpr int EXIT_EVALUATOR = 112;  // the evaluator failed on some submissions (named)
constexpr int EXIT_MISSING = 113;    // some submissions have no results (named)

// "grade: fatal: <text>" on standard error, then exit with `code`.
[[noreturn]] void fatal(int code, const std::string& text);
// "grade: fatal: <text>: <strerror(error)>", exit EXIT_SYSTEM.
[[noreturn]] void fatal_errno(const std::string& text, int error);
// "grade: warning: <text>" on standard error.
void warn(const std::string& text);

// `text` with every control character (C0 but tab, newline included, DEL,
// C1, and so every escape sequence) and every invalid UTF-8 byte shown as
// "\xNN" (printable.cpp). For all that a submission controls and grade prints.
std::string printable(const std::string& text);
// The same rule, line by line: the newlines of `text` kept.
std::string printable_lines(const std::string& text);

