/*
 * Passes the command line to Launch_Main and returns its result.
 */
#include "companions/launcher/launcher.h"

int main(int argc, char** argv) { return Launch_Main(argc, argv); }
