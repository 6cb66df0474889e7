// The C runtime's <fcntl.h>, with open on UTF-8 names and the one fcntl
// asked of it, whether a descriptor is open (quorvex_posix.h).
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
#ifndef F_GETFD
#define F_GETFD 1
#endif
#define fcntl quorvex_fcntl
