// The C runtime's <errno.h>, and the one code it lacks.
#pragma GCC system_header
#include_next <errno.h>
#ifndef EDQUOT
#define EDQUOT 122
#endif
