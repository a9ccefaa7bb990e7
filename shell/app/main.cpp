// The player program.
#include "shell/winmain.h"

int main(int argc, char** argv) { return App_WinMain(argc, argv); }
