/*
 * Reads, solves and writes in that order, passing results through globals.
 */
#include "harom.h"

#include "textio.h"

int main(int argc, char** argv) {
  start_program(argc, argv);
  read_triangle();
  solve_game();
  write_answer();
  halt(0);
}
