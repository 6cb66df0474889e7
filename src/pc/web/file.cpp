// DOS file handles and the directory search in the browser.  The input and
// the code file are Files the person chose, named /ingresso/NAME and
// /codice/NAME; the output goes into the origin's private file system.
// None of them is ever held whole in memory: strato.js reads slices and
// writes where the output's position is.

#include "pc.h"
#include "strato.h"

int findfirst(const char *pathname, struct ffblk *ffblk, int attrib)
{
    const double dimensione = qv_dimensione(pathname);
    if (attrib != FA_NORMALE || dimensione < 0)
        return -1;
    ffblk->ff_attrib = 0;
    ffblk->ff_fsize = static_cast<unsigned long long>(dimensione);
    return 0;
}

int dos_open(const char *nome, int *handle) { return qv_apri(nome, handle); }
int dos_creat(const char *nome, int *handle) { return qv_crea(nome, handle); }

int dos_read(int handle, void *buf, unsigned n, unsigned *letti)
{
    qv_prepara(handle);
    return qv_leggi(handle, buf, n, letti);
}

int dos_write(int handle, const void *buf, unsigned n)
{
    if (handle == DOS_STDOUT || handle == DOS_STDERR) {
        qv_testo(handle, buf, n);
        return 0;
    }
    return qv_scrivi(handle, buf, n);
}

int dos_close(int handle) { return qv_chiudi(handle); }

int dos_lunghezza(int handle, long long *lunghezza)
{
    const double n = qv_lunghezza(handle);
    if (n < 0)
        return 6;  // invalid handle
    *lunghezza = static_cast<long long>(n);
    return 0;
}

// The output lives in the private file system, where no chosen File is,
// and standard output is the browser's console.
int dos_stessofile(const char *, const char *) { return 0; }
int dos_stessoflusso(int, int) { return 0; }

const char *dos_causa(void)
{
    static char testo[96];
    return qv_causa(testo, sizeof testo) != 0 ? testo : nullptr;
}
