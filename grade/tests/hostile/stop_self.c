// Stops itself, so that its CPU clock stands still.
#include <signal.h>
int main(void) {
  raise(SIGSTOP);
  return 0;
}
