// grade limits TASK SOLUTION... [--slow SOLUTION...]: a time limit chosen
// from measurement (limits_command.cpp).
#pragma once

// Measures, suggests and warns; its exit code.
int limits_command(int argc, char** argv);
