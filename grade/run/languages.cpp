// The language table, read with toml++ (Debian's libtomlplusplus-dev) as a
// header-only library: grade links statically, and Debian ships the library
// only as a shared object. Parse failures come back as values, not throws.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "locate.h"
#include "run/languages.h"

namespace fs = std::filesystem;

// The PATH of the box; a bare command name is looked up here, on the host,
// because the box sees the host's /usr.
constexpr const char* BOX_PATH[] = {"/usr/local/bin", "/usr/bin", "/bin"};

// ---------------------------------------------------------------------------
// Reading a row
// ---------------------------------------------------------------------------

namespace {

// Typed access to one row's keys. Each reader returns false with *error set on a bad value, so
// calls can be chained with ||. An absent optional key returns true and leaves *out alone, which
// is how the defaults in Language survive. The row and the error string are borrowed and must
// outlive the reader.
struct RowReader {
  const toml::table& row;
  std::string where;  // "FILE: row N"
  std::string* error;

  // Returns false so that a caller can report and give up in one return statement.
  bool fail(const std::string& key, const std::string& what) {
    *error = where + ": " + key + " " + what;
    return false;
  }

  bool text(const char* key, std::string* out, bool required) {
    const toml::node* n = row.get(key);
    if (!n) return required ? fail(key, "is missing") : true;
    if (!n->is_string()) return fail(key, "is not a string");
    *out = n->as_string()->get();
    return true;
  }

  // On failure *out may already hold the words before the bad one; read_table drops the whole row
  // then.
  bool words(const char* key, std::vector<std::string>* out, bool required) {
    const toml::node* n = row.get(key);
    if (!n) return required ? fail(key, "is missing") : true;
    const toml::array* a = n->as_array();
    if (!a) return fail(key, "is not a list of strings");
    // A list in the file replaces whatever *out held instead of adding to it.
    out->clear();
    for (const toml::node& w : *a) {
      if (!w.is_string()) return fail(key, "is not a list of strings");
      out->push_back(w.as_string()->get());
    }
    return true;
  }

  // Both bounds are inclusive, and *out is written only once the value has passed them. The key is
  // always optional, since each limit has a default in Language.
  bool whole(const char* key, std::int64_t* out, std::int64_t low, std::int64_t high) {
    const toml::node* n = row.get(key);
    if (!n) return true;
    if (!n->is_integer()) return fail(key, "is not a whole number");
    std::int64_t v = n->as_integer()->get();
    if (v < low || v > high)
      return fail(key, "is outside " + std::to_string(low) + " to " + std::to_string(high));
    *out = v;
    return true;
  }

  bool factor(const char* key, double* out) {
    const toml::node* n = row.get(key);
    if (!n) return true;
    // Asking for the value as a double also takes a TOML integer, so 2 and 2.0 both give 2.0; a
    // string gives no value and fails below.
    std::optional<double> v = n->value<double>();
    if (!v || *v <= 0 || *v > 100) return fail(key, "is not a number above 0 and up to 100");
    *out = *v;
    return true;
  }

