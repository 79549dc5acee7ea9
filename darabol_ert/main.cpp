/*
 * Starts the evaluator and hands it check_test, which judges one test per call and records its
 * flags in the EvalState.
 */
#include "darabol_ert.h"

int main(int argc, char** argv) {
  start_program(argc, argv);
  run_evaluation("DARABOL", check_test, 2);
}
