// The C runtime's <signal.h>, and sigaction with its companions
// (quorvex_posix.h).
#pragma GCC system_header
#include_next <signal.h>
#include "quorvex_posix.h"
// Signals Windows never raises: numbers past the runtime's, which no
// signal() or raise() of it takes.
#ifndef SIGHUP
#define SIGHUP (NSIG + 1)
#endif
#ifndef SIGQUIT
#define SIGQUIT (NSIG + 2)
#endif
#ifndef SIGPIPE
#define SIGPIPE (NSIG + 3)
#endif
#ifndef SIGXFSZ
#define SIGXFSZ (NSIG + 4)
#endif
#ifndef SIGALRM
#define SIGALRM (NSIG + 5)
#endif
#ifndef SIGUSR1
#define SIGUSR1 (NSIG + 6)
#endif
#ifndef SIGUSR2
#define SIGUSR2 (NSIG + 7)
#endif
#ifndef SIGVTALRM
#define SIGVTALRM (NSIG + 8)
#endif
#ifndef SIGPROF
#define SIGPROF (NSIG + 9)
#endif
#ifndef SIGIO
#define SIGIO (NSIG + 10)
#endif
#ifndef SIGXCPU
#define SIGXCPU (NSIG + 11)
#endif
// No real-time signals: a range with nothing in it.
#ifndef SIGRTMIN
#define SIGRTMIN (NSIG + 13)
#define SIGRTMAX (NSIG + 12)
#endif
#define SA_RESTART 0x10000000  // the runtime's calls are never interrupted
#define SIG_BLOCK 0
#define SIG_UNBLOCK 1
#define SIG_SETMASK 2
#define sigset_t quorvex_sigset_t
#define sigaction quorvex_sigaction
#define sigprocmask quorvex_sigprocmask
#define sigemptyset quorvex_sigemptyset
#define sigfillset quorvex_sigfillset
#define sigaddset quorvex_sigaddset
#define sigdelset quorvex_sigdelset
#define sigismember quorvex_sigismember
