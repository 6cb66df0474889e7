// The block copy against the byte-at-a-time model on random inputs and
// random codes: unordered positions, zero positions, positions past the
// end, typed and from code files of many blocks; each by every way the
// copy can move the bytes, and inputs with holes too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "aiuti.h"
#include "codice.h"
#include "corsa.h"

namespace {

using aiuti::Cartella;

// Pairs rising from `posizione` in steps of up to `passo`, with about one
// pair in `rarita` a position that goes back, a zero, one past the end of
// the input, or a value that wraps.
std::string codicecasuale(std::mt19937 &rng, int coppie, long long dimensione, long long passo,
                          unsigned rarita, long long &posizione)
{
    std::string testo;
    for (int i = 0; i < coppie; ++i) {
        const unsigned caso = rng() % rarita;
        long long p;
        if (caso == 0)
            p = 0;
        else if (caso == 1)
            p = posizione > 5 ? posizione - static_cast<long long>(rng() % 5) : 1;
        else if (caso == 2)
            p = dimensione + 1 + rng() % 1000;
        else
            p = posizione + 1 + static_cast<long long>(rng() % static_cast<unsigned>(passo + 1));
        posizione = p > posizione ? p : posizione;
        const unsigned valore = caso == 3 ? 256 + rng() % 700 : rng() % 256;
        testo += aiuti::base62(p) + "-" + std::to_string(valore) + "-";
    }
    return testo;
}

// A code file of blocks of up to 30 pairs each, and the buffers they give.
struct FileCodice {
    std::string contenuto;
    std::vector<std::string> blocchi;
};

FileCodice filecasuale(std::mt19937 &rng, int nblocchi, long long dimensione)
{
    FileCodice f;
    long long posizione = 0;
    const long long passo = dimensione / (30 * nblocchi) + 1;
    for (int b = 0; b < nblocchi; ++b) {
        const int coppie = rng() % 3 == 0 ? static_cast<int>(rng() % 31) : 30;
        std::string testo = codicecasuale(rng, coppie, dimensione, passo, 400, posizione);
        testo.resize(359, ' ');
        f.contenuto += "\n" + testo;
        f.blocchi.push_back(testo + static_cast<char>(FINE_TESTO));
    }
    return f;
}

void confronta(const aiuti::Esito &e, const aiuti::Modello &m, const std::string &uscita,
               const std::string &caso)
{
    ASSERT_EQ(e.stato, 0) << caso;
    ASSERT_EQ(uscita.size(), m.uscita.size()) << caso;
    ASSERT_TRUE(uscita == m.uscita) << caso;
    ASSERT_EQ(correzioniapplicate(), m.corretti) << caso;
}

const long long dimensioni[] = {0, 1, 99, 100, 1000, DOS_BLOCCO - 1, DOS_BLOCCO, DOS_BLOCCO + 1,
                                3 * DOS_BLOCCO + 12345};

TEST(Differential, TypedCodesGiveWhatTheByteLoopGives)
{
    std::mt19937 rng(11);
    Cartella d;
    for (const aiuti::ModoDiCopia &modo : aiuti::modi_di_copia) {
        for (long long dimensione : dimensioni) {
            SCOPED_TRACE(modo.nome);
            const aiuti::Vie vie(modo.vie);
            const std::string ingresso = aiuti::casuali(static_cast<std::size_t>(dimensione), rng);
            aiuti::scrivi(d / "in.dat", ingresso);
            for (int prova = 0; prova < 12; ++prova) {
                const int coppie = static_cast<int>(rng() % 32);
                long long posizione = 0;
                std::string testo;
                do
                    testo = codicecasuale(rng, coppie, dimensione, dimensione / (coppie + 1) + 1, 20, posizione);
                while (testo.size() > 359);
                const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat"}, aiuti::digita(testo));
                const aiuti::Modello m = aiuti::modello(ingresso, {aiuti::bloccodigitato(testo)}, false);
                confronta(e, m, aiuti::leggi(d / "out.dat"), testo);
            }
        }
    }
}

TEST(Differential, CodeFilesOfManyBlocksGiveWhatTheByteLoopGives)
{
    std::mt19937 rng(12);
    Cartella d;
    int oltreilprimo = 0;  // runs that got past their first block
    for (const aiuti::ModoDiCopia &modo : aiuti::modi_di_copia) {
        for (long long dimensione : dimensioni) {
            SCOPED_TRACE(modo.nome);
            const aiuti::Vie vie(modo.vie);
            const std::string ingresso = aiuti::casuali(static_cast<std::size_t>(dimensione), rng);
            aiuti::scrivi(d / "in.dat", ingresso);
            for (int prova = 0; prova < 8; ++prova) {
                const FileCodice f = filecasuale(rng, 1 + static_cast<int>(rng() % 6), dimensione);
                aiuti::scrivi(d / "codice.txt", f.contenuto);
                const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
                const aiuti::Modello m = aiuti::modello(ingresso, f.blocchi, true);
                confronta(e, m, aiuti::leggi(d / "out.dat"), f.contenuto);
                oltreilprimo += m.corretti > 30;
            }
        }
    }
    EXPECT_GT(oltreilprimo, 5);
}

// Dense and sparse stretches in turn, so that the copy changes its way of
// moving the bytes more than once, with Escape and without.
TEST(Differential, DenseAndSparseStretchesInTurn)
{
    std::mt19937 rng(13);
    Cartella d;
    const long long mib = 1 << 20;
    std::string ingresso = aiuti::casuali(static_cast<std::size_t>(mib), rng);
    while (ingresso.size() < static_cast<std::size_t>(30 * mib))
        ingresso += ingresso;
    ingresso.resize(static_cast<std::size_t>(30 * mib - 7));
    aiuti::scrivi(d / "in.dat", ingresso);
    const long long dimensione = static_cast<long long>(ingresso.size());
    FileCodice f;
    std::string testo;
    int coppie = 0;
    for (long long p = 1; p <= dimensione;) {
        testo += aiuti::base62(p) + "-" + std::to_string(rng() % 256) + "-";
        if (++coppie % 30 == 0) {
            testo.resize(359, ' ');
            f.contenuto += "\n" + testo;
            f.blocchi.push_back(testo + static_cast<char>(FINE_TESTO));
            testo.clear();
        }
        const bool fitto = p < 9 * mib || p > 20 * mib;
        p += fitto ? 1 + rng() % 2000 : 1 + rng() % (2 * mib);
    }
    testo.resize(359, ' ');
    f.contenuto += "\n" + testo;
    f.blocchi.push_back(testo + static_cast<char>(FINE_TESTO));
    aiuti::scrivi(d / "codice.txt", f.contenuto);
    const aiuti::Modello m = aiuti::modello(ingresso, f.blocchi, true);
    ASSERT_GT(m.corretti, 15000);
    for (const aiuti::ModoDiCopia &modo : aiuti::modi_di_copia) {
        SCOPED_TRACE(modo.nome);
        const aiuti::Vie vie(modo.vie);
        const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
        confronta(e, m, aiuti::leggi(d / "out.dat"), "dense and sparse");

        for (long sondaggio : {1L, 3L, 40L, 200L, 300L}) {
            const aiuti::Esito fermato = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"}, {},
                                                       {sondaggio, {27}});
            const std::string uscita = aiuti::leggi(d / "out.dat");
            ASSERT_EQ(fermato.stato, 0);
            ASSERT_LE(uscita.size(), m.uscita.size());
            ASSERT_TRUE(uscita == m.uscita.substr(0, uscita.size())) << sondaggio;
        }
    }
}

