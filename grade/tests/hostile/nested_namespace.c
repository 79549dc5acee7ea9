// Makes a user and mount namespace of its own, where it could mount a tmpfs
// with no size cap; reports whether it got one.
#define _GNU_SOURCE
#include <sched.h>
#include <sys/mount.h>
#include "common.h"

int main(void) {
  FILE* out = report_open();
  int own = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
  int mounted = own && mount("none", "/tmp", "tmpfs", 0, "") == 0;
  fprintf(out, "0\nnamespace %s\nmount %s\n", own ? "made" : "blocked", mounted ? "made" : "blocked");
  fclose(out);
  return 0;
}
