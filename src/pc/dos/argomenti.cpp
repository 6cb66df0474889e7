// argc and argv for main, from the command line in the PSP.

#include "riga.h"

namespace {

// A line of 127 characters holds at most 64 words; one more place for the
// program's name and one for the closing null pointer.
enum { PAROLE_MASSIME = (dos::CODA_MASSIMA + 1) / 2 };

char testi[dos::CODA_MASSIMA + 1];
char nome_programma[] = "QUORVEX";

}  // namespace

extern "C" {

char *dos_argv[PAROLE_MASSIME + 2];

// Called by the start-up before main, while the PSP is still as DOS left
// it.  The name of the program is not in the command line; the run never
// reads it.  /? alone is how DOS asks a program for help: the run's -h.
int dos_argomenti(void)
{
    const unsigned char *coda = reinterpret_cast<const unsigned char *>(0x80);
    dos_argv[0] = nome_programma;
    const int n = dos::dividiriga(coda, testi, dos_argv + 1, PAROLE_MASSIME);
    dos_argv[n + 1] = nullptr;
    static char aiuto[] = "-h";
    const char *a = dos_argv[1];
    if (n == 1 && a[0] == '/' && a[1] == '?' && a[2] == 0)
        dos_argv[1] = aiuto;
    return n + 1;
}

}
