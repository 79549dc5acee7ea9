// The box's seccomp filter, for bubblewrap's --seccomp.
#pragma once

#include <string>

// A descriptor holding the filter's BPF program, at its start; -1 with
// *error when it cannot be made (the box must not run then). `pinned`: a
// cpuset holds the box to its core, so the program may set its own
// affinity; else that and sched_setattr are refused. The caller closes it.
int box_filter_fd(bool pinned, std::string* error);
