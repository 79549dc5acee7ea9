// Forks without end; every process also burns CPU.
#include <unistd.h>
int main(void) {
  for (;;) {
    fork();
    for (volatile int i = 0; i < 100000; ++i) {
    }
  }
}
