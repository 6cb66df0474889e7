// The clock: the performance counter in milliseconds, or a test's fake.
// GetTickCount64 would step by 15.6 ms.

#include <windows.h>

#include "copione.h"
#include "interno.h"
#include "pc.h"

long long millisecondi(void)
{
    if (long long adesso = 0; pc::copione::finto(&adesso))
        return adesso;
    static const long long frequenza = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    return t.QuadPart / frequenza * 1000 + t.QuadPart % frequenza * 1000 / frequenza;
}

// A console that is gone shows nothing any more.
int schermo_visibile(void) { return pc::console::attiva() && !pc::console::persa(); }
