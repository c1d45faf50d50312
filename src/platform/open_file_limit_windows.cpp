#include "platform/open_file_limit.h"

// Windows counts handles per process in the millions; there is no soft limit to raise.
void raiseOpenFileLimit() {}
