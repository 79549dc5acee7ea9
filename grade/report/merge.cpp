// grade report DIR... --out DIR: result folders of one task, from several
// machines say, read back and merged into one scoreboard, CSV, JSON and
// page. Folders that graded differently are refused.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "report/report.h"

namespace fs = std::filesystem;

static bool refuse(const std::string& message, ReportError* error) {
  *error = {ReportError::Kind::usage, "report: " + message};
  return false;
}

static bool merge(const std::vector<std::string>& folders, Results* results, ReportError* error) {
  Results merged;
  if (!load_results(folders[0], &merged, error)) return false;
  std::map<std::string, std::string> held;  // name -> the folder that holds it
  for (const SubmissionOutcome& s : merged.all) held[s.name] = folders[0];
  for (std::size_t i = 1; i < folders.size(); ++i) {
    Results more;
    if (!load_results(folders[i], &more, error)) return false;
    std::string differs = settings_difference(merged.info.settings, more.info.settings);
    if (!differs.empty()) return refuse(folders[0] + " and " + folders[i] + " differ in " + differs, error);
    for (SubmissionOutcome& s : more.all) {
      auto [at, fresh] = held.insert({s.name, folders[i]});
      if (!fresh) return refuse("submission " + s.name + " is in " + at->second + " and in " + folders[i], error);
      merged.all.push_back(s);
    }
    merged.unfinished.insert(merged.unfinished.end(), more.unfinished.begin(), more.unfinished.end());
    merged.folders.push_back(folders[i]);
    merged.info.check_tests = merged.info.check_tests && more.info.check_tests;
    merged.info.own_references = merged.info.own_references || more.info.own_references;
    merged.info.started = std::min(merged.info.started, more.info.started);
  }
  // A submission that some folder left unfinished may be whole in another.
  // (unfinished ones are known by their folders' names)
  std::set<std::string> whole;
  for (const SubmissionOutcome& s : merged.all) whole.insert(fs::path(s.folder).filename().string());
  std::vector<std::string> unfinished;
  for (const std::string& name : merged.unfinished)
    if (!whole.count(name)) unfinished.push_back(name);
  merged.unfinished = unfinished;
  rank_submissions(merged.all);
  *results = merged;
  return true;
}

bool report_command(const ReportOptions& o, int* code, ReportError* error) {
  Results r;
  if (!merge(o.folders, &r, error)) return false;
  std::set<std::string> known(r.unfinished.begin(), r.unfinished.end());
  for (const SubmissionOutcome& s : r.all) known.insert(s.name);
  for (const std::string& name : o.expected)
    if (!known.count(name)) r.unfinished.push_back(name);
  std::error_code e;
  fs::create_directories(o.out, e);
  if (e) {
    *error = {ReportError::Kind::system, "unable to create " + o.out + ": " + e.message()};
    return false;
  }
  if (!write_results(o.out, r, error)) return false;
  print_scoreboard(r, o.colour);
  std::fflush(stdout);
  print_warnings(r);
  if (!o.quiet) std::printf("merged results of %zu folders in %s\n", r.folders.size(), o.out.c_str());
  *code = report_unfinished(r);
  return true;
}
