// grade report DIR... --out DIR: result folders of one task, from several
// machines say, read back and merged into one scoreboard, CSV, JSON and
// page. Folders that graded differently are refused.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "fail.h"
#include "report/report.h"

namespace fs = std::filesystem;

static Results merge(const std::vector<std::string>& folders) {
  Results merged = load_results(folders[0]);
  std::map<std::string, std::string> held;  // name -> the folder that holds it
  for (const SubmissionOutcome& s : merged.all) held[s.name] = folders[0];
  for (std::size_t i = 1; i < folders.size(); ++i) {
    Results more = load_results(folders[i]);
    std::string differs = settings_difference(merged.info.settings, more.info.settings);
    if (!differs.empty())
      fatal(EXIT_USAGE, "report: " + folders[0] + " and " + folders[i] + " differ in " + differs);
    for (SubmissionOutcome& s : more.all) {
      auto [at, fresh] = held.insert({s.name, folders[i]});
      if (!fresh)
        fatal(EXIT_USAGE, "report: submission " + s.name + " is in " + at->second + " and in " + folders[i]);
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
  return merged;
}

int report_command(const ReportOptions& o) {
  Results r = merge(o.folders);
  std::set<std::string> known(r.unfinished.begin(), r.unfinished.end());
  for (const SubmissionOutcome& s : r.all) known.insert(s.name);
  for (const std::string& name : o.expected)
    if (!known.count(name)) r.unfinished.push_back(name);
  std::error_code e;
  fs::create_directories(o.out, e);
  if (e) fatal(EXIT_SYSTEM, "unable to create " + o.out + ": " + e.message());
  write_results(o.out, r);
  print_scoreboard(r, o.colour);
  std::fflush(stdout);
  print_warnings(r);
  if (!o.quiet) std::printf("merged results of %zu folders in %s\n", r.folders.size(), o.out.c_str());
  return report_unfinished(r);
}
