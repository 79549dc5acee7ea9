// Cores that concurrent boxes never share, across every grade run on the
// machine: a lock file per core in a runtime folder (/run/grade as root,
// else $XDG_RUNTIME_DIR/grade or /tmp/grade-<uid>), flock held for the
// box's whole life. The cores are those grade itself may use.
#pragma once

#include <csignal>
#include <string>

struct CoreClaim {
  int core = -1;
  int fd = -1;
};

// Finds the folder and the cores; 0 or the errno, with *error.
int cores_init(std::string* error);
// Claims a free core, waiting while none is; gives up (false) when
// `*stop` becomes true.
bool claim_core(CoreClaim* claim, const volatile std::sig_atomic_t* stop);
void release_core(CoreClaim* claim);
// The i-th of the cores, in the order claims try them, for a process that
// is only to be placed, not to hold its core: -1 when there are none.
int core_at(int i);
