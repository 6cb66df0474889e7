// The C runtime's <unistd.h>, with pread, write, fsync, fchown, readlink,
// unlink and access on UTF-8 names and a 64-bit ftruncate
// (quorvex_posix.h); and rename, realpath and mkostemp, which POSIX puts
// in <stdio.h> and <stdlib.h>: the C++ forms of those reach the runtime's
// headers past this folder.
#pragma GCC system_header
#include_next <unistd.h>
#include "quorvex_posix.h"
#ifdef __cplusplus
// <cstdio> takes away any macro named rename: taken first, it is not
// read again after the one below.
#include <cstdio>
#include <cstdlib>
#endif
#define unlink quorvex_unlink
#define write quorvex_write
#define pread quorvex_pread
#define ftruncate quorvex_ftruncate
#define access quorvex_access
#define fsync quorvex_fsync
#define fchown quorvex_fchown
#define readlink quorvex_readlink
#define rename quorvex_rename
#define realpath quorvex_realpath
#define mkostemp quorvex_mkostemp
#define pathconf quorvex_pathconf
#ifndef _PC_NAME_MAX
#define _PC_NAME_MAX 3
#endif
#ifndef NAME_MAX
#define NAME_MAX 255
#endif
