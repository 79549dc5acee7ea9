// The handler sets a flag and asks the box layer to end its boxes; all else
// happens on the main line, which looks at the flag between steps.
#include <signal.h>

#include <cstring>

#include "box/box.h"
#include "interrupt.h"

static volatile sig_atomic_t caught = 0;

// A second signal is the user insisting: grade ends at once, as unhandled.
static void on_signal(int signal_number) {
  if (caught) {
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  caught = 1;
  request_box_stop();
}

void catch_interrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM}) sigaction(s, &action, nullptr);
}

bool interrupted() { return caught != 0; }
