// A scratch folder outside the output folder, removed with everything in it
// when it goes out of scope: a step that ends early leaves nothing behind.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "run/run_error.h"

struct ScratchFolder {
  std::string path;  // "" until made
  ScratchFolder() = default;
  ~ScratchFolder() {
    std::error_code e;
    if (!path.empty()) std::filesystem::remove_all(path, e);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // `prefix` names the step in the folder's name: "grade-check".
  bool make(const char* prefix, RunError* error) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
      return run_failed(error, RunError::Kind::system, std::string("mkdtemp: ") + std::strerror(errno));
    path = pattern;
    return true;
  }
};
