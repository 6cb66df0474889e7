// The C runtime's <sys/stat.h>, with a stat and fstat that tell files
// apart, lstat, fchmod (quorvex_posix.h).
#pragma GCC system_header
#include_next <sys/stat.h>
#include "../quorvex_posix.h"
#define stat quorvex_stat
#define fstat quorvex_fstat
#define lstat quorvex_stat
#define fchmod quorvex_fchmod
#define S_ISLNK(m) ((void)(m), 0)
