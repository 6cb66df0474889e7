// The C runtime's <unistd.h>, with pread, unlink on UTF-8 names and a
#pragma GCC system_header
// 64-bit ftruncate (quorvex_posix.h).
#include_next <unistd.h>
#include "quorvex_posix.h"
#define unlink quorvex_unlink
#define pread quorvex_pread
#define ftruncate quorvex_ftruncate
