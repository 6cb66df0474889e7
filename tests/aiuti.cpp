/*
 * Builds what the tests feed the program and checks what comes back: scratch folders and small
 * mounts, code files, typed keys, whole runs against the emulated PC layer, and an independent
 * byte-by-byte model of the copy. A run resets the emulator, queues keys and clock, then calls the
 * program's entry function with its output captured. The screen helpers read the emulated page
 * that run left, so they belong after it. The model and the program share the globals that hold
 * the code block and its decoded pairs, so a call to either overwrites the other's.
 */
#include "aiuti.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#if !defined(_WIN32)
#include <sys/mount.h>
#endif
#include <unistd.h>

#include "codice.h"
#include "corsa.h"
#include "emul.h"

namespace aiuti {

Cartella::Cartella()
{
#if defined(_WIN32)
    // No mkdtemp on Windows: a random name, taken only if it is new.
    std::random_device caso;
    // create_directory returns false for a folder that already exists, so a name already taken
    // leads to another draw; a real error throws and ends the loop.
    for (;;) {
        percorso_ = std::filesystem::temp_directory_path() / ("quorvex-" + std::to_string(caso()));
        if (std::filesystem::create_directory(percorso_))
            break;
    }
#else
    std::string modello = (std::filesystem::temp_directory_path() / "quorvex-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the template has to be a writable
    // string, and it is the finished path afterwards.
    if (mkdtemp(modello.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    percorso_ = modello;
#endif
}

Cartella::~Cartella()
{
    // The error_code overloads keep these calls from throwing, since an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::permissions(percorso_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // A test may have closed a folder inside to its own owner; without
    // root nothing in it could be removed.
    for (auto i = std::filesystem::recursive_directory_iterator(percorso_, ec);
         !ec && i != std::filesystem::recursive_directory_iterator(); i.increment(ec))
        if (i->is_directory(ec) && !i->is_symlink(ec))
            std::filesystem::permissions(i->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(percorso_, ec);
}

void scrivi(const std::string &nome, const std::string &contenuto)
{
    std::ofstream f(nome, std::ios::binary);
    f.write(contenuto.data(), static_cast<std::streamsize>(contenuto.size()));
}

std::string leggi(const std::string &nome)
{
    std::ifstream f(nome, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string casuali(std::size_t n, std::mt19937 &rng)
{
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng() & 0xff);
    return s;
}

// Digits come out lowest first and are put in front: 96 gives 34 ('y'), then 1, so "1y". The
// do-while makes 0 come out as "0". n must not be negative, or the remainder would index before
// the table.
std::string base62(long long n)
{
    static const char cifre[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s;
    do {
        s.insert(s.begin(), cifre[n % 62]);
        n /= 62;
    } while (n != 0);
    return s;
}

// The inverse of base62: "1W" is 1 * 62 + 58 = 120. A character outside the 62 digits gives -1, an
// empty text gives 0.
long long dabase62(const std::string &cifre)
{
    static const std::string tutte = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    long long v = 0;
    for (char c : cifre) {
        const auto d = tutte.find(c);
        if (d == std::string::npos)
            return -1;
        v = v * 62 + static_cast<long long>(d);
    }
    return v;
}

std::string filecodice(const Coppie &coppie, const FormaCodice &forma)
{
    std::string file;
    const std::size_t n = coppie.size();
    // Thirty pairs to a block, rounded up: 31 pairs take 2 blocks. With blocco_finale an exact
    // multiple gets one more block without pairs, so 30 pairs take 2 and none take 1.
    const std::size_t blocchi = (n + 29) / 30 + (forma.blocco_finale && n % 30 == 0 ? 1 : 0);
    for (std::size_t b = 0; b < blocchi; ++b) {
        std::string blocco(1, forma.primo);
        for (std::size_t j = b * 30; j < b * 30 + 30 && j < n; ++j)
            blocco += base62(coppie[j].first) + "-" + std::to_string(coppie[j].second) + "-";
        // Blocks before the last are padded to full length so that the next one starts at a
        // multiple of LUNGHEZZA_BLOCCO; the last stays short unless ultimo_pieno asks otherwise.
        if (b + 1 < blocchi || forma.ultimo_pieno)
            blocco.resize(LUNGHEZZA_BLOCCO, ' ');
        file += blocco;
    }
    return file;
}

Esito esegui(const std::vector<std::string> &argomenti, const std::vector<int> &tasti,
             const TastiDopo &dopo, std::function<long long()> orologio)
{
    pc::emul::azzera();
    pc::emul::orologio(std::move(orologio));
    pc::emul::tasti(tasti);
    if (!dopo.tasti.empty())
        pc::emul::tasti_al_sondaggio(dopo.sondaggio, dopo.tasti);
    // argv needs writable characters, so the arguments are copied; pointers are taken only once
    // the vector has stopped growing, as a reallocation would leave them dangling.
    std::vector<std::string> copie{"quorvex"};
    copie.insert(copie.end(), argomenti.begin(), argomenti.end());
    std::vector<char *> argv;
    for (std::string &a : copie)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Esito e;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    e.stato = ::esegui(static_cast<int>(copie.size()), argv.data());
    e.uscita = ::testing::internal::GetCapturedStdout();
    e.errori = ::testing::internal::GetCapturedStderr();
    return e;
}

// Reading through unsigned char keeps bytes above 127 positive. The closing 13 is the Enter that
// ends the typed entry.
std::vector<int> digita(const std::string &testo)
{
    std::vector<int> t;
    for (unsigned char c : testo)
        t.push_back(c);
    t.push_back(13);
    return t;
}

std::string riga(int r) { return pc::emul::testo_riga(r); }

// A full 80-column row with the text at column 3, where the outcome messages are drawn. The text
// may hold at most 77 characters, or the unsigned subtraction wraps.
std::string al_margine(const std::string &testo) { return "   " + testo + std::string(77 - testo.size(), ' '); }

// The message is passed without its line feed. Row 10 must hold the cause or be blank, so this
// fits only runs whose typed code did not spill onto lower rows and that draw no hint there.
void atteso_fallimento(const Esito &e, const std::string &messaggio, const std::string &caso,
                       const std::string &causa)
{
    EXPECT_EQ(e.stato, 1) << caso;
    EXPECT_EQ(e.errori, messaggio + (causa.empty() ? "" : " (" + causa + ")") + "\n") << caso;
    EXPECT_EQ(riga(9).substr(3, messaggio.size()), messaggio) << caso;
    EXPECT_EQ(riga(9).find("File copiato e corretto!"), std::string::npos) << caso;
    EXPECT_EQ(riga(10), causa.empty() ? std::string(80, ' ') : al_margine("(" + causa + ")")) << caso;
    if (!causa.empty()) {
        EXPECT_EQ(attributo(10, 3), 3) << caso;
    }
}

int attributo(int r, int c) { return pc::pagina().cella[r * 80 + c].attr; }

// Filled with FINE_TESTO as leggicodice does before the first key, so the tail after the text
// matches a typed entry.
std::string bloccodigitato(const std::string &testo)
{
    std::string b(LUNGHEZZA_BLOCCO, static_cast<char>(FINE_TESTO));
    b.replace(0, testo.size(), testo);
    return b;
}

// Decoding goes through the program's own decodifica, so a comparison with this model tests the
// copy and not the decoding. Typed code has a single block: later loads get an empty one whatever
// blocchi holds.
Modello modello(const std::string &ingresso, const std::vector<std::string> &blocchi, bool dafile)
{
    std::size_t prossimo = 0;
    auto carica = [&] {
        std::string b = prossimo < blocchi.size() ? blocchi[prossimo] : bloccodigitato("");
        if (!dafile && prossimo > 0)
            b = bloccodigitato("");
        ++prossimo;
        // Copies a fixed length, so each block given must have at least LUNGHEZZA_BLOCCO bytes.
        std::memcpy(stringa, b.data(), LUNGHEZZA_BLOCCO);
        decodifica();
    };
    carica();
    Modello m;
    int attuale = 0;
    long long posizione = errore[0].posizione;
    for (std::size_t i = 0; i < ingresso.size(); ++i) {
        const long long conteggio = static_cast<long long>(i) + 1;
        // Only the current pair is compared, with positions counted from 1. A pair whose position
        // is already behind the count never matches, and the pairs after it are then never
        // reached.
        if (conteggio == posizione) {
            m.uscita += static_cast<char>(errore[attuale].valore);
            ++attuale;
            ++m.corretti;
            // The table holds 30 pairs, 0 to 29; after the last is used the next block is loaded
            // before its first position is read.
            if (attuale > 29) {
                carica();
                attuale = 0;
            }
            posizione = errore[attuale].posizione;
        } else {
            m.uscita += ingresso[i];
        }
    }
    return m;
}

Montato::Montato(long long kib, bool sola_lettura) : punto_(cartella_ / "")
{
#if defined(_WIN32)
    // Nothing to mount on Windows: never ready, and the test skips.
    static_cast<void>(kib);
    static_cast<void>(sola_lettura);
#else
    const std::string opzioni = "size=" + std::to_string(kib) + "k,mode=0755";
    // A refused mount, as without root, leaves pronto_ false instead of failing.
    pronto_ = mount("tmpfs", punto_.c_str(), "tmpfs", sola_lettura ? MS_RDONLY : 0, opzioni.c_str()) == 0;
#endif
}

Montato::~Montato()
{
#if !defined(_WIN32)
    // MNT_DETACH takes the mount out of the tree even while a file on it is still open.
    if (pronto_)
        umount2(punto_.c_str(), MNT_DETACH);
#endif
}

Vie::Vie(unsigned vie) { pc::emul::vie_di_copia(vie); }

// Turns every way back on rather than restoring the earlier mask, so an inner Vie also undoes the
// choice of an outer one.
Vie::~Vie() { pc::emul::vie_di_copia(pc::emul::tutte_le_vie); }

const std::vector<ModoDiCopia> modi_di_copia = {
    {"every way", pc::emul::tutte_le_vie},
    {"copy_file_range", pc::emul::via_diretta | pc::emul::via_buchi | pc::emul::via_kernel},
    {"read and written by the layer", pc::emul::via_diretta | pc::emul::via_buchi},
    {"no holes", pc::emul::via_diretta | pc::emul::via_kernel},
    {"blocks, as on DOS", 0},
};

}  // namespace aiuti
