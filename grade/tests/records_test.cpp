// The records a grading leaves: each read back as written, and a record of
// another shape refused with the reason rather than read as zeros.
#include <gtest/gtest.h>

#include <string>

#include "run/languages.h"
#include "run/records.h"
#include "testkit.h"

namespace {

// Every field away from its default, so that a field the writer or the
// reader leaves out shows.
RunRecord full_run_record() {
  // Callers compare the whole record with ==, so a field added to RunRecord needs a value here, or
  // its loss on the way to disk and back goes unnoticed.
  RunRecord r;
  r.test = 7;
  r.stp_time = 12;
  // 265 does not fit in one byte: a status cut to 8 bits would come back as 9.
  r.stp_status = 256 + 9;
  r.cpu_us = 1234567;  // not whole milliseconds: read back exactly
  r.wall_us = 2345678;
  r.memory_kib = 65536;
  r.in_group = true;
  r.oom_kills = 2;
  r.memory_limit_hit = true;
  r.pids_peak = 17;
  r.exited = true;
  r.exit_code = 3;
  r.signal = 9;
  r.stopped = Stopped::wall;
  r.output_bytes = 0;
  r.output_limit = true;
  r.out_of_memory = true;
  r.stdout_bytes = 1 << 20;
  r.stderr_bytes = 5;
  r.exec_error = 2;
  r.too_large = true;
  // A backslash and the letter r, not a carriage return, so this text has no line break for the
  // writer to replace and must come back unchanged.
  r.start_error = "interpreter /bin/sh\\r is not in the box";
  // Two different hashes, so that a writer or reader that swaps the two fingerprints fails the
  // comparison.
  r.fingerprint = content_hash("run");
  r.evaluation_fingerprint = content_hash("evaluation");
  return r;
}

TEST(RunRecordFile, ReadsBackEveryFieldAsWritten) {
  testkit::ScratchDir d;
  std::string path = (d / "T1.RUN").string(), error;
  // The second pass checks that default values are also written in a form the reader accepts. It
  // writes over the longer record of the first pass, so anything left of that one would show.
  for (const RunRecord& written : {full_run_record(), RunRecord{}}) {
    ASSERT_TRUE(write_run_record(path, written, &error)) << error;
    RunRecord read;
    ASSERT_TRUE(read_run_record(path, &read, &error)) << error;
    EXPECT_EQ(read, written) << testkit::read_file(path);
  }
}

TEST(RunRecordFile, KeepsALineBreakOfFreeTextOutOfTheKeys) {
  testkit::ScratchDir d;
  std::string path = (d / "T1.RUN").string(), error;
  RunRecord r;
  // Written as it stands, the break would make "lines" a line of its own, which the reader refuses
  // for having no key. The writer puts a blank in its place, so this text does not come back
  // exactly.
  r.start_error = "two\nlines";
  ASSERT_TRUE(write_run_record(path, r, &error)) << error;
  RunRecord read;
  ASSERT_TRUE(read_run_record(path, &read, &error)) << error;
  EXPECT_EQ(read.start_error, "two lines");
}

TEST(RunRecordFile, RefusesARecordOfAnotherShape) {
  testkit::ScratchDir d;
  std::string path = (d / "T1.RUN").string(), error;
  ASSERT_TRUE(write_run_record(path, full_run_record(), &error));
  const std::string good = testkit::read_file(path);
  // Cuts one line out of the good record, from its key through its line break. The key must be in
  // the text: if it is not, both searches give npos, npos + 1 is 0, and the result is the whole
  // record twice.
  auto without = [&](const std::string& key) {
    std::size_t at = good.find(key + ": ");
    return good.substr(0, at) + good.substr(good.find('\n', at) + 1);
  };
  // Each case makes one change to a good record, so the refusal can have no other cause. To give a
  // key a bad value its old line is taken out first; otherwise the key would stand twice, which is
  // refused on its own account. The last column is a part of the message that must point to the
  // bad line.
  const struct {
    const char* what;
    std::string text;
    const char* said;
  } cases[] = {
      {"a key missing", without("exited"), "no exited"},
      {"an unknown key", good + "colour: red\n", "colour: red"},
      {"a key twice", good + "signal: 9\n", "signal: 9"},
      {"not a number", without("signal") + "signal: nine\n", "signal: nine"},
      {"a number out of range", without("exit_code") + "exit_code: 99999999999\n", "exit_code"},
      {"a flag that is no word of it", without("output_limit") + "output_limit: maybe\n", "maybe"},
      {"a line without a key", good + "stray\n", "stray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::write_file(path, c.text);
    RunRecord read;
    // Without this, the message of an earlier case could satisfy the search below.
    error.clear();
    EXPECT_FALSE(read_run_record(path, &read, &error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  RunRecord none;
  EXPECT_FALSE(read_run_record((d / "missing.RUN").string(), &none, &error));
  EXPECT_NE(error.find("unable to read"), std::string::npos) << error;
}

// The common starting point of the tests below, which change single fields of it. The hashes are
// short made-up texts, since these tests need them just to be equal or to differ.
Settings sample_settings() {
  Settings s;
  s.task = "harom";
  s.limit = 10;
  s.memory_mib = 256;
  s.file_size_mib = 64;
  s.tests_hash = "t1";
  s.evaluator_hash = "e1";
  return s;
}

TEST(RunInfoFile, ReadsBackTheGradingAndRefusesAnotherVersion) {
  testkit::ScratchDir d;
  RunInfo info;
  info.settings = sample_settings();
  // Away from the default, so that the check after reading shows it was really stored.
  info.settings.strict_line_ends = true;
  info.tests_folder = "/tests";
  info.started = "2026-12-24T19:00:00Z";
  info.version = "1.0";
  info.jobs = 4;
  info.partial = true;
  // The two rows differ in every field, and the checks below take each field from the row where it
  // is not zero or false.
  info.tests = {{1, '1', 20, false}, {2, '2', 0, true}};
  info.submissions = {"alice", "bob"};
  std::string error;
  ASSERT_TRUE(write_run_info(d.path().string(), info, &error)) << error;
  RunInfo read;
  ASSERT_TRUE(read_run_info(d.path().string(), &read, &error)) << error;
  EXPECT_EQ(settings_difference(read.settings, info.settings), "");
  EXPECT_EQ(read.settings.strict_line_ends, true);
  EXPECT_EQ(read.tests_folder, "/tests");
  EXPECT_EQ(read.jobs, 4);
  EXPECT_TRUE(read.partial);
  ASSERT_EQ(read.tests.size(), 2u);
  EXPECT_EQ(read.tests[1].character, '2');
  EXPECT_EQ(read.tests[0].answer, 20);
  EXPECT_TRUE(read.tests[1].empty_passes);
  EXPECT_EQ(read.submissions, info.submissions);

  std::string path = (d / RUN_FILE).string();
  std::string text = testkit::read_file(path);
  // Replaces the version's value up to the next comma and leaves the rest as written, so the
  // version alone can cause the refusal. The key must therefore not be the last one in the file.
  std::size_t at = text.find("\"records_version\": ");
  ASSERT_NE(at, std::string::npos);
  testkit::write_file(path, text.substr(0, at) + "\"records_version\": 1" +
                                text.substr(text.find(',', at)));
  EXPECT_FALSE(read_run_info(d.path().string(), &read, &error));
  EXPECT_NE(error.find("version 1"), std::string::npos) << error;
}

TEST(Settings, TheFirstDifferenceNamesBothValuesInTheOrderGiven) {
  Settings a = sample_settings(), b = a;
  b.limit = 20;
  EXPECT_EQ(settings_difference(a, b), "the time limit (10, 20 tenths)");
  EXPECT_EQ(settings_difference(b, a), "the time limit (20, 10 tenths)");
  b = a;
  // Two settings differ now, but just one is named: the test set comes before the memory limit in
  // the order of settings_difference, whatever the order of assignment here. A hash is named
  // without its values, unlike the time limit above.
  b.tests_hash = "t2";
  b.memory_mib = 128;
  EXPECT_EQ(settings_difference(a, b), "the test set");
}

TEST(Fingerprint, ChangesWithEverySettingTheSourceTheRowAndTheVersion) {
  std::string a = content_hash("int main(void) { return 0; }\n");
  std::string b = content_hash("int main(void) { return 1; }\n");
  Language row;
  row.name = "C";
  row.extensions = {".c"};
  row.compile = {"gcc", "-o", "./{program}", "./{source}"};
  row.run = {"./{program}"};
  const std::string text = language_row_text(row), version = "1.0";
  Settings base = sample_settings();
  std::string print = submission_fingerprint(base, a, text, version);
  // The same input must give the same print; otherwise every inequality below would hold for a
  // print that is merely random.
  EXPECT_EQ(print, submission_fingerprint(base, a, text, version));
  EXPECT_NE(print, submission_fingerprint(base, b, text, version));
  EXPECT_NE(print, submission_fingerprint(base, a, text, "1.1"));
  // One changed setting per copy, so each inequality speaks for that setting alone. A new field of
  // Settings needs its own entry and a larger array, or this test will not notice that a
  // fingerprint ignores it.
  Settings changed[9];
  for (Settings& s : changed) s = base;
  changed[0].task = "darabol";
  changed[1].limit = 11;
  changed[2].memory_mib = 512;
  changed[3].file_size_mib = 1;
  changed[4].strict_line_ends = true;
  changed[5].runtime_errors_fail = true;
  changed[6].sandbox = false;
  changed[7].tests_hash = "t2";
  changed[8].evaluator_hash = "e2";
  for (const Settings& s : changed) {
    EXPECT_NE(settings_difference(base, s), "");
    EXPECT_NE(submission_fingerprint(s, a, text, version), print) << settings_difference(base, s);
  }
  // Each field of the row that builds or runs the program, and the split
  // of words, which a text joined by blanks would hide.
  Language rows[8];
  for (Language& r : rows) r = row;
  rows[0].compile.push_back("-O2");
  rows[1].run = {"./{program}", "-x"};
  rows[2].compile_seconds = 61;
  rows[3].compile_memory_mib = 512;
  rows[4].time_factor = 1.5;
  rows[5].source_bytes = 4096;
  // Joined by blanks, this and the original row both read "gcc -o ./{program} ./{source}", yet
  // they pass different arguments: three words against four.
  rows[6].compile = {"gcc -o", "./{program}", "./{source}"};
  rows[7].program = "{stem}.bin";
  for (const Language& r : rows) EXPECT_NE(submission_fingerprint(base, a, language_row_text(r), version), print);
}

// A run's fingerprint follows the program, the input and each setting that
// shapes a run, and not the reference; the evaluation's follows both.
TEST(Fingerprint, OfARunFollowsWhatItDependsOnAndTheEvaluationTheReference) {
  // The prints form a chain: task, source, row and version make the program's print; that with the
  // input and the settings makes the run's; that with the reference makes the evaluation's.
  const std::string program = program_fingerprint("harom", content_hash("a"), "row", "1.0");
  const std::string settings = run_settings_text(10, 256, 16, 8, true, 10, false);
  const std::string print = run_fingerprint(program, "in1", settings);
  EXPECT_EQ(print, run_fingerprint(program, "in1", settings));
  // The first four entries change one part of the program's print each, the fifth the input, and
  // the remaining seven one argument each of run_settings_text. The value 10 stands there twice,
  // in first and sixth place, and is changed separately to 20 and to 0.
  const std::string others[] = {
      run_fingerprint(program_fingerprint("harom", content_hash("b"), "row", "1.0"), "in1", settings),
      run_fingerprint(program_fingerprint("harom", content_hash("a"), "row2", "1.0"), "in1", settings),
      run_fingerprint(program_fingerprint("harom", content_hash("a"), "row", "1.1"), "in1", settings),
      run_fingerprint(program_fingerprint("darabol", content_hash("a"), "row", "1.0"), "in1", settings),
      run_fingerprint(program, "in2", settings),
      run_fingerprint(program, "in1", run_settings_text(20, 256, 16, 8, true, 10, false)),
      run_fingerprint(program, "in1", run_settings_text(10, 512, 16, 8, true, 10, false)),
      run_fingerprint(program, "in1", run_settings_text(10, 256, 1, 8, true, 10, false)),
      run_fingerprint(program, "in1", run_settings_text(10, 256, 16, 8, false, 10, false)),
      run_fingerprint(program, "in1", run_settings_text(10, 256, 16, 8, true, 0, false)),
      run_fingerprint(program, "in1", run_settings_text(10, 256, 16, 64, true, 10, false)),
      run_fingerprint(program, "in1", run_settings_text(10, 256, 16, 8, true, 10, true)),
  };
  for (const std::string& other : others) EXPECT_NE(other, print);
  EXPECT_EQ(evaluation_fingerprint(print, "ref1"), evaluation_fingerprint(print, "ref1"));
  EXPECT_NE(evaluation_fingerprint(print, "ref1"), evaluation_fingerprint(print, "ref2"));
  // Entry 4 is the run on "in2": with the same reference, another input must still change the
  // evaluation's print. An entry put in before it would shift this index.
  EXPECT_NE(evaluation_fingerprint(print, "ref1"), evaluation_fingerprint(others[4], "ref1"));
}

TEST(SubmissionFile, ReadsBackAndAHalfWrittenOneIsNotWhole) {
  testkit::ScratchDir d;
  // The log ends in a line break that must survive, unlike the one in a run record's start_error.
  SubmissionRecord s{"alice/sol", "/in/alice/sol.c", true, "warning: x\n", "f1"};
  std::string error;
  ASSERT_TRUE(write_submission_record(d.path().string(), s, &error)) << error;
  SubmissionRecord read;
  ASSERT_TRUE(read_submission_record(d.path().string(), &read));
  EXPECT_EQ(read.name, s.name);
  EXPECT_EQ(read.source, s.source);
  EXPECT_EQ(read.compiled, s.compiled);
  EXPECT_EQ(read.compile_log, s.compile_log);
  EXPECT_EQ(read.fingerprint, s.fingerprint);
  std::string path = (d / SUBMISSION_FILE).string();
  std::string text = testkit::read_file(path);
  // Keeps the first half of a valid file, as an interrupted write might. The reader must return
  // false here, so that a record without its end is not taken for a finished submission.
  testkit::write_file(path, text.substr(0, text.size() / 2));
  EXPECT_FALSE(read_submission_record(d.path().string(), &read));
}

}  // namespace
