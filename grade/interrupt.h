// SIGINT and SIGTERM: no new box starts, the running ones end, and grade
// writes the results of the submissions that finished, marked as partial.
#pragma once

// Installs the handler of both signals.
void catch_interrupts();
// Whether either signal came.
bool interrupted();
constexpr int EXIT_INTERRUPTED = 130;
