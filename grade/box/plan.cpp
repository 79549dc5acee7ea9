// The one definition of the supervisor's plan and report formats.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "box/plan.h"

namespace {

// ---------------------------------------------------------------------------
// The plan: key=value words
// ---------------------------------------------------------------------------

enum class PlanKind : std::uint8_t { limit, fd, number, input, output, text };

// A row fills the one member pointer its kind uses and leaves the other null. plan_parse goes
// through that pointer on the strength of the kind alone, so a limit row without `limit`, or an fd
// or number row without `fd`, would write through a null member pointer.
struct PlanKey {
  const char* key;
  PlanKind kind;
  std::int64_t Limits::*limit;  // kind limit
  int Plan::*fd;                // kind fd and number
};

// plan_parse takes the words in any order. plan_arguments loops over the limit rows only and
// spells the other keys out itself, so a new limit needs just a row here, while any other key must
// be added or renamed in both places.
const PlanKey PLAN_KEYS[] = {
    {"cpu_ms", PlanKind::limit, &Limits::cpu_ms, nullptr},
    {"wall_ms", PlanKind::limit, &Limits::wall_ms, nullptr},
    {"memory", PlanKind::limit, &Limits::memory_bytes, nullptr},
    {"stack", PlanKind::limit, &Limits::stack_bytes, nullptr},
    {"fsize", PlanKind::limit, &Limits::file_size_bytes, nullptr},
    {"nofile", PlanKind::limit, &Limits::open_files, nullptr},
    {"nproc", PlanKind::limit, &Limits::processes, nullptr},
    {"report", PlanKind::fd, nullptr, &Plan::report},
    {"usage", PlanKind::fd, nullptr, &Plan::usage},
    {"in", PlanKind::input, nullptr, nullptr},
    {"out", PlanKind::output, nullptr, nullptr},
    // An output found, when its exact name is missing, by a name that
    // differs only in ASCII case.
    {"outcase", PlanKind::output, nullptr, nullptr},
    {"stdout", PlanKind::fd, nullptr, &Plan::stdout_fd},
    {"stderr", PlanKind::fd, nullptr, &Plan::stderr_fd},
    {"streams", PlanKind::number, nullptr, &Plan::stream_bytes},
    {"log", PlanKind::text, nullptr, nullptr},
};

// Takes the text only if all of it is one decimal number: "12x" and "" fail. errno is cleared
// first because strtoll sets it on overflow but never resets it.
bool whole(const char* text, long long* value) {
  char* end;
  errno = 0;
  *value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == 0;
}

// "fd:number:name"
bool parse_copy(const char* text, PlanCopy* c) {
  char* end;
  // Cleared once for both numbers: neither conversion resets it, so the second check of errno
  // still covers the pair.
  errno = 0;
  c->fd = static_cast<int>(std::strtol(text, &end, 10));
  if (errno || end == text || *end != ':') return false;
  const char* at = end + 1;
  c->number = std::strtoll(at, &end, 10);
  // The name comes last and runs to the end of the word, so it may hold colons itself: "5:292:a:b"
  // gives fd 5, number 292 and name "a:b". An empty name is refused.
  if (errno || end == at || *end != ':' || end[1] == 0) return false;
  c->name = end + 1;
  return true;
}

// The inverse of parse_copy. Numbers go out in decimal, a mode too: 0444 is written as 292.
std::string copy_word(const char* key, int fd, long long number, const std::string& name) {
  return std::string(key) + "=" + std::to_string(fd) + ":" + std::to_string(number) + ":" + name;
}

// ---------------------------------------------------------------------------
// The report: "key value" lines
// ---------------------------------------------------------------------------

struct ReportKey {
  const char* key;
  long long (*get)(const BoxResult&);
  void (*set)(BoxResult&, long long);
};

// A row's position is its bit in report_parse's `seen`, so the table must stay shorter than the
// bits of an unsigned. `stopped` travels as the number of the Stop value: the setter reads 1 as
// cpu, 2 as wall and anything else as none, so the enum's values must keep to that.
const ReportKey REPORT_KEYS[] = {
    {"cpu_us", [](const BoxResult& r) -> long long { return r.cpu_us; },
     [](BoxResult& r, long long v) { r.cpu_us = v; }},
    {"wall_us", [](const BoxResult& r) -> long long { return r.wall_us; },
     [](BoxResult& r, long long v) { r.wall_us = v; }},
    {"memory_kib", [](const BoxResult& r) -> long long { return r.memory_kib; },
     [](BoxResult& r, long long v) { r.memory_kib = v; }},
    {"exited", [](const BoxResult& r) -> long long { return r.exited; },
     [](BoxResult& r, long long v) { r.exited = v != 0; }},
    {"exit_code", [](const BoxResult& r) -> long long { return r.exit_code; },
     [](BoxResult& r, long long v) { r.exit_code = static_cast<int>(v); }},
    {"signal", [](const BoxResult& r) -> long long { return r.signal; },
     [](BoxResult& r, long long v) { r.signal = static_cast<int>(v); }},
    {"stopped", [](const BoxResult& r) -> long long { return static_cast<long long>(r.stopped); },
     [](BoxResult& r, long long v) { r.stopped = v == 1 ? Stop::cpu : v == 2 ? Stop::wall : Stop::none; }},
    {"too_large", [](const BoxResult& r) -> long long { return r.too_large; },
     [](BoxResult& r, long long v) { r.too_large = v != 0; }},
    {"exec_error", [](const BoxResult& r) -> long long { return r.exec_error; },
     [](BoxResult& r, long long v) { r.exec_error = static_cast<int>(v); }},
    {"stdout_bytes", [](const BoxResult& r) -> long long { return r.stdout_bytes; },
     [](BoxResult& r, long long v) { r.stdout_bytes = v; }},
    {"stderr_bytes", [](const BoxResult& r) -> long long { return r.stderr_bytes; },
     [](BoxResult& r, long long v) { r.stderr_bytes = v; }},
};
// Kept out of the table because it comes once per output, in the order of output_bytes, while a
// table key may come only once.
constexpr char OUTPUT_KEY[] = "output";

}  // namespace

