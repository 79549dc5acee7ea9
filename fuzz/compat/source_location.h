// std::source_location for clang 14 on libstdc++, forced into every file of
// the fuzz build and of clang-tidy's view of the code (-include).
//
// libstdc++ defines std::source_location only when the compiler has
// __builtin_source_location, which clang gains in version 15; clang 14 has
// the older builtins that the class is made of. A default argument that
// calls current() is evaluated where the function is called, and so are the
// builtins in current()'s own defaults: the location is the caller's, as the
// run-time stop needs. With a compiler that has the real class this file
// adds nothing.
#pragma once

#ifdef __cplusplus
#include <version>

#ifndef __cpp_lib_source_location
#include <source_location>

namespace std {  // NOLINT(cert-dcl58-cpp) the class the library leaves out

struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE(),
                                           unsigned column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};

}  // namespace std

#endif
#endif
