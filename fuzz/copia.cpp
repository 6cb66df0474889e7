// The whole run in-process, with any code, typed or from a code file, on a
// small input, against the byte-at-a-time model: the output file, the
// count of corrections, the exit status and the final message.
//
// The fuzz input, read with FuzzedDataProvider: a byte of choices (code
// typed or from a file; the input's size: a few thousand bytes at most, or
// about one copy block, so that the copy's block edge is crossed; a key
// pressed during the copy, and at which keyboard poll; the output on the
// input's file system or on another one), then the size, whose top bit
// sends a storm of signals through the run, then a byte of the ways the
// copy may take (pc::emul::vie_di_copia, low four bits) and of the holes
// punched in the input (the next two: none, one in the middle, every
// other page, the first and the last pages), then the rest is the code:
// the keys typed, up to the first Enter, or the code file.

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "codice.h"
#include "corsa.h"
#include "emul.h"
#include "memoria.h"
#include "modello.h"

namespace {

// Keys pressed during the copy, and whether they stop it.
struct Tasto {
    std::vector<int> codici;
    bool ferma;
};
const Tasto tasti_in_copia[] = {
    {{27}, true},
    {{0, 27}, true},   // an extended key whose second code is 27
    {{0, 72}, false},  // Up
    {{'q'}, false},
};

std::string leggi_file(const std::string &nome)
{
    std::ifstream f(nome, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Any folder on disk or on tmpfs will do: the memfds are on neither.
std::string cartella_altrove()
{
    if (access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char *t = std::getenv("TMPDIR");
    return t != nullptr && *t != 0 ? t : "/tmp";
}

// A signal every 200 microseconds while it lives, with a handler that does
// nothing and no SA_RESTART: every system call of the run that can be
// interrupted is, and the copy must carry on from where each one stopped.
class Tempesta {
public:
    Tempesta()
    {
        // To this thread: libFuzzer has one of its own that would take
        // the signals otherwise.
        sigevent ev{};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev._sigev_un._tid = gettid();
        ev.sigev_signo = SIGUSR2;
        if (timer_create(CLOCK_MONOTONIC, &ev, &timer_) != 0)
            std::abort();
        const itimerspec ogni{{0, 200000}, {0, 200000}};
        timer_settime(timer_, 0, &ogni, nullptr);
    }
    ~Tempesta() { timer_delete(timer_); }
    Tempesta(const Tempesta &) = delete;
    Tempesta &operator=(const Tempesta &) = delete;

private:
    timer_t timer_{};
};

void niente(int) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    memoria::silenzia();
    struct sigaction sa {};
    sa.sa_handler = niente;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR2, &sa, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n)
{
    static memoria::File ingresso("ingresso"), inmemoria("uscita"), codice("codice");
    // An output on another file system, where the system will not copy
    // file to file and the copy reads and writes every block.
    static const std::string altrove = cartella_altrove() + "/quorvex-fuzz-" + std::to_string(getpid());

    FuzzedDataProvider fdp(dati, n);
    const std::uint8_t scelte = fdp.ConsumeIntegral<std::uint8_t>();
    const bool dafile = scelte & 1;
    const bool lungo = scelte & 2;
    const bool lontano = scelte & 0x80;
    const std::uint16_t misura = fdp.ConsumeIntegral<std::uint16_t>();
    const bool tempesta = misura & 0x8000;
    const std::size_t dimensione = lungo ? DOS_BLOCCO - 128 + misura % 256u : (misura & 0x7fffu) % 4097u;

    const std::uint8_t vie = fdp.ConsumeIntegral<std::uint8_t>();
    pc::emul::vie_di_copia(vie & pc::emul::tutte_le_vie);
    const bool diretta = vie & pc::emul::via_diretta;

    std::string dati_ingresso = modello::ingresso(dimensione);
    ingresso.scrivi(dati_ingresso.data(), dati_ingresso.size());
    // Holes, whole pages of the memfd: zeros to the model.
    const std::size_t pagina = 4096, pagine = dimensione / pagina;
    for (std::size_t p = 0; p < pagine; ++p) {
        const unsigned buchi = (vie >> 4) & 3;
        if ((buchi == 1 && p == pagine / 2) || (buchi == 2 && p % 2 == 1)
            || (buchi == 3 && (p == 0 || p + 1 == pagine))) {
            if (fallocate(ingresso.descrittore(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                          static_cast<off_t>(p * pagina), static_cast<off_t>(pagina)) != 0)
                std::abort();
            std::fill_n(dati_ingresso.begin() + static_cast<std::ptrdiff_t>(p * pagina), pagina, '\0');
        }
    }
    inmemoria.scrivi("vecchio", 7);
    const std::string uscita = lontano ? altrove : inmemoria.nome();

    std::vector<int> dopo;
    long sondaggio = 0;
    bool ferma = false;
    if (scelte & 4) {
        const Tasto &t = tasti_in_copia[(scelte >> 3) & 3];
        sondaggio = 1 + ((scelte >> 5) & 3);
        dopo = t.codici;
        ferma = t.ferma;
    }

    const std::string testo = fdp.ConsumeRemainingBytesAsString();
    std::vector<modello::Blocco> blocchi;
    int stato;
    std::optional<Tempesta> segnali;
    if (tempesta)
        segnali.emplace();
    if (dafile) {
        codice.scrivi(testo.data(), testo.size());
        blocchi = modello::blocchi(testo);
        stato = memoria::esegui({ingresso.nome(), uscita, codice.nome()}, {}, sondaggio, dopo);
    } else {
        std::vector<int> tasti;
        modello::Blocco b = modello::vuoto();
        for (const char c : testo) {
            if (c == '\r')
                break;
            if (tasti.size() < LUNGHEZZA_BLOCCO - 1)
                b[tasti.size()] = static_cast<std::uint8_t>(c);
            tasti.push_back(static_cast<unsigned char>(c));
        }
        tasti.push_back(13);
        blocchi.push_back(b);
        stato = memoria::esegui({ingresso.nome(), uscita}, tasti, sondaggio, dopo);
    }
    segnali.reset();
    std::string scritto;
    if (lontano) {
        scritto = leggi_file(altrove);
        unlink(altrove.c_str());
    } else {
        scritto = inmemoria.leggi();
    }

    // Escape leaves the output of the stretches written before it.  Read
    // and written, a stretch is one block; copied by the system, the first
    // is 32 KiB, and with the clock standing still each one after it ends
    // at twice the end of the one before.
    const modello::Copia tutta = modello::copia(dati_ingresso, blocchi, dimensione);
    const std::size_t prima = static_cast<std::size_t>(sondaggio) * DOS_BLOCCO;
    const std::size_t tratti = sondaggio > 0 ? std::size_t{32 * 1024} << (sondaggio - 1) : 0;
    if (ferma && scritto.size() != std::min(dimensione, diretta ? tratti : prima))
        std::abort();
    if (stato != 0 || scritto.size() > dimensione || (scritto.size() < dimensione && !ferma)
        || scritto != std::string_view(tutta.uscita).substr(0, scritto.size())
        || correzioniapplicate() != (scritto.size() == dimensione
                                         ? tutta.corretti
                                         : modello::copia(dati_ingresso, blocchi, scritto.size()).corretti))
        std::abort();
    if (pc::emul::testo_riga(9).compare(3, 24, "File copiato e corretto!") != 0)
        std::abort();
    return 0;
}
