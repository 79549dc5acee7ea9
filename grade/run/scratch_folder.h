// A scratch folder outside the output folder, removed with everything in it
// when it goes out of scope: a step that ends early leaves nothing behind.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "fail.h"

struct ScratchFolder {
  std::string path;
  // `prefix` names the step in the folder's name: "grade-check".
  explicit ScratchFolder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) fatal_errno("mkdtemp", errno);
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code e;
    std::filesystem::remove_all(path, e);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};