  bool flag(const char* key, bool* out) {
    const toml::node* n = row.get(key);
    if (!n) return true;
    if (!n->is_boolean()) return fail(key, "is not true or false");
    *out = n->as_boolean()->get();
    return true;
  }
};

// The keys a row may have. A key newly read in read_row must be added here too, or every row that
// uses it is refused as unknown.
constexpr const char* KNOWN_KEYS[] = {"name",  "extensions", "executable",      "compile",
                                      "program", "run",      "tools",           "compile_seconds",
                                      "compile_memory", "time_factor", "source_bytes"};

bool read_row(const toml::table& row, const std::string& where, Language* l, std::string* error) {
  // Unknown keys are refused before anything is read: a misspelt optional key would otherwise pass
  // as absent and silently leave its default in force.
  for (const auto& [key, value] : row) {
    bool known = false;
    for (const char* k : KNOWN_KEYS) known = known || key.str() == k;
    if (!known) {
      *error = where + ": unknown key " + std::string(key.str());
      return false;
    }
  }
  RowReader r{row, where, error};
  // The chain stops at the first reader that fails, so *error keeps that reader's message.
  if (!r.text("name", &l->name, true) || !r.words("extensions", &l->extensions, false) ||
      !r.flag("executable", &l->executable) || !r.words("compile", &l->compile, false) ||
      !r.text("program", &l->program, false) || !r.words("run", &l->run, true) ||
      !r.words("tools", &l->tools, false) ||
      !r.whole("compile_seconds", &l->compile_seconds, 1, 3600) ||
      !r.whole("compile_memory", &l->compile_memory_mib, 16, 1 << 20) ||
      !r.factor("time_factor", &l->time_factor) ||
      !r.whole("source_bytes", &l->source_bytes, 1, std::int64_t{1} << 40))
    return false;
  // needed_tools takes run[0] without looking, so an empty list must not get past here.
  if (l->run.empty()) return r.fail("run", "is empty");
  if (l->extensions.empty() && !l->executable)
    return r.fail("extensions", "are missing (or say executable = true)");
  // ".c" passes with its two characters; "." is too short, and "cpp" lacks the dot. The
  // two-character minimum also lets extension_length use 0 for no match.
  for (const std::string& x : l->extensions)
    if (x.size() < 2 || x[0] != '.' || x.find('/') != std::string::npos)
      return r.fail("extensions", "hold \"" + x + "\", not a \".\" and a name ending");
  // An absent key has already passed as the default "{stem}"; this catches an empty string or a
  // path written in the file.
  if (l->program.empty() || l->program.find('/') != std::string::npos)
    return r.fail("program", "must be a file name in the box");
  return true;
}

bool read_table(const std::string& path, std::vector<Language>* table, std::string* error) {
  // With TOML_EXCEPTIONS at 0 the result holds either the table or the error and must be tested
  // before use.
  toml::parse_result parsed = toml::parse_file(path);
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    *error = path + ":" + std::to_string(e.source().begin.line) + ": " +
             std::string(e.description());
    return false;
  }
  // Null both when the key is absent and when it is something other than an array, so one test
  // covers the two.
  const toml::array* rows = parsed.table()["language"].as_array();
  if (!rows || rows->empty()) {
    *error = path + ": no [[language]] rows";
    return false;
  }
  table->clear();
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // Rows are counted from 1 in messages: index 0 is "row 1".
    std::string where = path + ": row " + std::to_string(i + 1);
    const toml::table* row = (*rows)[i].as_table();
    if (!row) {
      *error = where + ": not a table";
      return false;
    }
    Language l;
    if (!read_row(*row, where, &l, error)) return false;
    table->push_back(l);
  }
  return true;
}

}  // namespace

// The kind is set before reading, whatever the outcome, so *error means something only when false
// is returned.
bool read_languages(const std::string& path, std::vector<Language>* table, RunError* error) {
  error->kind = RunError::Kind::usage;
  return read_table(path, table, &error->message);
}

// ---------------------------------------------------------------------------
// Using the table
// ---------------------------------------------------------------------------

static bool ends_in(const std::string& s, const std::string& tail, bool any_case) {
  // A name that is nothing but the ending does not match: ".c" against ".c" has equal sizes and is
  // refused, while "a.c" passes.
  if (s.size() <= tail.size()) return false;
  const char* end = s.c_str() + (s.size() - tail.size());
  return any_case ? strcasecmp(end, tail.c_str()) == 0 : tail == end;
}

bool looks_executable(int fd) {
  struct stat st;
  // Directories often have execute bits too, so anything but a regular file is ruled out before
  // the mode is looked at.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_mode & 0111) return true;
  char start[2] = {0, 0};
  // Both bytes must arrive: a file of one byte or none makes pread return less than 2 and is no
  // script.
  return pread(fd, start, 2, 0) == 2 && start[0] == '#' && start[1] == '!';
}

// The same for a path, which is followed: for the tests of the table, not
// for submissions, which are looked at through their own descriptor.
static bool looks_executable(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool yes = looks_executable(fd);
  close(fd);
  return yes;
}

std::size_t extension_length(const Language& l, const std::string& file) {
  // Tries the cases in the same order as language_by_ending, so the length belongs to the ending
  // that picked the row.
  for (bool any_case : {false, true})
    for (const std::string& x : l.extensions)
      if (ends_in(file, x, any_case)) return x.size();
  return 0;
}

// The pass over case is the outer loop, so an exact match in a later row beats a caseless one in
// an earlier row. Within a pass the first row wins. The pointer leads into `table` and holds only
// while that vector is unchanged.
const Language* language_by_ending(const std::vector<Language>& table, const std::string& file) {
  // An ending in its exact case first: ".C" is C++, ".c" is C.
  for (bool any_case : {false, true})
    for (const Language& l : table)
      for (const std::string& x : l.extensions)
        if (ends_in(file, x, any_case)) return &l;
  return nullptr;
}

const Language* executable_row(const std::vector<Language>& table) {
  for (const Language& l : table)
    if (l.executable) return &l;
  return nullptr;
}

const Language* language_of(const std::vector<Language>& table, const std::string& path) {
  // Only the last path component is tested: "dir/.c" as a whole would end in ".c" with characters
  // before it, but its file name ".c" does not match.
  if (const Language* l = language_by_ending(table, fs::path(path).filename().string())) return l;
  return looks_executable(path) ? executable_row(table) : nullptr;
}

