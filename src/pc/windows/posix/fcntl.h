// The C runtime's <fcntl.h>, and open on UTF-8 names (quorvex_posix.h).
#pragma GCC system_header
#include_next <fcntl.h>
#include <io.h>
#include "quorvex_posix.h"
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#define open quorvex_open
