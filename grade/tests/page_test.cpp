// results.html in a real browser: Debian's headless Chromium loads the page,
// its scoreboard cells are compared with results.json, markup from a
// submission stays text, and a screenshot is taken.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.h"

namespace {

using nlohmann::json;

constexpr char CHROMIUM[] = "/usr/bin/chromium";

// What Chromium makes of the page: its DOM after loading, or a screenshot.
testkit::RunResult browse(const fs::path& profile, const std::vector<std::string>& what,
                          const fs::path& page) {
  std::vector<std::string> args = {"--headless", "--no-sandbox", "--disable-gpu",
                                   "--user-data-dir=" + profile.string()};
  args.insert(args.end(), what.begin(), what.end());
  args.push_back("file://" + page.string());
  return testkit::run_program(CHROMIUM, args, profile, [] {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
  });
}

// The value of an attribute within an element's text.
// An attribute's value as the browser holds it: its serializer escapes
// "<", ">", "&" and '"' in attribute values.
std::string attribute(const std::string& element, const std::string& name) {
  std::size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  std::string raw = element.substr(at, element.find('"', at) - at), value;
  const std::pair<const char*, char> entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
  for (std::size_t i = 0; i < raw.size();) {
    bool decoded = false;
    for (auto [entity, c] : entities)
      if (raw.compare(i, std::strlen(entity), entity) == 0) {
        value += c;
        i += std::strlen(entity);
        decoded = true;
        break;
      }
    if (!decoded) value += raw[i++];
  }
  return value;
}

// The name and the stderr of the first submission, and the compile log of
// the second, carry markup; the log also an invalid UTF-8 byte.
TEST(Page, ShowsTheResultsAndRunsNoScriptOfASubmission) {
  if (!testkit::file_exists(CHROMIUM)) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
  Contest c(Cases{{"1\r\n7\r\n", "0\r\n"}, {"2\r\n1\r\n2 3\r\n", "5\r\n"}});
  c.check_tests = true;
  fs::path hostile_name = c.scratch / "<img src=x onerror=alert(1)>.c";
  testkit::write_file(hostile_name,
                      "#include <stdio.h>\nint main(void){int n;FILE*i=fopen(\"harom.be\",\"r\");"
                      "FILE*o=fopen(\"harom.ki\",\"w\");fscanf(i,\"%d\",&n);fprintf(o,\"%d\\n\",n==1?0:5);"
                      "fputs(\"</script><script>document.title='owned'</script>\\n\",stderr);return 0;}\n");
  fs::path broken = c.scratch / "broken.c";
  testkit::write_file(broken, "#error </script><script>alert(2)</script> \xff\n");
  Graded g = c.grade({hostile_name.string(), broken.string()});
  ASSERT_EQ(g.code, 0) << g.said;

  // The page is made again from disk by grade report, with the kept
  // standard error, whose markup must stay text too.
  fs::path folder = c.out / "<img src=x onerror=alert(1)>";
  ASSERT_TRUE(fs::exists(folder / "HAROM1.ERR")) << g.said;
  fs::path page = c.scratch / "page";
  Graded report = run_grade({"report", c.out.string(), "--out", page.string()}, c.scratch.path());
  ASSERT_EQ(report.code, 0) << report.said;

  json results = json::parse(testkit::read_file(page / "results.json"));
  // Shown as text ("\xff") where grade kept it, else replaced in the JSON.
  std::string log = results["submissions"][1]["compile_log"].get<std::string>();
  EXPECT_TRUE(log.find("\xEF\xBF\xBD") != std::string::npos || log.find("\\xff") != std::string::npos)
      << "an invalid byte is not passed on: " << log;
  std::string html = testkit::read_file(page / "results.html");
  for (const char* external : {"<script", "<link", "src=\"", "url(", "http://", "https://", "@import"})
    EXPECT_EQ(html.find(external), std::string::npos) << external;

  fs::path profile = c.scratch / "chromium";
  fs::create_directories(profile);
  testkit::RunResult dom = browse(profile, {"--dump-dom"}, page / "results.html");
  ASSERT_EQ(dom.exit_code, 0);
  ASSERT_NE(dom.output.find("id=\"scoreboard\""), std::string::npos) << dom.output;
  EXPECT_EQ(dom.output.find("<img"), std::string::npos) << "the name is no element";
  EXPECT_EQ(dom.output.find("<script"), std::string::npos) << "stderr and the log are no elements";
  EXPECT_EQ(dom.output.find("<title>owned"), std::string::npos) << "stderr ran no script";
  EXPECT_NE(dom.output.find("&lt;img src=x onerror=alert(1)&gt;.c"), std::string::npos);
  EXPECT_NE(dom.output.find("&lt;/script&gt;&lt;script&gt;document.title='owned'"), std::string::npos);
  EXPECT_NE(dom.output.find("<title>grade: harom</title>"), std::string::npos);

  // Every scoreboard cell against results.json.
  std::map<std::string, std::string> shown, recorded;
  for (std::size_t at = 0; (at = dom.output.find("<td class=\"v ", at)) != std::string::npos; ++at) {
    std::string cell = dom.output.substr(at, dom.output.find("</td>", at) - at);
    shown[attribute(cell, "data-submission") + "/" + attribute(cell, "data-test")] =
        attribute(cell, "data-verdict") + " " + cell.back();
    EXPECT_NE(attribute(cell, "title").find(" s, memory "), std::string::npos) << "time and memory on hover";
  }
  for (const json& s : results["submissions"])
    for (const json& t : s["tests"]) {
      std::string verdict = t["verdict"];
      char letter = verdict == "accepted" ? (t["mark"] == "" ? 'A' : 'a') : verdict == "compile error" ? 'E' : '?';
      recorded[s["name"].get<std::string>() + "/" + t["test"].get<std::string>()] =
          verdict + " " + letter;
    }
  EXPECT_EQ(shown, recorded);
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_NE(dom.output.find("<tr id=\"passed\"><td></td><td class=\"name\">passed</td><td>1</td><td>1</td>"),
            std::string::npos);

  fs::path shot = c.scratch / "page.png";
  testkit::RunResult taken = browse(profile, {"--screenshot=" + shot.string(), "--window-size=1000,700"},
                                    page / "results.html");
  ASSERT_EQ(taken.exit_code, 0);
  EXPECT_EQ(testkit::read_file(shot).substr(0, 4), "\x89PNG");
}

}  // namespace
