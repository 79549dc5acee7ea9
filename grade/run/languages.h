// The language table: which files grade takes as submissions, how each is
// compiled and started in a box. Read once from a TOML file (the shipped
// grade/languages.toml, or --languages FILE).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_error.h"

struct Language {
  std::string name;                     // "C++"
  std::vector<std::string> extensions;  // ".cpp", compared without regard to ASCII case
  bool executable = false;              // takes a file with an execute bit or a "#!" line
  std::vector<std::string> compile;     // argv with placeholders; empty: nothing to compile
  std::string program = "{stem}";       // the file the compile leaves, by its box name
  std::vector<std::string> run;         // argv with placeholders
  std::vector<std::string> tools;       // programs needed beyond the commands' first words
  std::int64_t compile_seconds = 60;
  std::int64_t compile_memory_mib = 2048;
  double time_factor = 1;
  // The largest submission the row takes; 0: SOURCE_BYTES, or for an
  // executable row the box's file size limit.
  std::int64_t source_bytes = 0;
};

constexpr std::int64_t SOURCE_BYTES = 1 << 20;

// Reads the table at `path`. If it returns true, *table holds at least one
// row; else *error (a usage error) names the file, the place and the fault.
bool read_languages(const std::string& path, std::vector<Language>* table, RunError* error);

// The row that takes the file at `path`, or nullptr: by extension first (an
// exact-case match before one without regard to case), then an executable
// row when the file has an execute bit or starts with "#!".
const Language* language_of(const std::vector<Language>& table, const std::string& path);
// The row that takes `file` (a file name) by its ending, or nullptr.
const Language* language_by_ending(const std::vector<Language>& table, const std::string& file);
// The first executable row, or nullptr.
const Language* executable_row(const std::vector<Language>& table);
// Whether the file open at fd is one the kernel might start: an execute
// bit, or a "#!" line. Reads without moving the file's offset.
bool looks_executable(int fd);
// The length of the extension of `file` that `language` takes; 0 for none.
std::size_t extension_length(const Language& language, const std::string& file);

// What the placeholders of a command stand for.
struct Placeholders {
  std::string source, stem, program;
  std::int64_t memory_mib = 0;
  std::string class_name = "";  // {class}: the class a Java source runs, with its package
};
// The placeholder that asks for the class a Java source runs.
constexpr char CLASS_PLACEHOLDER[] = "{class}";
// The class that a Java source runs (java_class.cpp), qualified by its
// package: the public top-level type, or with none public the only type,
// or else the first that declares main. If it returns false, *error says
// why the source cannot be run.
bool java_class(const std::string& source, std::string* qualified, std::string* error);
std::string expand(const std::string& word, const Placeholders& p);
// The real path of a command's program as the box sees it: a bare name is
// looked up in the box's PATH; "" when it is not there. A relative path
// ("./x") is the box's own and kept as it is.
std::string box_tool(const std::string& word);
// The tools a row needs that the box lacks.
std::vector<std::string> missing_tools(const Language& language);
// Every field of a row as one text: what a resumed grading compares, so
// that a change of a row's commands or limits grades its submissions again.
std::string language_row_text(const Language& language);
// grade --languages-list: the table, and which of its tools are present.
void print_languages(const std::string& path, const std::vector<Language>& table);