// Writes the words that plan_parse reads back. With `copy_inputs` false only the inputs marked
// `copied` are named here, which are the very ones place_inputs skips. A descriptor below 0 gets
// no word, since the parser refuses negative numbers.
std::vector<std::string> plan_arguments(const BoxSpec& spec, int report, int usage,
                                        bool copy_inputs) {
  std::vector<std::string> a;
  for (const PlanKey& k : PLAN_KEYS) {
    if (k.kind == PlanKind::limit)
      a.push_back(std::string(k.key) + "=" + std::to_string(spec.limits.*k.limit));
  }
  a.push_back("report=" + std::to_string(report));
  if (usage >= 0) a.push_back("usage=" + std::to_string(usage));
  for (const BoxInput& in : spec.inputs)
    if (copy_inputs || in.copied) a.push_back(copy_word("in", in.fd, in.mode, in.name));
  for (const BoxOutput& out : spec.outputs)
    a.push_back(copy_word(out.any_case ? "outcase" : "out", out.fd, out.max_bytes, out.name));
  if (!spec.log_name.empty()) a.push_back("log=" + spec.log_name);
  if (spec.stdout_fd >= 0) a.push_back("stdout=" + std::to_string(spec.stdout_fd));
  if (spec.stderr_fd >= 0) a.push_back("stderr=" + std::to_string(spec.stderr_fd));
  if (spec.stream_bytes > 0 && (spec.stdout_fd >= 0 || spec.stderr_fd >= 0))
    a.push_back("streams=" + std::to_string(spec.stream_bytes));
  // Ends the plan's words, so that a command or argument that looks like key=value is never taken
  // for one.
  a.push_back("--");
  a.insert(a.end(), spec.command.begin(), spec.command.end());
  return a;
}

