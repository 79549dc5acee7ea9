// What a box uses beyond its limits, as a hostile program would try it:
// each leak closed, and what the run earns. Every program here caps what
// it allocates at a few hundred MiB.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.h"

namespace {

// The verdict of test `test` of the only submission, as results.json says it.
std::string verdict(const Contest& c, int test) {
  nlohmann::json j = nlohmann::json::parse(testkit::read_file(c.out / "results.json"));
  return j["submissions"][0]["tests"][test - 1]["verdict"];
}

// The kernel killed processes of the box for memory: the box held more
// than it was given, and that is the verdict even though the parent wrote
// its answer after.
TEST(Leak, ChildrenKilledForMemoryMakeTheRunOutOfMemory) {
  Contest c(Cases{{"x\r\n", "0\r\n"}});
  Graded g = c.grade({hostile("oom_children")}, {"--memory", "64"});
  ASSERT_EQ(g.code, 0) << g.said;
  auto run = c.run("oom_children", 1);
  if (run["memory_scope"] != "box") GTEST_SKIP() << "no control groups here";
  EXPECT_NE(run["oom_kill"], "0");
  EXPECT_EQ(run["out_of_memory"], "yes");
  EXPECT_EQ(verdict(c, 1), "out of memory") << g.said;
}

// The buffers of TCP and UDP sockets are charged to no group: IPv4 and
// IPv6 sockets are refused as on a kernel without them, while unix sockets
// (charged to the box) still work.
TEST(Leak, NetworkSocketsAreRefusedAsAMissingFamily) {
  struct Row {
    const char* family;
    const char* said;
  } rows[] = {
      {"inet", "0\nsocket refused: EAFNOSUPPORT\n"},
      {"inet6", "0\nsocket refused: EAFNOSUPPORT\n"},
      {"unix", "0\nqueued "},
  };
  Cases cases;
  for (const Row& r : rows) cases.push_back({std::string(r.family) + "\r\n", "0\r\n"});
  Contest c(cases);
  Graded g = c.grade({hostile("socket_buffers")}, {"--memory", "64"});
  ASSERT_EQ(g.code, 0) << g.said;
  for (std::size_t t = 0; t < std::size(rows); ++t) {
    SCOPED_TRACE(rows[t].family);
    std::string raw = c.file("socket_buffers", std::string("HAROM") + TEST_CHARS[t] + ".RAW");
    EXPECT_EQ(raw.substr(0, std::strlen(rows[t].said)), rows[t].said);
  }
}

// A program of 72 MiB (sparse: it takes no disk) cannot delete itself in
// the box, and its size gives it no memory: at --memory 64 its 96 MiB are
// out of memory, the peak within the limit.
TEST(Leak, ALargeProgramGivesTheBoxNoRoom) {
  Contest c(Cases{{"x\r\n", "0\r\n"}});
  fs::path big = c.scratch / "self_delete";
  fs::copy_file(hostile("self_delete"), big);
  fs::resize_file(big, std::uintmax_t{72} << 20);
  Graded g = c.grade({big.string()}, {"--memory", "64"});
  ASSERT_EQ(g.code, 0) << g.said;
  auto run = c.run("self_delete", 1);
  if (run["memory_scope"] != "box") GTEST_SKIP() << "no control groups here";
  EXPECT_EQ(c.file("self_delete", "HAROM1.RAW").substr(0, 14), "0\ndeleted no\n");
  EXPECT_EQ(run["out_of_memory"], "yes");
  EXPECT_LE(std::stoi(run["memory_peak_kib"]), 64 * 1024);
  EXPECT_EQ(verdict(c, 1), "out of memory");
}

// Standard error is a diagnostic: a flood of it, far past --file-size, is
// cut to its first 64 KiB without a signal to the program, and the run
// earns what its missing answer earns, on every test alike.
TEST(Streams, AFloodOfStandardErrorIsCutAndNeverTheVerdict) {
  Contest c(Cases{{"x\r\n", "0\r\n"}, {"x\r\n", "0\r\n"}, {"x\r\n", "0\r\n"}});
  Graded g = c.grade({hostile("stderr_flood")}, {"--file-size", "1"});
  ASSERT_EQ(g.code, 0) << g.said;
  for (int t = 1; t <= 3; ++t) {
    SCOPED_TRACE(t);
    auto run = c.run("stderr_flood", t);
    EXPECT_EQ(run["signal"], "0");
    EXPECT_EQ(run["exit_code"], "0");
    EXPECT_EQ(verdict(c, t), "no output");
    bool exists = false;
    std::string err = c.file("stderr_flood", std::string("HAROM") + TEST_CHARS[t - 1] + ".ERR", &exists);
    EXPECT_EQ(err, std::string(64 << 10, 'e'));
  }
}

}  // namespace
