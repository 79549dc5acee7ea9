// Waits in select for nothing.
#include <sys/select.h>
int main(void) {
  select(0, 0, 0, 0, 0);
  return 0;
}