// Inputs with holes: data in pieces at random places, aligned to pages or
// not, the rest never written; codes that correct bytes inside the holes,
// on their edges and in the data.  The output must read as the byte loop's,
// whether the holes are kept or copied as zeros.  Holes are made with
// ftruncate and pwrite, which the Windows build of these tests lacks.
#ifndef _WIN32
TEST(Differential, InputsWithHolesGiveWhatTheByteLoopGives)
{
    std::mt19937 rng(14);
    Cartella d;
    const long long pagina = 4096;
    for (int prova = 0; prova < 6; ++prova) {
        const long long dimensione = (1 + static_cast<long long>(rng() % 64)) * pagina * 16
                                     + static_cast<long long>(rng() % 3) * static_cast<long long>(rng() % pagina);
        std::string ingresso(static_cast<std::size_t>(dimensione), '\0');
        std::vector<long long> bordi;  // where data begin and end
        const int fd = open((d / "in.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, dimensione), 0);
        for (int pezzo = static_cast<int>(rng() % 6); pezzo > 0; --pezzo) {
            long long inizio = static_cast<long long>(rng() % static_cast<unsigned>(dimensione));
            if (rng() % 2)
                inizio = inizio / pagina * pagina;
            const long long n = std::min<long long>(dimensione - inizio, 1 + rng() % (8 * pagina));
            const std::string dati = aiuti::casuali(static_cast<std::size_t>(n), rng);
            ASSERT_EQ(pwrite(fd, dati.data(), dati.size(), inizio), static_cast<ssize_t>(n));
            ingresso.replace(static_cast<std::size_t>(inizio), dati.size(), dati);
            bordi.insert(bordi.end(), {inizio, inizio + 1, inizio + n, inizio + n + 1});
        }
        close(fd);
        // Positions rising: edges of the data, the first and the last
        // byte, and others anywhere.
        std::vector<long long> posizioni = bordi;
        posizioni.insert(posizioni.end(), {1, dimensione, dimensione + 1});
        for (int i = 0; i < 200; ++i)
            posizioni.push_back(1 + static_cast<long long>(rng() % static_cast<unsigned>(dimensione)));
        std::sort(posizioni.begin(), posizioni.end());
        posizioni.erase(std::unique(posizioni.begin(), posizioni.end()), posizioni.end());
        FileCodice f;
        for (std::size_t i = 0; i <= posizioni.size(); i += 30) {
            std::string testo;
            for (std::size_t j = i; j < std::min(posizioni.size(), i + 30); ++j)
                testo += aiuti::base62(posizioni[j]) + "-" + std::to_string(1 + rng() % 255) + "-";
            testo.resize(359, ' ');
            f.contenuto += "\n" + testo;
            f.blocchi.push_back(testo + static_cast<char>(FINE_TESTO));
        }
        aiuti::scrivi(d / "codice.txt", f.contenuto);
        const aiuti::Modello m = aiuti::modello(ingresso, f.blocchi, true);
        for (const aiuti::ModoDiCopia &modo : aiuti::modi_di_copia) {
            SCOPED_TRACE(modo.nome);
            const aiuti::Vie vie(modo.vie);
            const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
            confronta(e, m, aiuti::leggi(d / "out.dat"), "holes, size " + std::to_string(dimensione));
        }
    }
}
#endif

}  // namespace
