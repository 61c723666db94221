/*
 * Hands the arguments to RunProgram; its return value is the exit code.
 */
#include "app/program_driver.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
