// Submissions: the files of the command line (a folder stands for the files
// in it), each once, with a name that tells it apart from the others and
// what its language needs to run.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "fail.h"
#include "run/run.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// One part of a name as a folder may hold it: control bytes replaced, and
// no leading dot (".", ".." and hidden names, the output folder's own mark).
static std::string clean_part(std::string part) {
  for (char& c : part)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  if (part.empty()) part = "submission";
  if (part[0] == '.') part[0] = '_';
  return part;
}

// The file name without the extension its language takes (or, for an
// executable, without its last extension).
static std::string stem_of(const std::string& file, const Language* l) {
  if (std::size_t n = l ? extension_length(*l, file) : 0) return file.substr(0, file.size() - n);
  std::size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

namespace {

struct NameParts {
  std::vector<std::string> parents;  // nearest last
  std::string stem, file;
  std::size_t depth = 0;             // parents taken
  bool whole_file = false;           // the extension kept as well
};

std::string name_of(const NameParts& p) {
  std::string name;
  for (std::size_t i = p.parents.size() - p.depth; i < p.parents.size(); ++i)
    name += clean_part(p.parents[i]) + "/";
  return name + clean_part(p.whole_file ? p.file : p.stem);
}

// One round: every name shared by several takes one more parent folder for
// all of them, or, where none is left, its extension. False when nothing
// changed; the rounds end, since depths only grow between the one reset of
// each name.
bool tell_apart(std::vector<NameParts>& parts) {
  std::map<std::string, std::vector<std::size_t>> holders;
  for (std::size_t i = 0; i < parts.size(); ++i) holders[name_of(parts[i])].push_back(i);
  bool changed = false;
  for (auto& [name, who] : holders) {
    if (who.size() < 2) continue;
    bool deeper = false;
    for (std::size_t i : who)
      if (parts[i].depth < parts[i].parents.size()) {
        ++parts[i].depth;
        deeper = true;
      }
    // Folders did not tell them apart: the extensions may, on their own
    // first, then with folders again.
    if (!deeper)
      for (std::size_t i : who)
        if (!parts[i].whole_file) {
          parts[i].whole_file = changed = true;
          parts[i].depth = 0;
        }
    changed = changed || deeper;
  }
  return changed;
}

}  // namespace

std::vector<std::string> submission_names(const std::vector<std::string>& paths,
                                          const std::vector<Language>& table) {
  std::vector<NameParts> parts;
  for (const std::string& path : paths) {
    fs::path p = fs::path(path).lexically_normal();
    NameParts n;
    n.file = p.filename().string();
    n.stem = stem_of(n.file, language_of(table, path));
    for (const fs::path& folder : p.parent_path().relative_path()) n.parents.push_back(folder.string());
    parts.push_back(n);
  }
  while (tell_apart(parts)) {
  }
  std::vector<std::string> names;
  for (const NameParts& n : parts) names.push_back(name_of(n));
  return names;
}

// ---------------------------------------------------------------------------
// Gathering the files
// ---------------------------------------------------------------------------

namespace {

struct Found {
  std::string path;     // absolute
  std::string given;    // as the command line or a folder listing gave it
  const Language* language;
};

bool is_output_folder(const Options& o, const std::string& folder) {
  std::error_code e;
  return fs::exists(fs::path(folder) / OUTPUT_MARK, e) || fs::equivalent(folder, o.out, e);
}

// The files of a folder that the table takes, by name; the others are
// skipped. Folders in it are not entered.
void add_folder(const Options& o, const std::vector<Language>& table, const std::string& folder,
                std::vector<Found>& found, std::vector<std::string>& skipped) {
  if (is_output_folder(o, folder)) return;
  std::vector<std::string> files;
  std::error_code e;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, e))
    if (entry.is_regular_file(e)) files.push_back(entry.path().filename().string());
  if (e) fatal(EXIT_USAGE, "unable to list the folder " + folder + ": " + e.message());
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    std::string given = (fs::path(folder) / f).string();
    const Language* l = language_of(table, given);
    if (!l) skipped.push_back(given);
    else found.push_back({fs::absolute(given).lexically_normal().string(), given, l});
  }
}

// The refusal when the folders given hold nothing to grade: what they do hold.
std::string nothing_taken(const std::vector<std::string>& folders, const std::vector<std::string>& skipped) {
  std::string names;
  for (const std::string& f : folders) names += (names.empty() ? "" : ", ") + f;
  std::string seen;
  constexpr std::size_t SHOWN = 5;
  for (std::size_t i = 0; i < skipped.size() && i < SHOWN; ++i) seen += (i ? ", " : "") + skipped[i];
  if (skipped.size() > SHOWN) seen += " and " + std::to_string(skipped.size() - SHOWN) + " more";
  return (folders.size() == 1 ? "the folder " : "the folders ") + names +
         (folders.size() == 1 ? " holds" : " hold") + " no file the language table takes (" +
         (skipped.empty() ? std::string("no files at all") : "only " + seen) +
         "; see grade --languages-list)";
}

