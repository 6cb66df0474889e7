// quorvex-codice.exe's entry point: the command's own main on the UTF-16
// command line made UTF-8, with the standard streams binary, so that a
// code written to standard output is the same bytes as in a file.

#include <windows.h>

#include <csignal>
#include <fcntl.h>
#include <io.h>

#include "argomenti.h"

int quorvex_codice_main(int argc, char **argv);

namespace {

// Ctrl-C and Ctrl-Break are the C runtime's SIGINT and SIGBREAK, and the
// console closed (or the user logging off) its SIGTERM: the command's own
// handlers run, and the runtime's default ends the command with status 3.
// Wine's own handler would end it with 0, as if it had succeeded.
BOOL WINAPI interrotto(DWORD evento)
{
    switch (evento) {
    case CTRL_C_EVENT: raise(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: raise(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        raise(SIGTERM);
        // Still here: SIGTERM is ignored, and the console goes all the same.
        ExitProcess(STATUS_CONTROL_C_EXIT);
    default: return FALSE;
    }
}

}  // namespace

int main()
{
    SetConsoleCtrlHandler(interrotto, TRUE);
    for (int fd = 0; fd <= 2; ++fd)
        _setmode(fd, _O_BINARY);
    char **argv = nullptr;
    const int argc = pc::argomenti(&argv);
    return quorvex_codice_main(argc, argv);
}
