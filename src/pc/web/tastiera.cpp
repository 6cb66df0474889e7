// The keyboard: the window turns key presses into PC codes and queues them
// for the worker; getch waits for one by giving control to the worker's
// event loop, kbhit looks, after letting waiting messages in when that is
// due.  The keyboard is never lost: closing the page ends the worker.

#include "pc.h"
#include "strato.h"

extern "C" void quorvex_mostra_ora(void);

int getch(void)
{
    const int t = qv_tasto();
    if (t >= 0)
        return t;
    quorvex_mostra_ora();
    return qv_aspetta_tasto();
}

int kbhit(void)
{
    qv_cedi();
    return qv_pronto();
}