// Returns nullptr on success, else what was wrong; *p may then be partly filled and must not be
// used.
const char* plan_parse(int argc, char** argv, int first, Plan* p) {
  int i = first;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (!eq) return "an argument without a value";
    std::size_t len = static_cast<std::size_t>(eq - argv[i]);
    const PlanKey* key = nullptr;
    // The lengths are compared as well: on the first len characters alone, "out" would also match
    // the row "outcase".
    for (const PlanKey& k : PLAN_KEYS)
      if (std::strlen(k.key) == len && std::strncmp(k.key, argv[i], len) == 0) key = &k;
    if (!key) return "an unknown argument";
    const char* v = eq + 1;
    long long n = 0;
    switch (key->kind) {
      case PlanKind::limit:
        if (!whole(v, &n)) return "a bad number";
        p->limits.*key->limit = n;
        break;
      case PlanKind::fd:
      case PlanKind::number:
        // The fields are ints, hence the upper bound.
        if (!whole(v, &n) || n < 0 || n > 0x7fffffff) return "a bad number";
        p->*key->fd = static_cast<int>(n);
        break;
      case PlanKind::input:
        // The capacity is tested before the index is used. An input is counted even if it then
        // fails to parse, which does no harm as the whole plan is refused; an output is counted
        // only once its any_case is set.
        if (p->input_count == PLAN_COPY_CAPACITY || !parse_copy(v, &p->inputs[p->input_count++]))
          return "a bad input";
        break;
      case PlanKind::output:
        if (p->output_count == PLAN_COPY_CAPACITY || !parse_copy(v, &p->outputs[p->output_count]))
          return "a bad output";
        p->outputs[p->output_count++].any_case = std::strcmp(key->key, "outcase") == 0;
        break;
      case PlanKind::text: p->log = v; break;
    }
  }
  // Covers both a missing "--" (i equals argc) and one with nothing after it.
  if (i + 1 >= argc || p->report < 0) return "no command";
  // Points into argv itself, so the command ends where argv does, and argv must outlive the plan.
  p->command = argv + i + 1;
  return nullptr;
}

// All or nothing: 0 means the report did not fit.
std::size_t report_format(const BoxResult& r, char* buffer, std::size_t capacity) {
  std::size_t len = 0;
  auto line = [&](const char* key, long long value) {
    int n = std::snprintf(buffer + len, capacity - len, "%s %lld\n", key, value);
    // snprintf's count leaves out the closing zero, so a line needs one byte more than its length:
    // "signal 9" with its newline is 9 characters and takes 10 bytes of room.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity - len) return false;
    len += static_cast<std::size_t>(n);
    return true;
  };
  for (const ReportKey& k : REPORT_KEYS)
    if (!line(k.key, k.get(r))) return 0;
  for (std::int64_t bytes : r.output_bytes)
    if (!line(OUTPUT_KEY, bytes)) return 0;
  return len;
}

// Reading stops at the first pair that is not a word and a number, so a report cut short shows up
// as missing keys or outputs in the final check. On false, *r may be partly filled.
bool report_parse(const std::string& text, std::size_t outputs, BoxResult* r) {
  std::istringstream in(text);
  std::string key;
  long long value;
  unsigned seen = 0;
  r->output_bytes.clear();
  while (in >> key >> value) {
    if (key == OUTPUT_KEY) {
      r->output_bytes.push_back(value);
      continue;
    }
    bool known = false;
    for (std::size_t k = 0; k < std::size(REPORT_KEYS); ++k)
      if (key == REPORT_KEYS[k].key) {
        if (seen & (1u << k)) return false;
        seen |= 1u << k;
        REPORT_KEYS[k].set(*r, value);
        known = true;
      }
    if (!known) return false;
  }
  // Every table key must have come: with 11 rows the full mask is 2^11 - 1 = 2047.
  return seen == (1u << std::size(REPORT_KEYS)) - 1 && r->output_bytes.size() == outputs;
}

// ---------------------------------------------------------------------------
// A slot's requests and answers
// ---------------------------------------------------------------------------

namespace {

constexpr int SLOT_WORD_CAPACITY = 2048;
// The words of the request a test reads, its plan's command among them:
// the test's process keeps them for its life.
char* request_words[SLOT_WORD_CAPACITY + 1];

// Only numbers that SlotRequest::name can give out within the capacity pass, so a request cannot
// name any other descriptor of the process.
bool slot_fd(const char* text, int* fd) {
  long long n;
  if (!whole(text, &n) || n < SLOT_FD_BASE || n >= SLOT_FD_BASE + SLOT_FD_CAPACITY) return false;
  *fd = static_cast<int>(n);
  return true;
}

// "key=" at the start of word: the value after it, else nullptr.
const char* value_of(const char* word, const char* key) {
  std::size_t n = std::strlen(key);
  // word[n] is read only after the first n characters matched, so never past the word's end. For
  // the key "core", "core=3" gives "3" and "cores=3" gives nullptr.
  return std::strncmp(word, key, n) == 0 && word[n] == '=' ? word + n + 1 : nullptr;
}

}  // namespace

