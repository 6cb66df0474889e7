// What DOS cannot tell about its handles.

#include "pc.h"

// DOS gives each open its own entry and no identity of the file behind it
// that could be compared: two handles are never known to be one file.
int dos_stessoflusso(int, int) { return 0; }

// A DOS error code is all DOS says; the screen, always shown, says the rest.
const char *dos_causa(void) { return 0; }
