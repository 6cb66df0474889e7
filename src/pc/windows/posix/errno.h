// The C runtime's <errno.h>, and the codes it lacks.
#pragma GCC system_header
#include_next <errno.h>
#ifndef EDQUOT
#define EDQUOT 122
#endif
#ifndef ESTALE
#define ESTALE 116
#endif
