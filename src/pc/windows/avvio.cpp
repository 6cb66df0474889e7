// quorvex.exe's entry point: the run on the UTF-16 command line, then the
// page written out and the console given back as it was.

#include "argomenti.h"
#include "corsa.h"
#include "interno.h"

int main()
{
    char **argv = nullptr;
    const int argc = pc::argomenti(&argv);
    const int stato = esegui(argc, argv);
    pc::console::scarica();
    pc::console::ripristina();
    return stato;
}