// One pass from left to right. With stem "a", "{stem}.o" gives "a" and skips six characters, then
// copies ".o", making "a.o". Inserted values are not scanned again, so a brace in a file name
// stays as it is, and so does an unknown "{x}".
std::string expand(const std::string& word, const Placeholders& p) {
  const std::pair<const char*, std::string> names[] = {{"{source}", p.source},
                                                       {"{stem}", p.stem},
                                                       {"{program}", p.program},
                                                       {"{memory}", std::to_string(p.memory_mib)},
                                                       {CLASS_PLACEHOLDER, p.class_name}};
  std::string out;
  for (std::size_t i = 0; i < word.size();) {
    bool replaced = false;
    for (const auto& [name, value] : names)
      if (word.compare(i, std::strlen(name), name) == 0) {
        out += value;
        i += std::strlen(name);
        replaced = true;
        break;
      }
    if (!replaced) out += word[i++];
  }
  return out;
}

// The error code overload of canonical does not throw; on failure it yields an empty path, which
// reads as not found.
std::string box_tool(const std::string& word) {
  std::error_code e;
  if (word.rfind("./", 0) == 0) return word;
  if (word.find('/') != std::string::npos)
    return is_executable_file(word) ? fs::canonical(word, e).string() : std::string();
  // The first directory that has the program wins, so the order of BOX_PATH matters.
  for (const char* dir : BOX_PATH) {
    std::string candidate = std::string(dir) + "/" + word;
    if (is_executable_file(candidate)) return fs::canonical(candidate, e).string();
  }
  return {};
}

// The compiler, the tools, the runner: what a row needs of the box.
static std::vector<std::string> needed_tools(const Language& l) {
  std::vector<std::string> needed;
  if (!l.compile.empty()) needed.push_back(l.compile[0]);
  needed.insert(needed.end(), l.tools.begin(), l.tools.end());
  needed.push_back(l.run[0]);
  return needed;
}

std::vector<std::string> missing_tools(const Language& l) {
  std::vector<std::string> missing;
  // A word with "{" is not looked up, as its placeholder has no value until a submission is at
  // hand.
  for (const std::string& t : needed_tools(l))
    if (t.find('{') == std::string::npos && box_tool(t).empty()) missing.push_back(t);
  return missing;
}

// The order and form of the fields are part of the result: changing either makes the text of an
// unchanged row differ from one stored earlier.
std::string language_row_text(const Language& l) {
  std::string text;
  // The NUL ends each field, so "ab", "c" and "a", "bc" give different texts.
  auto add = [&text](const std::string& field) { text += field + '\0'; };
  auto add_words = [&](const std::vector<std::string>& words) {
    // The count marks where a list stops: {a, b} then {} is 2 a b 0, while {a} then {b} is 1 a 1
    // b.
    add(std::to_string(words.size()));
    for (const std::string& w : words) add(w);
  };
  add(l.name);
  add_words(l.extensions);
  add(l.executable ? "executable" : "");
  add_words(l.compile);
  add(l.program);
  add_words(l.run);
  add_words(l.tools);
  char factor[32];
  // Seventeen significant digits tell any two different doubles apart.
  std::snprintf(factor, sizeof factor, "%.17g", l.time_factor);
  for (const std::string& n : {std::to_string(l.compile_seconds), std::to_string(l.compile_memory_mib),
                               std::string(factor), std::to_string(l.source_bytes)})
    add(n);
  return text;
}

static std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    bool plain = !w.empty() && w.find_first_of(" \t\n'\"") == std::string::npos;
    std::string shown = w.find('\n') != std::string::npos ? "'<script>'" : plain ? w : "'" + w + "'";
    out += (out.empty() ? "" : " ") + shown;
  }
  return out;
}

void print_languages(const std::string& path, const std::vector<Language>& table) {
  std::printf("languages of %s:\n", path.c_str());
  for (const Language& l : table) {
    std::vector<std::string> missing = missing_tools(l);
    std::string takes = l.executable ? "any executable file or #! script" : "";
    for (const std::string& x : l.extensions) takes += (takes.empty() ? "" : " ") + x;
    std::vector<std::string> found;
    for (const std::string& t : needed_tools(l)) {
      std::string real = box_tool(t);
      // A "./" program is the box's own and not part of the host's tools, and commands that
      // resolve to the same real file are listed once.
      if (t.rfind("./", 0) != 0 && std::find(found.begin(), found.end(), real) == found.end())
        found.push_back(real);
    }
    std::string state = missing.empty() ? "present" : "missing " + joined(missing);
    if (missing.empty() && !found.empty()) state += ": " + joined(found);
    std::printf("\n%s (%s): %s\n", l.name.c_str(), takes.c_str(), state.c_str());
    if (!l.compile.empty())
      std::printf("  compile: %s\n           (%lld s, %lld MiB)\n", joined(l.compile).c_str(),
                  static_cast<long long>(l.compile_seconds),
                  static_cast<long long>(l.compile_memory_mib));
    std::printf("  run:     %s\n", joined(l.run).c_str());
    if (l.time_factor != 1) std::printf("  time factor %g\n", l.time_factor);
  }
}
