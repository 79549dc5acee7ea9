// grade TASK SUBMISSION... --sshlogin HOSTS: one grading spread over judge
// hosts by GNU parallel, one job per submission, merged into one output
// folder. grade hash TASK: what each host is checked by first.
#pragma once

#include <vector>

#include "options.h"
#include "run/languages.h"

// The grading of --sshlogin or --sshloginfile; its exit code: 0 when every
// submission came back, EXIT_MISSING when any did not (each named).
int spread_grading(const Options& options, const std::vector<Language>& languages);

// grade hash TASK [--tests DIR]: the test set's content hash, as a host
// computes it before its first job.
int hash_command(int argc, char** argv);
