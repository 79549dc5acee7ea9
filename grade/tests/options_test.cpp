// The option schema against what shows it: --help and the man page list
// every option of the schema exactly once, and nothing else.
#include <gtest/gtest.h>

#include <map>
// GCC 12 with the sanitizers warns of an uninitialised std::function inside
// libstdc++'s own regex compiler; the warning is in the library, not here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>

#include "options.h"
#include "testkit.h"

namespace {

// The long name of each entry, with its letter or 0.
using Entries = std::multimap<std::string, char>;

// "  -l, --limit TENTHS   ..." and "  --tests DIR   ...".
Entries help_entries(const std::string& help) {
  Entries entries;
  std::istringstream in(help);
  const std::regex entry("^  (-([a-z]), )?--([a-z-]+)( .*)?$");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, entry)) entries.insert({m[3], m[2].length() ? m[2].str()[0] : 0});
  return entries;
}

// The label after each .TP of the OPTIONS section: ".BR \-l ", " \-\-limit ...".
Entries man_entries(const std::string& page) {
  Entries entries;
  std::istringstream in(page);
  bool options = false, label = false;
  const std::regex long_name(R"(\\-\\-([a-z]+(\\-[a-z]+)*))"), letter(R"((^|[ "])\\-([a-z])([ "]|$))");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) options = line == ".SH OPTIONS";
    if (!options) continue;
    if (label) {
      std::smatch m, l;
      if (std::regex_search(line, m, long_name)) {
        std::string name = std::regex_replace(m[1].str(), std::regex(R"(\\-)"), "-");
        char c = std::regex_search(line, l, letter) ? l[2].str()[0] : 0;
        entries.insert({name, c});
      }
    }
    label = line == ".TP";
  }
  return entries;
}

void expect_each_once(const Entries& entries, const char* where) {
  std::vector<OptionName> names = option_names();
  for (const OptionName& o : names) {
    SCOPED_TRACE(std::string(where) + ": --" + o.name);
    EXPECT_EQ(entries.count(o.name), 1u);
    auto at = entries.find(o.name);
    if (at != entries.end()) {
      EXPECT_EQ(at->second, o.letter);
    }
  }
  EXPECT_EQ(entries.size(), names.size()) << where << " lists an option the schema lacks";
}

TEST(OptionSchema, HelpListsEveryOptionOnce) { expect_each_once(help_entries(help_text()), "--help"); }

TEST(OptionSchema, ManPageListsEveryOptionOnce) {
  bool ok = false;
  std::string page = testkit::read_file(GRADE_MAN_PAGE, &ok);
  ASSERT_TRUE(ok) << GRADE_MAN_PAGE;
  expect_each_once(man_entries(page), "grade.1");
}

TEST(OptionSchema, OptionsStartAtTheSchemasDefaults) {
  // The defaults go through the same parser and range checks as a value
  // given on the command line, which would end the process on a bad one.
  Options o = default_options();
  EXPECT_EQ(o.limit, 10);
  EXPECT_EQ(o.memory_mib, 256);
  EXPECT_EQ(o.jobs, 1);
  EXPECT_EQ(o.user, "nobody");
  EXPECT_TRUE(o.check_tests);
}

}  // namespace
