// quorvex-codice.exe's entry point: the command's own main on the UTF-16
// command line made UTF-8, with the standard streams binary, so that a
// code written to standard output is the same bytes as in a file.

#include <fcntl.h>
#include <io.h>

#include "argomenti.h"

int quorvex_codice_main(int argc, char **argv);

int main()
{
    for (int fd = 0; fd <= 2; ++fd)
        _setmode(fd, _O_BINARY);
    char **argv = nullptr;
    const int argc = pc::argomenti(&argv);
    return quorvex_codice_main(argc, argv);
}
