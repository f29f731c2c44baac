/*
 * Hands the full feature set to runMain, whose result becomes the exit status.
 */
#include "programs/main_program.hpp"

int main(int argc, char** argv) { return coastwheel::runMain(coastwheel::builds::full, argc, argv); }
