// The clock: monotonic milliseconds, or a test's fake.

#include <ctime>

#include "copione.h"
#include "interno.h"
#include "pc.h"

long long millisecondi(void)
{
    if (long long adesso = 0; pc::copione::finto(&adesso))
        return adesso;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A window smaller than the page may hide a failure's row, or cut it.
int schermo_visibile(void) { return pc::tty::attivo() && !pc::tty::perso() && pc::tty::pagina_intera(); }