void add_file(const std::vector<Language>& table, const std::string& file,
              std::vector<Found>& found) {
  const Language* l = language_of(table, file);
  if (!l)
    fatal(EXIT_USAGE, "submission " + file +
                          " is neither executable nor a source of the language table (see grade "
                          "--languages-list)");
  found.push_back({fs::absolute(file).lexically_normal().string(), file, l});
}

// The same file (the same inode) given twice is graded once.
std::vector<Found> once_each(const std::vector<Found>& found) {
  std::map<std::pair<dev_t, ino_t>, std::string> seen;
  std::vector<Found> kept;
  for (const Found& f : found) {
    struct stat st;
    if (stat(f.path.c_str(), &st) != 0) fatal_errno("unable to look at " + f.given, errno);
    auto [at, fresh] = seen.insert({{st.st_dev, st.st_ino}, f.given});
    if (fresh) kept.push_back(f);
    else warn(f.given + " is the same file as " + at->second + ": graded once");
  }
  return kept;
}

void check_tools(const std::vector<Found>& found) {
  std::set<const Language*> checked;
  for (const Found& f : found) {
    if (!checked.insert(f.language).second) continue;
    std::vector<std::string> missing = missing_tools(*f.language);
    if (!missing.empty())
      fatal(EXIT_USAGE, f.language->name + " is needed for " + f.given + " and the box lacks " +
                            missing[0] + " (see grade --languages-list)");
  }
}

// A box name that none of the box's other files can have.
std::string safe_box_name(const Options& o, const std::string& name) {
  bool clash = strcasecmp(name.c_str(), o.task->input_name) == 0 ||
               strcasecmp(name.c_str(), o.task->output_name) == 0 ||
               strcasecmp(name.c_str(), "compile.log") == 0 ||
               strncasecmp(name.c_str(), o.task->prefix, std::strlen(o.task->prefix)) == 0;
  return clash || name[0] == '.' ? "prog-" + name : name;
}

Submission make_submission(const Options& o, const Found& f, const std::string& name,
                           const std::string& folder) {
  Submission s;
  s.source = f.path;
  s.name = name;
  s.folder = o.out + "/" + folder;
  s.language = f.language;
  s.source_name = fs::path(f.path).filename().string();
  Placeholders p{s.source_name, stem_of(s.source_name, f.language), "", o.memory_mib};
  s.box_name = safe_box_name(o, clean_part(expand(f.language->program, p)));
  p.program = s.box_name;
  for (const std::string& word : f.language->run) s.command.push_back(expand(word, p));
  if (s.command[0].rfind("./", 0) != 0) s.command[0] = box_tool(s.command[0]);
  double limit = std::ceil(o.limit * f.language->time_factor);
  s.limit = static_cast<std::int32_t>(std::clamp(limit, 1.0, 36000.0));
  return s;
}

}  // namespace

std::vector<Submission> gather_submissions(const Options& o, const std::vector<Language>& table) {
  std::vector<Found> found;
  std::vector<std::string> folders, skipped;
  for (const std::string& given : o.submissions) {
    std::error_code e;
    if (fs::is_directory(given, e)) {
      add_folder(o, table, given, found, skipped);
      folders.push_back(given);
    } else if (fs::is_regular_file(given, e)) {
      add_file(table, given, found);
    } else {
      fatal(EXIT_USAGE, "submission " + given + " is neither a file nor a folder");
    }
  }
  if (found.empty()) fatal(EXIT_USAGE, nothing_taken(folders, skipped));
  for (const std::string& given : skipped) warn("skipping " + given + ": no language of the table takes it");
  found = once_each(found);
  check_tools(found);

  std::vector<std::string> paths;
  for (const Found& f : found) paths.push_back(f.path);
  std::vector<std::string> names = submission_names(paths, table);
  // Folders are flat: a name's "/" becomes "_", and a folder taken already
  // (in any case) gets a number.
  std::set<std::string> taken = {"results.csv", "results.json", "results.html", RUN_FILE,
                                 "testset-check.json", OUTPUT_MARK};
  std::vector<Submission> all;
  for (std::size_t i = 0; i < found.size(); ++i) {
    std::string base = names[i];
    std::replace(base.begin(), base.end(), '/', '_');
    std::string lower = base;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string folder = base, key = lower;
    for (int n = 2; taken.count(key); ++n) {
      folder = base + "-" + std::to_string(n);
      key = lower + "-" + std::to_string(n);
    }
    taken.insert(key);
    all.push_back(make_submission(o, found[i], names[i], folder));
  }
  return all;
}
