/*
 * Runs the solver's steps in a fixed order, since each uses the globals that the one before it
 * filled.
 */
#include "darabol.h"

#include "textio.h"

int main(int argc, char** argv) {
  start_program(argc, argv);
  read_pieces();
  build_plan();
  write_plan();
  halt(0);
}
