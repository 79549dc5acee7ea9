/*
 * Hands check_test to the kit, which calls it for the tests.
 */
#include "harom_ert.h"

int main(int argc, char** argv) {
  start_program(argc, argv);
  run_evaluation("HAROM", check_test, 1);
}
