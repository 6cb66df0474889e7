// The progress display: the bar inside the frame and the percentage below
// it, the estimate of the time left, and the corrections applied so far.
// The percentage and the counter are drawn only when they change, the
// estimate at every 4,000,000 bytes.

#include "corsa.h"
#include "schermo.h"

static int ultimapercentuale;
static long long contocheckpoint;
static long long tempocheckpoint;
static long long ultimicorretti;

void iniziaprogresso(long long adesso)
{
    ultimapercentuale = 0;
    contocheckpoint = 0;
    tempocheckpoint = adesso;
    ultimicorretti = 0;
}

// Never past 100, so the bar stays inside the frame; an input of under 100
// bytes moves several percentages a byte.
static int percentuale(long long conteggio, long long byteperpercento, long long dimensione)
{
    long long p = 0;
    if (byteperpercento > 0)
        p = conteggio / byteperpercento;
    else if (dimensione > 0)
        p = conteggio * 100 / dimensione;
    return static_cast<int>(p < 100 ? p : 100);
}

static void disegnapercentuale(int p)
{
    for (int q = ultimapercentuale + 1; q <= p; ++q)
        locpr(q / 2 + 3, 4, "\xdb\n", 3);
    const long long valori[1] = {p};
    locprnum(3, 6, "\x7f%\n", 3, valori);
    ultimapercentuale = p;
}

// Seconds left at the pace of the last stretch, rounded down.
static long long secondirimasti(long long conteggio, long long dimensione, long long adesso)
{
    const long long tratto = conteggio - contocheckpoint;
    const long long durata = adesso - tempocheckpoint;
    const long long resto = dimensione > conteggio ? dimensione - conteggio : 0;
    contocheckpoint = conteggio;
    tempocheckpoint = adesso;
    const long long ms = resto / tratto * durata + resto % tratto * durata / tratto;
    return ms / 1000;
}

static void disegnastima(long long e)
{
    if (e <= 59) {
        const long long valori[1] = {e};
        locprnum(3, 7, "Penso che manchino circa \x7f secondi...               \n", 3, valori);
        return;
    }
    const long long valori[2] = {e / 60, e % 60};
    if (valori[0] == 1)
        locprnum(3, 7, "Penso che manchino circa \x7f minuto e \x7f secondi...    \n", 3, valori);
    else
        locprnum(3, 7, "Penso che manchino circa \x7f minuti e \x7f secondi...    \n", 3, valori);
}

void aggiornaprogresso(long long conteggio, long long corretti,
                       long long byteperpercento, long long dimensione, long long adesso)
{
    const int p = percentuale(conteggio, byteperpercento, dimensione);
    if (p != ultimapercentuale)
        disegnapercentuale(p);
    if (conteggio % PASSO_STIMA == 0 && conteggio > contocheckpoint)
        disegnastima(secondirimasti(conteggio, dimensione, adesso));
    if (corretti != ultimicorretti) {
        ultimicorretti = corretti;
        const long long valori[1] = {corretti};
        locprnum(25, 6, "Errori corretti finora: \x7f\n", 3, valori);
    }
}
