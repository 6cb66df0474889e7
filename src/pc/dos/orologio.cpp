// The clock: the BIOS tick count, which the timer interrupt advances about
// 18.2 times a second and sets back to 0 at midnight.

#include "pc.h"
#include "registri.h"

namespace {

// The timer runs at 1,193,182 Hz / 65,536; a day is 0x1800B0 ticks.
constexpr unsigned long long tick_al_giorno = 0x1800B0;
constexpr unsigned long long ms_per_65536_tick = 65536000;
constexpr unsigned long long hz_timer = 1193182;

unsigned long ultimo;
unsigned long long giorni;

}  // namespace

// Read from 0040:006C rather than through int 1Ah, which would also take
// the midnight flag that DOS needs to move its date on.  One 32-bit read
// cannot be split by the timer interrupt.  A count lower than the last one
// means that midnight has passed.
long long millisecondi(void)
{
    const unsigned long adesso = dos::leggilontano32(0x40, 0x6c);
    if (adesso < ultimo)
        ++giorni;
    ultimo = adesso;
    const unsigned long long tick = giorni * tick_al_giorno + adesso;
    return static_cast<long long>(tick * ms_per_65536_tick / hz_timer);
}

// On DOS the page is the screen itself.
int schermo_visibile(void) { return 1; }
