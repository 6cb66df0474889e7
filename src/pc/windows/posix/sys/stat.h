// The C runtime's <sys/stat.h>, with an fstat that tells files apart
#pragma GCC system_header
// (quorvex_posix.h).
#include_next <sys/stat.h>
#include "../quorvex_posix.h"
#define stat quorvex_stat
#define fstat quorvex_fstat