// Gives the number by which the request's words call fd: its place in `fds` above SLOT_FD_BASE.
// With fds 12 and 40 named in turn, 12 is the base and 40 the base plus 1; naming 12 again gives
// the base again, without a second entry.
int SlotRequest::name(int fd) {
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i] == fd) return SLOT_FD_BASE + static_cast<int>(i);
  fds.push_back(fd);
  return SLOT_FD_BASE + static_cast<int>(fds.size()) - 1;
}

std::string slot_request_bytes(const SlotRequest& request) {
  std::string bytes;
  // Each word goes with its closing zero: "core=3" and "plan" make 7 + 5 = 12 bytes. A zero inside
  // a word would split it in two for the parser.
  for (const std::string& w : request.words) bytes.append(w.c_str(), w.size() + 1);
  return bytes;
}

// Works in place: request_words points into `bytes`, and the plan's command into request_words, so
// `bytes` must live as long as the test, and a second call overwrites the words of the first.
const char* slot_request_parse(char* bytes, std::size_t length, SlotTest* t) {
  // The closing zero keeps strlen and strchr below inside the buffer.
  if (length == 0 || bytes[length - 1] != 0) return "a request not ended";
  int count = 0;
  for (std::size_t at = 0; at < length; at += std::strlen(bytes + at) + 1) {
    if (count == SLOT_WORD_CAPACITY) return "a request of too many words";
    request_words[count++] = bytes + at;
  }
  // Ends the command's argument list, which plan_parse leaves in this array.
  request_words[count] = nullptr;
  int i = 0;
  // Words before "plan" are the slot's own; those after it go to plan_parse.
  for (; i < count && std::strcmp(request_words[i], "plan") != 0; ++i) {
    const char* w = request_words[i];
    const char* v;
    long long n;
    if ((v = value_of(w, "core"))) {
      if (!whole(v, &n) || n < 0 || n > 0xffff) return "a bad core";
      t->core = static_cast<int>(n);
    } else if ((v = value_of(w, "join"))) {
      if (t->join_count == SLOT_JOIN_CAPACITY || !slot_fd(v, &t->joins[t->join_count++]))
        return "a bad group";
    } else if ((v = value_of(w, "leave"))) {
      if (t->leave_count == SLOT_JOIN_CAPACITY || !slot_fd(v, &t->leaves[t->leave_count++]))
        return "a bad group";
    } else if ((v = value_of(w, "filter"))) {
      if (!slot_fd(v, &t->filter)) return "a bad filter";
    } else if ((v = value_of(w, "bind")) || (v = value_of(w, "folder"))) {
      // The staged path holds no ':'; the name may.
      char* colon = std::strchr(request_words[i] + (v - w), ':');
      if (!colon || t->bind_count == PLAN_COPY_CAPACITY || v[0] != '/' || colon[1] == 0)
        return "a bad input";
      *colon = 0;
      // Only "bind" and "folder" get here, so the first letter tells them apart. For
      // "bind=/s/ab:in.txt" the zero written over the colon leaves "/s/ab" as the source and
      // "in.txt" as the name.
      t->bind_folder[t->bind_count] = w[0] == 'f';
      t->bind_from[t->bind_count] = v;
      t->bind_to[t->bind_count++] = colon + 1;
    } else {
      return "an unknown word";
    }
  }
  if (i == count) return "no plan";
  if (t->filter < 0) return "no filter";
  const char* wrong = plan_parse(count, request_words, i + 1, &t->plan);
  // Set after the parse, from the slot's words: no plan key carries them.
  t->plan.leaves = t->leaves;
  t->plan.leave_count = t->leave_count;
  return wrong;
}

std::size_t slot_answer_format(int status, const char* said, char* buffer, std::size_t capacity) {
  int n = std::snprintf(buffer, capacity, "ended %d\n%s", status, said);
  // snprintf returns the length it wanted, not what it wrote; on a cut answer capacity - 1 bytes
  // precede the closing zero. The capacity must be at least 1.
  if (n < 0) return 0;
  // What does not fit of what the test said is cut, never the status.
  return static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
}

bool slot_answer_parse(const std::string& text, int* status, std::string* said) {
  std::size_t line = text.find('\n');
  // rfind from position 0 tests the prefix only. The first newline ends the status, so what the
  // test said may hold newlines of its own.
  if (text.rfind("ended ", 0) != 0 || line == std::string::npos) return false;
  long long n;
  std::string number = text.substr(6, line - 6);
  if (!whole(number.c_str(), &n)) return false;
  *status = static_cast<int>(n);
  *said = text.substr(line + 1);
  return true;
}
