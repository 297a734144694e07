// Carries the program's resources and nothing else, so that they can be
// read back from a built executable.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
