// The web page in headless Chromium, run for run against the Linux build.
// tests/pilota_web.py serves the page's folder on 127.0.0.1, chooses the
// files, types the keys on #schermo, starts each run, reads #schermo cell
// by cell (glyph, computed colour and background) and downloads the
// output; here every run is made again in-process on the Linux stand-in,
// and exit status, output and page must match: the page's glyphs are the
// code page 437 glyphs of the Linux page's bytes, its colours the VGA
// colours of their attributes.  The failures the browser alone can give
// (storage refused, a write refused by the quota, a chosen file changed or
// removed) are checked for their message and for what they leave.
//
// Skipped when Chromium, its driver, Selenium or the page are missing,
// unless QUORVEX_WEB_RICHIESTO is set (as .ci/run sets it): then that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "aiuti.h"
#include "corse_comuni.h"
#include "emul.h"
#include "glifi.h"
#include "tavolozza.h"

namespace {

namespace fs = std::filesystem;

const fs::path cartella_web = fs::path(QUORVEX_BIN).parent_path() / "web";
const fs::path pilota = fs::path(QUORVEX_SORGENTI) / "tests" / "pilota_web.py";
const fs::path pilota_usi = fs::path(QUORVEX_SORGENTI) / "tests" / "web_usi.py";
// Where the build put npm's packages for the tests (puppeteer-core).
const fs::path cartella_npm = fs::path(QUORVEX_BIN).parent_path() / "npm";

std::string manca_qualcosa()
{
    for (const char *p : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"})
        if (!fs::exists(p))
            return std::string(p) + " is missing (apt-get install chromium chromium-driver python3-selenium)";
    if (std::system("/usr/bin/python3 -c 'import selenium' >/dev/null 2>&1") != 0)
        return "Selenium cannot be imported by /usr/bin/python3 (apt-get install python3-selenium)";
    for (const char *f : {"index.html", "quorvex.wasm", "quorvex.js", "lavoratore.js", "codice.wasm",
                          "codice.js", "lavoratore-codice.js", "servizio.js"})
        if (!fs::exists(cartella_web / f))
            return (cartella_web / f).string() + " was not built (the web build needs Emscripten: apt-get install emscripten)";
    return {};
}

// A key as the driver types it and as getch must deliver it.
struct Tasto {
    std::string nome;        // RETURN, UP, F1, ... or U+XXXX
    std::vector<int> codici;
};

std::vector<Tasto> digitati(const std::string &testo, bool invio = true)
{
    std::vector<Tasto> t;
    for (unsigned char c : testo) {
        if (c == 8)
            t.push_back({"BACKSPACE", {8}});
        else if (c == 27)
            t.push_back({"ESCAPE", {27}});
        else {
            char nome[8];
            std::snprintf(nome, sizeof nome, "U+%04x", c);
            t.push_back({nome, {c}});
        }
    }
    if (invio)
        t.push_back({"RETURN", {13}});
    return t;
}

struct Caso {
    std::string nome;
    std::map<std::string, std::string> file;   // name -> content, made in both folders
    std::string ingresso, codice;              // names among them, or empty
    std::string uscita;                        // typed in #uscita; empty: the input's name
    std::vector<Tasto> tasti;
    std::vector<int> linux_dopo;               // more keys for the Linux run
    std::vector<int> righe_saltate;            // rows that vary from run to run
    // In-process, the same run: the arguments, with NAME for the folder's
    // file NAME; empty for a run with no input chosen.
    std::vector<std::string> argomenti_linux;
    // What is done to the browser or to a chosen file (see pilota_web.py).
    std::vector<std::string> altro;
    bool confronta = true;                     // the Linux run is the same run
    std::string riga9;                         // otherwise: row 9 must say this
    int stato = -1;                            // and the status must be this
    bool prefisso = false;                     // the output: a prefix of the Linux one
    std::string riferimento;                   // a file the output must equal
    std::string causa;                         // the page's own cause below row 9, where Linux names another,
    std::string causa_linux = "e' una cartella";  // this one
    bool senza_servizio = false;               // no service worker: the output is stored
    // No run: a code made in the page from these two files (names among
    // `file`, originale/NAME and corretto/NAME), against quorvex-codice crea.
    std::string originale, corretto;
    // The digest file chosen beside the code (a name among `file`); made
    // by sha256sum from the files `impronte_di` (the original, then the
    // corrected file) when they are given.
    std::string impronte;
    std::vector<std::string> impronte_di;
    // Files served in the page's folder (its name there -> a name among
    // `file`), and what follows index.html (?codice=...).
    std::map<std::string, std::string> pubblica;
    std::string indirizzo;
    // What #impronte then says: data-fonte, data-errore, data-ingresso,
    // data-uscita ("-" for none), and a text it must hold.
    std::vector<std::string> impronte_attese;
    std::string impronte_testo;
};

// A code file of `n` random values; the last block ends with the file.
std::string filecodice(int n, long long passo, long long primo, std::mt19937 &rng)
{
    aiuti::Coppie c;
    for (int j = 0; j < n; ++j)
        c.emplace_back(primo + j * passo + j % 11, static_cast<int>(rng() % 256));
    return aiuti::filecodice(c);
}

std::string esadecimale_di(const std::string &testo)
{
    std::string s;
    for (unsigned char c : testo) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        s += h;
    }
    return s;
}

// quorvex-codice as a process, in `cartella`, with standard input from
// `entrata` when given: status, standard output, standard error.
aiuti::Esito codice_nativo(const fs::path &cartella, const std::string &argomenti, const std::string &entrata = {})
{
    const fs::path d = cartella / ".nativo";
    fs::create_directories(d);
    std::string comando = "cd '" + cartella.string() + "' && '" + QUORVEX_CODICE_BIN + "' " + argomenti;
    if (!entrata.empty()) {
        aiuti::scrivi((d / "entrata").string(), entrata);
        comando += " <'" + (d / "entrata").string() + "'";
    } else {
        comando += " </dev/null";
    }
    comando += " >'" + (d / "uscita").string() + "' 2>'" + (d / "errori").string() + "'";
    const int stato = std::system(comando.c_str());
    aiuti::Esito e;
    e.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    e.uscita = aiuti::leggi((d / "uscita").string());
    e.errori = aiuti::leggi((d / "errori").string());
    return e;
}

// An input long enough that the copy is still going when the driver acts:
// 256 MiB, sixteen times the same random 16 MiB.
std::string in_corso(std::mt19937 &rng)
{
    const std::string pezzo = aiuti::casuali(16 << 20, rng);
    std::string enorme;
    for (int i = 0; i < 16; ++i)
        enorme += pezzo;
    return enorme;
}

std::vector<Caso> casi()
{
    std::mt19937 rng(12);
    const std::string piccolo = aiuti::casuali(5000, rng);
    const std::string grande = aiuti::casuali(200000, rng);
    const std::string enorme = in_corso(rng);
    const std::string codice_enorme = filecodice(300, 800000, 5, rng);

    std::vector<Caso> v;
    auto caso = [&v](std::string nome) -> Caso & {
        Caso &c = v.emplace_back();
        c.nome = std::move(nome);
        return c;
    };
    auto copia = [&caso](std::string nome, std::string ingresso, std::vector<Tasto> tasti) -> Caso & {
        Caso &c = caso(std::move(nome));
        c.file["IN.DAT"] = std::move(ingresso);
        c.ingresso = "IN.DAT";
        c.uscita = "OUT.DAT";
        c.tasti = std::move(tasti);
        c.argomenti_linux = {"IN.DAT", "OUT.DAT"};
        return c;
    };
    // The runs every platform makes: the files chosen, the output named, the
    // code typed on #schermo; a code file that is not there is one chosen
    // that went away, which reads as one that cannot be opened.
    for (const aiuti::CorsaComune &k : aiuti::corse_comuni()) {
        Caso &c = caso(k.nome);
        c.file = k.file;
        c.argomenti_linux = k.argomenti;
        c.riferimento = k.riferimento;
        if (k.stima)
            c.righe_saltate = {7};
        if (k.argomenti.empty())
            continue;
        c.ingresso = k.argomenti[0];
        c.uscita = k.argomenti[1];
        if (k.argomenti.size() < 3) {
            c.tasti = digitati(k.digitato);
            continue;
        }
        c.codice = k.argomenti[2];
        if (!k.file.contains(c.codice)) {
            c.codice = "CODICE.TXT";
            c.file[c.codice] = "\n1-65-";
            c.altro = {"togli " + c.codice};
        }
    }
    const auto per_nome = [&v](const std::string &nome) -> Caso & {
        return *std::find_if(v.begin(), v.end(), [&](const Caso &c) { return c.nome == nome; });
    };
    // Written into the downloads: nothing stored, after a run, after a
    // second, once the page is gone.
    per_nome("BREVE").altro = {"memoria"};
    // No output name, so the input's own; and a picture of the page.
    per_nome("BLOCCHI").uscita = "";
    per_nome("BLOCCHI").altro = {"schermata"};
    // With no service worker the stored output: one file after the run,
    // still one (another) after a second run, none once the page is gone.
    Caso &memoria = copia("MEMORIA", piccolo, digitati("1-65-2a-0"));
    memoria.altro = {"memoria"};
    memoria.senza_servizio = true;
    // A finished run, the page left and come back to by Back: its output
    // is still there to be had, stored or downloaded.
    copia("RITORNO", piccolo, digitati("1-65-2a-0")).altro = {"indietro_dopo"};
    Caso &ritorno_memoria = copia("RITORNO_MEMORIA", piccolo, digitati("1-65-2a-0"));
    ritorno_memoria.altro = {"indietro_dopo"};
    ritorno_memoria.senza_servizio = true;
    // The keys of the PC: Backspace is code text, an arrow or a function
    // key is 0 and its scan code, an accented letter its code page 437 byte.
    Caso &tasti = copia("TASTI", piccolo, digitati("1-65-", false));
    for (const Tasto &t : std::vector<Tasto>{{"BACKSPACE", {8}}, {"UP", {0, 72}}, {"F1", {0, 59}},
                                             {"F12", {0, 134}}, {"HOME", {0, 71}}, {"U+00e9", {130}},
                                             {"U+00c7", {128}}, {"U+00f1", {164}}})
        tasti.tasti.push_back(t);
    for (const Tasto &t : digitati("-3-66"))
        tasti.tasti.push_back(t);
    // A pasted code is typed: each character its byte, a line break Enter.
    Caso &incolla = copia("INCOLLA", piccolo, {});
    incolla.altro = {"incolla " + esadecimale_di("1-65-2a-\u00fc\r\n")};
    incolla.linux_dopo = {'1', '-', '6', '5', '-', '2', 'a', '-', 129, 13};
    // A code file of four blocks, with both files dropped on the page.
    const std::string quattro_blocchi = filecodice(105, 1901, 1, rng);
    Caso &trascina = copia("TRASCINA", grande, {});
    trascina.file["CODICE.TXT"] = quattro_blocchi;
    trascina.codice = "CODICE.TXT";
    trascina.argomenti_linux = {"IN.DAT", "OUT.DAT", "CODICE.TXT"};
    trascina.altro = {"trascina"};

    // Storage refused: as an output that cannot be created on Linux.
    Caso &spazio = copia("NOSPAZIO", piccolo, digitati("1-65"));
    spazio.altro = {"niente_memoria"};
    spazio.argomenti_linux = {"IN.DAT", "."};
    spazio.causa = "il browser non concede spazio a questa pagina";

    // Escape during a long copy: a prefix of the corrected file, and the
    // run ends as a finished one does.
    Caso &fuga = copia("FUGA", enorme, {});
    fuga.file["CODICE.TXT"] = codice_enorme;
    fuga.codice = "CODICE.TXT";
    fuga.argomenti_linux = {"IN.DAT", "OUT.DAT", "CODICE.TXT"};
    fuga.altro = {"poi ESCAPE"};
    fuga.righe_saltate = {4, 6, 7};
    fuga.prefisso = true;

    // What only the browser can do to a run, each told by its message.
    Caso &quota = copia("QUOTA", aiuti::casuali(12 << 20, rng), digitati("1-65"));
    quota.altro = {"quota 3000000"};
    quota.senza_servizio = true;
    quota.confronta = false;
    quota.riga9 = "Errore di scrittura nel secondo file: copia non riuscita.";
    quota.stato = 1;
    quota.prefisso = true;
    // The download cancelled in the browser during the copy: the write
    // failed, as a full disk fails it natively, and nothing left that
    // passes for the file.
    Caso &annullato = copia("ANNULLATO", enorme, {});
    annullato.file["CODICE.TXT"] = codice_enorme;
    annullato.codice = "CODICE.TXT";
    annullato.argomenti_linux = {"IN.DAT", "/dev/full", "CODICE.TXT"};
    annullato.altro = {"poi annulla"};
    annullato.righe_saltate = {4, 6, 7};
    annullato.causa = "scaricamento annullato";
    annullato.causa_linux = "spazio esaurito";
    annullato.prefisso = true;
    Caso &tolto = copia("TOLTO", piccolo, digitati("1-65"));
    tolto.altro = {"togli IN.DAT"};
    tolto.confronta = false;
    tolto.riga9 = "Non riesco a leggere il primo file.";
    tolto.stato = 1;
    Caso &cambiato = copia("CAMBIATO", enorme, {});
    cambiato.file["CODICE.TXT"] = codice_enorme;
    cambiato.codice = "CODICE.TXT";
    cambiato.argomenti_linux = {"IN.DAT", "OUT.DAT", "CODICE.TXT"};
    cambiato.altro = {"poi cambia IN.DAT"};
    cambiato.confronta = false;
    cambiato.riga9 = "Errore di lettura nel primo file: copia interrotta.";
    cambiato.stato = 1;
    cambiato.prefisso = true;
    // The same stored: the part written is offered, as Linux leaves it.
    Caso &cambiato_memoria = copia("CAMBIATO_MEMORIA", enorme, {});
    cambiato_memoria.file["CODICE.TXT"] = codice_enorme;
    cambiato_memoria.codice = "CODICE.TXT";
    cambiato_memoria.argomenti_linux = {"IN.DAT", "OUT.DAT", "CODICE.TXT"};
    cambiato_memoria.altro = {"poi cambia IN.DAT"};
    cambiato_memoria.confronta = false;
    cambiato_memoria.riga9 = cambiato.riga9;
    cambiato_memoria.stato = 1;
    cambiato_memoria.prefisso = true;
    cambiato_memoria.senza_servizio = true;
    // The page closed in the middle of a copy: nothing is left stored,
    // nor downloaded.
    Caso &chiuso = copia("CHIUSO", enorme, {});
    chiuso.file["CODICE.TXT"] = codice_enorme;
    chiuso.codice = "CODICE.TXT";
    chiuso.altro = {"poi chiudi"};
    Caso &chiuso_memoria = copia("CHIUSO_MEMORIA", enorme, {});
    chiuso_memoria.file["CODICE.TXT"] = codice_enorme;
    chiuso_memoria.codice = "CODICE.TXT";
    chiuso_memoria.altro = {"poi chiudi"};
    chiuso_memoria.senza_servizio = true;
    // Back in the middle of a copy: the page come back to says the copy
    // was stopped, nothing whole was downloaded, and a new run works.
    Caso &indietro = copia("INDIETRO", enorme, {});
    indietro.file["CODICE.TXT"] = codice_enorme;
    indietro.codice = "CODICE.TXT";
    indietro.argomenti_linux = {"IN.DAT", "OUT.DAT", "CODICE.TXT"};
    indietro.altro = {"poi indietro"};
    // Long enough for the time left to be told, as often as the engine's
    // speed makes it.
    indietro.righe_saltate = {7};

    // Codes made in the page, written once as they are made: a few
    // differences (the line to type), enough to make a code of 18 MB (the
    // writes wait for the download), files of two sizes (refused before
    // any code: no download at all), and the code stored where no service
    // worker runs.
    auto crea = [&caso](std::string nome, const std::string &originale, const std::string &corretto) -> Caso & {
        Caso &c = caso(std::move(nome));
        c.originale = "originale/X.BIN";
        c.corretto = "corretto/X.BIN";
        c.file[c.originale] = originale;
        c.file[c.corretto] = corretto;
        return c;
    };
    const std::string medio = aiuti::casuali(70000, rng);
    std::string poche = medio;
    for (std::size_t k : {0u, 17u, 69999u})
        poche[k] = static_cast<char>(poche[k] ^ 0x5a);
    crea("CREA", medio, poche);
    const std::string tre = aiuti::casuali(3000000, rng);
    std::string alterno = tre;
    for (std::size_t k = 0; k < alterno.size(); k += 2)
        alterno[k] = static_cast<char>(alterno[k] ^ 1);
    crea("CREA_GRANDE", tre, alterno);
    crea("CREA_DIMENSIONI", medio, medio + "x");
    crea("CREA_MEMORIA", medio, poche).senza_servizio = true;

    return v;
}

// The digests beside a code, in a table of their own, run as the one
// above: what the page says of the input before the copy and of the
// output after it, by sha256sum's digests of the original and the
// corrected file.
std::vector<Caso> casi_impronte()
{
    std::mt19937 rng(25);
    const std::string piccolo = aiuti::casuali(5000, rng);
    const std::string medio = aiuti::casuali(70000, rng);
    const std::string grande = aiuti::casuali(200000, rng);
    const std::string enorme = in_corso(rng);
    const std::string codice_enorme = filecodice(300, 800000, 5, rng);

    std::vector<Caso> v;
    auto copia = [&v](std::string nome, std::string ingresso) -> Caso & {
        Caso &c = v.emplace_back();
        c.nome = std::move(nome);
        c.file["IN.DAT"] = std::move(ingresso);
        c.ingresso = "IN.DAT";
        c.uscita = "OUT.DAT";
        return c;
    };

    // Inputs of sizes around SHA-256's block (64 bytes, the length field
    // from 56 on), around the copy's 1 MiB writes and the 8 MiB slices
    // read, none, and random sizes, each with a code of a few pairs.
    auto impronte = [&copia, &rng](std::string nome, const std::string &ingresso) -> Caso & {
        std::string corretto = ingresso, codice = "\n";
        std::vector<std::size_t> posizioni;
        for (int k = 0; k < 5 && !ingresso.empty(); ++k)
            posizioni.push_back(rng() % ingresso.size());
        std::sort(posizioni.begin(), posizioni.end());
        posizioni.erase(std::unique(posizioni.begin(), posizioni.end()), posizioni.end());
        for (const std::size_t p : posizioni) {
            const int valore = static_cast<unsigned char>(ingresso[p]) ^ 0x5a;
            corretto[p] = static_cast<char>(valore);
            codice += aiuti::base62(static_cast<long long>(p) + 1) + "-" + std::to_string(valore) + "-";
        }
        if (posizioni.empty())
            codice += "1-65-";  // past the end: never applied
        Caso &c = copia(std::move(nome), ingresso);
        c.file["CODICE.TXT"] = codice;
        c.file["ORIG.DAT"] = ingresso;
        c.file["COR.DAT"] = corretto;
        c.codice = "CODICE.TXT";
        c.argomenti_linux = {"IN.DAT", "OUT.DAT", "CODICE.TXT"};
        c.impronte = "CODICE.TXT.sha256";
        c.impronte_di = {"ORIG.DAT", "COR.DAT"};
        c.impronte_attese = {"scelto", "-", "originale", "giusta"};
        c.riferimento = "COR.DAT";
        return c;
    };
    const std::size_t mib = 1 << 20;
    for (const std::size_t n : {std::size_t{0}, std::size_t{55}, std::size_t{56}, std::size_t{63}, std::size_t{64},
                                std::size_t{65}, mib - 1, mib + 1, 8 * mib - 1, 8 * mib, 8 * mib + 1,
                                std::size_t{rng() % 100000}, std::size_t{rng() % (3 * mib)},
                                std::size_t{9 * mib + rng() % (8 * mib)}})
        impronte("IMPRONTE_" + std::to_string(n), aiuti::casuali(n, rng));
    // Already the corrected file: the code changes nothing, the output is
    // the corrected file all the same.
    Caso &gia = impronte("IMPRONTE_CORRETTO", medio);
    gia.file["IN.DAT"] = gia.file["COR.DAT"];
    gia.impronte_attese = {"scelto", "-", "corretto", "giusta"};
    gia.impronte_testo = "Secondo CODICE.TXT.sha256, IN.DAT e' gia' il file corretto: il codice non gli serve.";
    // Another file: neither, and an output that is not the corrected file.
    Caso &altro = impronte("IMPRONTE_ALTRO", medio);
    altro.file["IN.DAT"] = aiuti::casuali(medio.size(), rng);
    altro.riferimento.clear();
    altro.impronte_attese = {"scelto", "-", "altro", "diversa"};
    altro.impronte_testo = "Secondo CODICE.TXT.sha256, IN.DAT non e' ne' l'originale del codice ne' il file corretto.";
    // The three files dropped on the page: the digest file by its name.
    Caso &trascinate = impronte("IMPRONTE_TRASCINATE", grande);
    trascinate.altro = {"trascina"};
    // Escape: only the beginning of the corrected file, said so.
    Caso &fermata = impronte("IMPRONTE_FUGA", enorme);
    fermata.file["CODICE.TXT"] = codice_enorme;
    fermata.file.erase("ORIG.DAT");
    fermata.file.erase("COR.DAT");
    fermata.impronte_di = {"IN.DAT", "IN.DAT"};  // the output is never compared
    fermata.riferimento.clear();
    fermata.altro = {"poi ESCAPE"};
    fermata.righe_saltate = {4, 6, 7};
    fermata.prefisso = true;
    fermata.impronte_attese = {"scelto", "-", "originale", "prefisso"};
    fermata.impronte_testo = "La copia e' stata interrotta: OUT.DAT e' solo l'inizio del file corretto";
    // A digest file not in the format (a digest one digit short): said,
    // and nothing compared.
    Caso &sbagliate = impronte("IMPRONTE_SBAGLIATE", piccolo);
    sbagliate.impronte_di.clear();
    sbagliate.file["CODICE.TXT.sha256"] = std::string(64, 'a') + "  IN.DAT\n" + std::string(63, 'b') + "  COR.DAT\n";
    sbagliate.impronte_attese = {"scelto", "si", "-", "-"};
    sbagliate.impronte_testo = "Il file delle impronte CODICE.TXT.sha256 non e' nel formato di sha256sum: "
                               "la riga 2 non comincia con 64 cifre esadecimali.";
    // The page's own code (?codice=), with its digest file beside it, with
    // none (no word at all), and with one not in the format.
    auto della_pagina = [&impronte, &piccolo](std::string nome) -> Caso & {
        Caso &c = impronte(nome, piccolo);
        c.pubblica["codici/" + c.nome + "/CODICE.TXT"] = "CODICE.TXT";
        c.pubblica["codici/" + c.nome + "/CODICE.TXT.sha256"] = "CODICE.TXT.sha256";
        c.indirizzo = "?codice=codici/" + c.nome + "/CODICE.TXT";
        c.codice.clear();
        c.impronte.clear();
        c.impronte_attese = {"pagina", "-", "originale", "giusta"};
        return c;
    };
    della_pagina("PAGINA_IMPRONTE");
    Caso &senza = della_pagina("PAGINA_SENZA_IMPRONTE");
    senza.pubblica.erase("codici/PAGINA_SENZA_IMPRONTE/CODICE.TXT.sha256");
    senza.impronte_attese = {"-", "-", "-", "-"};
    Caso &pagina_sbagliate = della_pagina("PAGINA_IMPRONTE_SBAGLIATE");
    pagina_sbagliate.impronte_di.clear();
    pagina_sbagliate.file["CODICE.TXT.sha256"] = "";
    pagina_sbagliate.impronte_attese = {"pagina", "si", "-", "-"};
    pagina_sbagliate.impronte_testo = "Il file delle impronte CODICE.TXT.sha256 non e' nel formato di sha256sum: e' vuoto.";
    return v;
}

// The manifest the driver reads.
std::string manifesto(const std::vector<Caso> &tutti, const fs::path &web)
{
    std::ostringstream s;
    for (const Caso &c : tutti) {
        const fs::path d = web / c.nome;
        s << "caso " << c.nome << "\n";
        if (!c.ingresso.empty())
            s << "ingresso " << (d / c.ingresso).string() << "\n";
        if (!c.codice.empty())
            s << "codice " << (d / c.codice).string() << "\n";
        if (!c.originale.empty())
            s << "originale " << (d / c.originale).string() << "\ncorretto " << (d / c.corretto).string() << "\ncrea\n";
        if (!c.impronte.empty())
            s << "impronte " << (d / c.impronte).string() << "\n";
        for (const auto &[nome, file] : c.pubblica)
            s << "pubblica " << nome << " " << (d / file).string() << "\n";
        if (!c.indirizzo.empty())
            s << "indirizzo " << c.indirizzo << "\n";
        if (!c.uscita.empty())
            s << "uscita " << c.uscita << "\n";
        if (!c.tasti.empty()) {
            s << "tasti";
            for (const Tasto &t : c.tasti)
                s << " " << t.nome;
            s << "\n";
        }
        for (const std::string &a : c.altro) {
            const auto spazio = a.rfind(' ');
            const std::string ultima = spazio == std::string::npos ? "" : a.substr(spazio + 1);
            if (c.file.contains(ultima))
                s << a.substr(0, spazio + 1) << (d / ultima).string() << "\n";
            else
                s << a << "\n";
        }
        if (c.senza_servizio)
            s << "senza_servizio\n";
        s << "fine\n";
    }
    return s.str();
}

std::string esadecimale(pc::tavolozza::Colore c)
{
    char s[8];
    std::snprintf(s, sizeof s, "%02x%02x%02x", c.r, c.g, c.b);
    return s;
}

// The Linux page as the driver writes the browser's: a line a cell.
std::vector<std::string> pagina_linux()
{
    std::vector<std::string> v;
    for (const pc::Cella &cella : pc::pagina().cella) {
        char s[16];
        std::snprintf(s, sizeof s, "%x", static_cast<unsigned>(pc::glifi::unicode(cella.car)));
        v.push_back(std::string(s) + " " + esadecimale(pc::tavolozza::vga[cella.attr & 15]) + " "
                    + esadecimale(pc::tavolozza::vga[(cella.attr >> 4) & 7]));
    }
    return v;
}

std::vector<std::string> righe_del_file(const std::string &nome)
{
    std::vector<std::string> v;
    std::ifstream f(nome);
    for (std::string r; std::getline(f, r);)
        v.push_back(r);
    return v;
}

std::string se_c_e(const fs::path &f) { return fs::exists(f) ? aiuti::leggi(f.string()) : "(nothing)"; }

std::string testo_riga(const std::vector<std::string> &pagina, int r)
{
    std::string s;
    for (int c = 0; c < 80 && static_cast<std::size_t>(r * 80 + c) < pagina.size(); ++c) {
        const char32_t cp = static_cast<char32_t>(std::stoul(pagina[static_cast<std::size_t>(r * 80 + c)], nullptr, 16));
        s += cp >= 32 && cp < 127 ? static_cast<char>(cp) : '.';
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string differenze(const std::vector<std::string> &web, const std::vector<std::string> &linux,
                       const std::vector<int> &saltate)
{
    if (web.size() != 2000)
        return "the page has " + std::to_string(web.size()) + " cells, not 2000\n";
    std::ostringstream s;
    int n = 0;
    for (int i = 0; i < 2000; ++i) {
        if (std::find(saltate.begin(), saltate.end(), i / 80) != saltate.end())
            continue;
        if (web[static_cast<std::size_t>(i)] == linux[static_cast<std::size_t>(i)])
            continue;
        if (++n <= 8)
            s << "  row " << i / 80 << " col " << i % 80 << ": web " << web[static_cast<std::size_t>(i)]
              << ", Linux " << linux[static_cast<std::size_t>(i)] << "\n";
    }
    if (n == 0)
        return {};
    s << "  " << n << " cells differ; web page, then Linux page:\n";
    for (int r = 0; r < 25; ++r)
        s << "  |" << testo_riga(web, r) << "|  |" << testo_riga(linux, r) << "|\n";
    return s.str();
}

// What the engine needs to be driven, or empty.
std::string manca_al_motore(const std::string &motore)
{
    if (motore == "chromium")
        return manca_qualcosa();
    std::vector<std::string> file = {"/usr/bin/python3"};
    std::string pacchetti;
    if (motore == "firefox") {
        file.insert(file.end(), {"/usr/bin/firefox-esr", "/usr/bin/node"});
        pacchetti = "firefox-esr nodejs";
    } else {
        file.insert(file.end(), {"/usr/bin/WebKitWebDriver", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                                 "/usr/bin/xvfb-run"});
        pacchetti = "webkit2gtk-driver xvfb";
    }
    for (const std::string &f : file)
        if (!fs::exists(f))
            return f + " is missing (apt-get install " + pacchetti + ")";
    if (motore == "firefox" && !fs::exists(cartella_npm / "node_modules" / "puppeteer-core" / "package.json"))
        return "puppeteer-core is not in " + cartella_npm.string() + " (npm install --prefix " + cartella_npm.string()
            + " puppeteer-core; the build does it when npm is there)";
    if (const std::string m = manca_qualcosa(); !m.empty() && m.find("was not built") != std::string::npos)
        return m;
    return {};
}

// Every case of a table in one engine, against the Linux build.
void ogni_corsa(const std::string &motore, std::vector<Caso> (*tabella)() = casi)
{
    std::string manca = manca_al_motore(motore);
    // The page makes its digests with npm's hash-wasm, which the build
    // installs when npm is there.
    if (manca.empty() && tabella == casi_impronte
        && !fs::exists(cartella_npm / "node_modules" / "hash-wasm" / "package.json"))
        manca = "hash-wasm is not in " + cartella_npm.string() + " (npm install --prefix " + cartella_npm.string()
            + " hash-wasm@4; the build does it when npm is there)";
    if (!manca.empty()) {
        if (std::getenv("QUORVEX_WEB_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    const std::vector<Caso> tutti = tabella();
    aiuti::Cartella tmp;
    const fs::path radice = tmp / "";
    const fs::path c_web = radice / "web", c_linux = radice / "linux", risultati = radice / "risultati";
    for (const Caso &c : tutti)
        for (const fs::path &base : {c_web, c_linux}) {
            fs::create_directories(base / c.nome);
            for (const auto &[nome, dati] : c.file) {
                fs::create_directories((base / c.nome / nome).parent_path());
                aiuti::scrivi((base / c.nome / nome).string(), dati);
            }
            // The digests are sha256sum's own.
            if (!c.impronte_di.empty()) {
                const std::string comando = "cd '" + (base / c.nome).string() + "' && sha256sum " + c.impronte_di[0]
                    + " " + c.impronte_di[1] + " >CODICE.TXT.sha256";
                ASSERT_EQ(std::system(comando.c_str()), 0) << comando;
            }
        }
    aiuti::scrivi((radice / "casi.txt").string(), manifesto(tutti, c_web));
    const fs::path schermata = fs::path(QUORVEX_BIN).parent_path() / ("web-schermata" + std::string(motore == "chromium" ? "" : "-" + motore) + ".png");
    // WebKit has no headless mode: a display of its own.
    const std::string schermo = motore == "webkit" ? "xvfb-run -a -s '-screen 0 1600x900x24' " : "";
    const std::string comando = "QUORVEX_NPM='" + cartella_npm.string() + "' timeout -k 10 290 " + schermo
        + "/usr/bin/python3 " + pilota.string() + " --motore " + motore + " " + cartella_web.string() + " "
        + (radice / "casi.txt").string() + " " + risultati.string() + " " + schermata.string() + " >"
        + (radice / "pilota.log").string() + " 2>&1";
    const int stato = std::system(comando.c_str());
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0)
        << "the driver: status " << stato << "\n" << aiuti::leggi((radice / "pilota.log").string());

    // WebKitGTK writes a download under its own name as it comes, and
    // leaves one that failed as it stopped, whether the stream was failed,
    // cut short of its Content-Length or left hanging: there a part is
    // told from the whole only by its length (and by what the page says).
    // Firefox takes no streamed download (its outputs are stored), so it
    // leaves no part at all.
    const bool parte_col_nome = motore == "webkit";
    // Only what the engine cannot be made to do from a driver is skipped.
    std::vector<std::string> saltati;
    for (const Caso &c : tutti) {
        SCOPED_TRACE(c.nome);
        const fs::path r = risultati / c.nome;
        // Stored in the private file system and offered from there: where
        // no service worker runs, and always in Firefox (see pagina.js).
        const bool memoria = c.senza_servizio || motore == "firefox";
        if (fs::exists(r / "saltato")) {
            saltati.push_back(c.nome + ": " + aiuti::leggi((r / "saltato").string()));
            continue;
        }
        if (!fs::exists(r / "stato")) {
            ADD_FAILURE() << "the driver left nothing for this case";
            continue;
        }
        std::vector<std::string> argomenti;
        for (const std::string &a : c.argomenti_linux)
            argomenti.push_back((c_linux / c.nome / a).string());
        std::vector<int> codici;
        for (const Tasto &t : c.tasti)
            codici.insert(codici.end(), t.codici.begin(), t.codici.end());
        codici.insert(codici.end(), c.linux_dopo.begin(), c.linux_dopo.end());
        std::vector<std::vector<std::string>> elenchi(1);
        if (fs::exists(r / "memoria")) {
            for (const std::string &voce : righe_del_file((r / "memoria").string())) {
                if (voce == "--")
                    elenchi.emplace_back();
                else
                    elenchi.back().push_back(voce);
            }
        }
        const std::string tutto = se_c_e(r / "memoria");
        std::vector<std::string> scaricati;
        for (const fs::directory_entry &e : fs::directory_iterator(r / "scaricati"))
            scaricati.push_back(e.path().filename().string());
        if (!c.originale.empty()) {
            // The same words and status as crea, and the code whole, once,
            // by the way the browser has; none where crea made none.
            const aiuti::Esito e = codice_nativo(c_linux / c.nome, "crea " + c.originale + " " + c.corretto);
            EXPECT_EQ(se_c_e(r / "crea_stato"), std::to_string(e.stato)) << se_c_e(r / "console");
            EXPECT_EQ(se_c_e(r / "crea"), e.errori);
            const fs::path codice = r / "scaricati" / "CODICE.TXT";
            EXPECT_EQ(fs::exists(codice), e.stato == 0) << "a code downloaded where crea made none, or the other way round";
            EXPECT_LE(std::count_if(scaricati.begin(), scaricati.end(),
                                    [](const std::string &n) { return n != "CODICE.TXT.sha256"; }),
                      1);
            // Beside the code its digest file, sha256sum's lines for the
            // original and the corrected file, as crea writes it.
            const fs::path impronte = r / "scaricati" / "CODICE.TXT.sha256";
            EXPECT_EQ(fs::exists(impronte), e.stato == 0) << se_c_e(r / "console");
            if (e.stato == 0 && fs::exists(impronte)) {
                const fs::path d = c_linux / c.nome;
                const fs::path o = fs::path(c.originale), k = fs::path(c.corretto);
                const std::string somme = "(cd '" + (d / o.parent_path()).string() + "' && sha256sum '"
                    + o.filename().string() + "' && cd '" + (d / k.parent_path()).string() + "' && sha256sum '"
                    + k.filename().string() + "') >'" + (d / "attese.sha256").string() + "'";
                ASSERT_EQ(std::system(somme.c_str()), 0) << somme;
                EXPECT_EQ(aiuti::leggi(impronte.string()), aiuti::leggi((d / "attese.sha256").string()));
            }
            if (e.stato == 0) {
                EXPECT_EQ(se_c_e(r / "via"), memoria ? "memoria" : "download");
                if (!memoria) {
                    EXPECT_EQ(se_c_e(r / "salvato"), "Il codice va nei download del browser: CODICE.TXT");
                }
            }
            if (fs::exists(codice)) {
                EXPECT_TRUE(aiuti::leggi(codice.string()) == e.uscita)
                    << "the code made in the page differs from crea's, " << fs::file_size(codice) << " bytes against "
                    << e.uscita.size();
            }
            continue;
        }
        if (aiuti::leggi((r / "stato").string()) == "chiusa") {
            // Stored neither during the copy, when it was downloaded, nor
            // once the page was gone; and no download passes for the file.
            ASSERT_EQ(elenchi.size(), 3u) << tutto;
            if (!memoria) {
                EXPECT_TRUE(elenchi[0].empty()) << "stored during a copy that is downloaded:\n" << tutto;
            }
            EXPECT_TRUE(elenchi[1].empty()) << "left stored once the page was gone in the middle of the copy:\n"
                                            << tutto;
            if (parte_col_nome) {
                for (const std::string &n : scaricati)
                    EXPECT_LT(fs::file_size(r / "scaricati" / n), c.file.at(c.ingresso).size()) << n;
            } else {
                EXPECT_TRUE(scaricati.empty()) << "a download of a copy cut short: " << scaricati[0];
            }
            continue;
        }
        if (fs::exists(r / "bfcache")) {
            // The page come back to by Back says what became of the run;
            // the part downloaded before does not pass for the file.
            const bool lasciata = c.altro == std::vector<std::string>{"poi indietro"};
            if (aiuti::leggi((r / "bfcache").string()) == "si") {
                EXPECT_EQ(se_c_e(r / "ripresa").starts_with("La copia e' stata interrotta"), lasciata)
                    << se_c_e(r / "ripresa") << "\nas it was left:\n" << se_c_e(r / "lasciata")
                    << aiuti::leggi((r / "console").string());
            } else if (motore == "chromium") {
                ADD_FAILURE() << "Chromium did not keep the page for Back: the case tests nothing";
            }
            if (lasciata && parte_col_nome && fs::exists(r / "scaricati_lasciata" / c.uscita)) {
                EXPECT_LT(fs::file_size(r / "scaricati_lasciata" / c.uscita), c.file.at(c.ingresso).size());
            } else if (lasciata) {
                EXPECT_TRUE(fs::is_empty(r / "scaricati_lasciata"))
                    << "a download of the copy left: " << fs::directory_iterator(r / "scaricati_lasciata")->path();
            }
        }
        const aiuti::Esito linux = aiuti::esegui(argomenti, codici);
        const std::vector<std::string> web = righe_del_file((r / "pagina").string());
        const std::string nome_uscita = c.uscita.empty() ? c.ingresso : c.uscita;
        // The way the output went: into the downloads wherever a service
        // worker runs, into the private file system otherwise.
        const std::string via = fs::exists(r / "via") ? aiuti::leggi((r / "via").string()) : "";
        if (via != "") {
            EXPECT_EQ(via, memoria ? "memoria" : "download");
        }
        const fs::path scaricato = r / "scaricati" / (nome_uscita.empty() ? "-" : nome_uscita);
        EXPECT_LE(scaricati.size(), 1u);
        if (!scaricati.empty()) {
            EXPECT_EQ(scaricati[0], nome_uscita) << "the download is not named as the output";
        }
        const fs::path uscita_linux = c_linux / c.nome / (c.argomenti_linux.size() > 1 ? c.argomenti_linux[1] : "-");
        const std::string console = aiuti::leggi((r / "console").string());
        if (!c.impronte_attese.empty()) {
            // #impronte's states, what it says, and the live regions
            // saying it: the input's word before the check's summary, the
            // output's after the run's outcome.
            const std::vector<std::string> righe = righe_del_file((r / "impronte").string());
            const std::string tutte = se_c_e(r / "impronte");
            ASSERT_EQ(righe.size(), 8u) << tutte << console;
            EXPECT_EQ(std::vector<std::string>(righe.begin(), righe.begin() + 4), c.impronte_attese) << tutte << console;
            if (!c.impronte_testo.empty()) {
                EXPECT_NE(tutte.find(c.impronte_testo), std::string::npos) << tutte;
            }
            if (righe[2] != "-") {
                EXPECT_TRUE(righe[7].starts_with(righe[4])) << tutte;
            }
            if (righe[3] != "-") {
                EXPECT_TRUE(righe[6].ends_with(righe[5])) << tutte;
            }
            if (c.impronte_attese[0] == "-") {
                EXPECT_EQ(righe[4] + righe[5], "") << tutte;
            }
        }

        if (c.confronta) {
            EXPECT_EQ(aiuti::leggi((r / "stato").string()), std::to_string(linux.stato)) << console;
            std::vector<std::string> atteso = pagina_linux();
            // The cause in the page's words: the row the Linux run filled
            // with its own, the cells past it blank.
            if (!c.causa.empty()) {
                EXPECT_EQ(testo_riga(atteso, 10), "   (" + c.causa_linux + ")");
                const std::string riga = "   (" + c.causa + ")";
                for (std::size_t i = 3; i < 80; ++i) {
                    const bool dentro = i < riga.size();
                    char cp[8];
                    std::snprintf(cp, sizeof cp, "%x", static_cast<unsigned>(dentro ? riga[i] : ' '));
                    atteso[10 * 80 + i] = std::string(cp) + " " + esadecimale(pc::tavolozza::vga[dentro ? 3 : 7])
                        + " " + esadecimale(pc::tavolozza::vga[0]);
                }
            }
            EXPECT_EQ(differenze(web, atteso, c.righe_saltate), "") << console;
            const bool linux_scrisse = c.argomenti_linux.size() > 1
                && fs::is_regular_file(c_linux / c.nome / c.argomenti_linux[1]);
            // A stored output is gone with a page that the browser did not
            // keep for Back (Firefox keeps none holding a lock): a new page
            // came.
            const bool nuova = se_c_e(r / "bfcache") == "no" && memoria;
            if (!nuova) {
                EXPECT_EQ(fs::exists(scaricato), linux_scrisse)
                    << "an output offered for download where Linux wrote none, or the other way round";
            }
        } else {
            EXPECT_EQ(aiuti::leggi((r / "stato").string()), std::to_string(c.stato)) << console;
            EXPECT_EQ(testo_riga(web, 9), "   " + c.riga9) << console;
            // Said as it is shown: the message, then any cause.
            EXPECT_TRUE(se_c_e(r / "annuncio").starts_with(c.riga9)) << se_c_e(r / "annuncio");
        }
        if (!c.causa.empty()) {
            EXPECT_EQ(se_c_e(r / "annuncio"), testo_riga(web, 9).substr(3) + " (" + c.causa + ")");
        }
        if (fs::exists(r / "memoria") && !memoria) {
            EXPECT_EQ(tutto, "--\n--\n--\n") << "an output downloaded was stored as well";
        } else if (fs::exists(r / "memoria")) {
            const std::string dimensione = " " + std::to_string(c.file.at(c.ingresso).size());
            if (elenchi.size() != 4 || elenchi[0].size() != 1 || elenchi[1].size() != 1) {
                ADD_FAILURE() << "not one stored file after each run:\n" << tutto;
            } else {
                EXPECT_TRUE(elenchi[0][0].ends_with(dimensione) && elenchi[1][0].ends_with(dimensione)) << tutto;
                EXPECT_NE(elenchi[0][0], elenchi[1][0]) << tutto;
                EXPECT_TRUE(elenchi[2].empty()) << "left once the page was gone:\n" << tutto;
            }
        }
        if (c.prefisso && via == "download" && aiuti::leggi((r / "stato").string()) != "0") {
            // A failed run fails its download: no part passes for the file,
            // and the page says that the download was cut short.
            EXPECT_TRUE(se_c_e(r / "salvato").starts_with("Il download di " + nome_uscita + " e' stato interrotto"))
                << se_c_e(r / "salvato");
            if (parte_col_nome && fs::exists(scaricato)) {
                EXPECT_LT(fs::file_size(scaricato), fs::file_size(uscita_linux));
            } else {
                EXPECT_FALSE(fs::exists(scaricato)) << "a failed run left a download that looks whole";
            }
            continue;
        }
        if (!fs::exists(scaricato))
            continue;
        const std::string dati = aiuti::leggi(scaricato.string());
        const std::string atteso = aiuti::leggi(uscita_linux.string());
        if (c.prefisso) {
            EXPECT_LT(dati.size(), atteso.size());
            EXPECT_EQ(dati, atteso.substr(0, dati.size())) << "the output is not a prefix of the corrected file";
            if (c.nome == "FUGA") {
                EXPECT_GT(dati.size(), 0u);
            }
        } else {
            EXPECT_EQ(dati.size(), atteso.size());
            EXPECT_TRUE(dati == atteso) << "the downloaded output differs from the Linux one";
        }
        if (!c.riferimento.empty()) {
            EXPECT_TRUE(dati == c.file.at(c.riferimento));
        }
    }
    // Only what the engine cannot be made to do from a driver is skipped.
    for (const std::string &s : saltati)
        std::cout << "[ skipped case ] " << motore << ", " << s << "\n";
}

TEST(Web, EveryRunMatchesTheLinuxBuild) { ogni_corsa("chromium"); }
TEST(Web, EveryRunMatchesTheLinuxBuildInFirefox) { ogni_corsa("firefox"); }
TEST(Web, EveryRunMatchesTheLinuxBuildInWebKit) { ogni_corsa("webkit"); }
TEST(Web, DigestsBesideTheCodeAsSha256sumSaysThem) { ogni_corsa("chromium", casi_impronte); }
TEST(Web, DigestsBesideTheCodeAsSha256sumSaysThemInFirefox) { ogni_corsa("firefox", casi_impronte); }
TEST(Web, DigestsBesideTheCodeAsSha256sumSaysThemInWebKit) { ogni_corsa("webkit", casi_impronte); }




// The page served from a sub-folder, as a publisher would put it: the
// built page's files in sito/editore/patch, beside a folder for the files
// chosen in it and one for what the driver finds.
struct Sito {
    aiuti::Cartella tmp;
    const fs::path radice = tmp / "";
    const fs::path sito = radice / "sito", pagina = sito / "editore" / "patch";
    const fs::path f = radice / "file", risultati = radice / "risultati";
    Sito()
    {
        fs::create_directories(pagina);
        fs::create_directories(f);
        for (const fs::directory_entry &e : fs::directory_iterator(cartella_web))
            if (e.is_regular_file())
                fs::copy_file(e.path(), pagina / e.path().filename());
    }
};

// The built page's files that its service worker keeps, sorted: all but
// the service worker itself.
std::vector<std::string> file_della_pagina()
{
    std::vector<std::string> v;
    for (const fs::directory_entry &e : fs::directory_iterator(cartella_web))
        if (e.is_regular_file() && e.path().filename() != "servizio.js")
            v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// The page's other uses, each against the Linux build or quorvex-codice on
// the same files: offline after the first visit, a code named by the
// address (and the names refused), the check before the copy, a code made
// in the page, and a phone.  The page is served from a sub-folder, as a
// publisher would put it.
TEST(Web, OfflineCodeInTheAddressCheckCreaAndPhone)
{
    if (const std::string manca = manca_qualcosa(); !manca.empty()) {
        if (std::getenv("QUORVEX_WEB_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    std::mt19937 rng(17);
    const Sito servito;
    const fs::path &radice = servito.radice, &sito = servito.sito, &pagina = servito.pagina, &f = servito.f,
                   &risultati = servito.risultati;
    fs::create_directories(pagina / "codici");
    fs::create_directories(f / "originale");
    fs::create_directories(f / "corretto");
    aiuti::scrivi((sito / "FUORI.TXT").string(), "\n1-65-");

    const std::string ingresso = aiuti::casuali(300000, rng);
    aiuti::scrivi((f / "IN.DAT").string(), ingresso);
    // A code of two blocks: pairs applied, two that change nothing, and a
    // position that does not rise, which stops the rest.
    auto coppia = [](long long pos, int v) { return aiuti::base62(pos) + "-" + std::to_string(v) + "-"; };
    std::string misto = "\n";
    for (int j = 0; j < 30; ++j)
        misto += coppia(1 + j * 997, j == 3 || j == 8 ? static_cast<unsigned char>(ingresso[static_cast<std::size_t>(j * 997)]) : (j * 7) % 256);
    misto.resize(360, ' ');
    misto += "\n" + coppia(40000, 1) + coppia(39000, 2) + coppia(50000, 3);
    aiuti::scrivi((f / "CODICE.TXT").string(), misto);
    std::string nulla = "\n";
    for (int j = 0; j < 5; ++j)
        nulla += coppia(10 + j * 3000, static_cast<unsigned char>(ingresso[static_cast<std::size_t>(9 + j * 3000)]));
    aiuti::scrivi((f / "GIUSTO.TXT").string(), nulla);
    std::string pubblico = "\n";
    for (int j = 0; j < 12; ++j)
        pubblico += coppia(5 + j * 20000, (j * 31) % 256);
    aiuti::scrivi((pagina / "codici" / "PUBBLICO.TXT").string(), pubblico);
    aiuti::scrivi((pagina / "codici" / "PUBBLICO.html").string(), pubblico);
    aiuti::scrivi((f / "PUBBLICO.TXT").string(), pubblico);
    // The same code with its digest file beside it, made by sha256sum from
    // the input and the output of the Linux build.
    {
        const fs::path prima = radice / "prima";
        fs::create_directories(prima);
        aiuti::scrivi((prima / "IN.DAT").string(), ingresso);
        aiuti::scrivi((prima / "CONIMPRONTE.TXT").string(), pubblico);
        aiuti::esegui({(prima / "IN.DAT").string(), (prima / "OUT.DAT").string(), (prima / "CONIMPRONTE.TXT").string()}, {});
        const std::string comando = "cd '" + prima.string() + "' && sha256sum IN.DAT OUT.DAT >'"
            + (pagina / "codici" / "CONIMPRONTE.TXT.sha256").string() + "'";
        ASSERT_EQ(std::system(comando.c_str()), 0);
        aiuti::scrivi((pagina / "codici" / "CONIMPRONTE.TXT").string(), pubblico);
        aiuti::scrivi((f / "CONIMPRONTE.TXT").string(), pubblico);
        // The same again, whose digest file a later deploy removes.
        fs::copy_file(pagina / "codici" / "CONIMPRONTE.TXT.sha256", pagina / "codici" / "TOLTE.TXT.sha256");
        aiuti::scrivi((pagina / "codici" / "TOLTE.TXT").string(), pubblico);
        aiuti::scrivi((f / "TOLTE.TXT").string(), pubblico);
        // And a code that a later deploy removes.
        aiuti::scrivi((pagina / "codici" / "TOLTO.TXT").string(), pubblico);
    }

    // Pairs of files for crea: a few differences, many over more than a
    // mebibyte (one in the last byte), none, and two sizes.
    struct Coppia { std::string nome, originale, corretto; };
    std::vector<Coppia> coppie;
    {
        std::string o = aiuti::casuali(5000, rng), c = o;
        for (int k : {0, 17, 4999})
            c[static_cast<std::size_t>(k)] = static_cast<char>(c[static_cast<std::size_t>(k)] ^ 0x5a);
        coppie.push_back({"POCHE", o, c});
        std::string go = aiuti::casuali(3 << 20, rng), gc = go;
        for (std::size_t k = 3; k < gc.size(); k += 3001)
            gc[k] = static_cast<char>(gc[k] + 1);
        gc.back() = static_cast<char>(gc.back() ^ 1);
        coppie.push_back({"MOLTE", go, gc});
        coppie.push_back({"UGUALI", o, o});
        coppie.push_back({"DIMENSIONI", o, o + "x"});
    }
    for (const Coppia &c : coppie) {
        aiuti::scrivi((f / "originale" / (c.nome + ".BIN")).string(), c.originale);
        aiuti::scrivi((f / "corretto" / (c.nome + ".BIN")).string(), c.corretto);
    }
    // And a difference past 2^31, in two sparse files of 2 GiB and a bit
    // (holes: no disk is used), read through in the browser.
    coppie.push_back({"OLTRE", "", ""});
    for (const char *lato : {"originale", "corretto"}) {
        const fs::path p = f / lato / "OLTRE.BIN";
        {
            std::ofstream o(p, std::ios::binary);
            o.seekp((1LL << 31) + 1);
            o.put(lato[0]);
        }
        fs::resize_file(p, (1LL << 31) + 5);
    }

    const std::string in = (f / "IN.DAT").string();
    std::ostringstream j;
    j << "[\n";
    // Before going offline the tab opens other files of the folder: none
    // of them may take the page's place.
    const std::string aperti = R"("aperti": ["codici/PUBBLICO.TXT", "LICENSE.txt", "quorvex.webmanifest", "codici", )"
                               R"("DejaVuSansMono-LICENZA.txt", "NESSUNO.TXT"])";
    j << R"({"nome": "FUORI_LINEA", "fuori_linea": true, )" << aperti << R"(, "ingresso": ")" << in
      << R"(", "codice": ")" << (f / "CODICE.TXT").string() << R"(", "avvia": true},)" << "\n";
    j << R"({"nome": "FUORI_LINEA_PAGINA", "fuori_linea": true, )" << aperti
      << R"(, "indirizzo": "?codice=codici/PUBBLICO.TXT", "ingresso": ")" << in << R"(", "avvia": true},)" << "\n";
    j << R"({"nome": "FUORI_LINEA_IMPRONTE", "fuori_linea": true, "impronte_tenute": true, )" << aperti
      << R"(, "indirizzo": "?codice=codici/CONIMPRONTE.TXT", "ingresso": ")" << in << R"(", "avvia": true},)" << "\n";
    // Kept, then removed on the server and seen to be gone online: offline
    // the page has no digests, as the server has none.
    j << R"({"nome": "FUORI_LINEA_IMPRONTE_TOLTE", "fuori_linea": true, "impronte_tenute": true, )"
      << R"("tolti": ["codici/TOLTE.TXT.sha256"], "indirizzo": "?codice=codici/TOLTE.TXT", "ingresso": ")" << in
      << R"(", "avvia": true},)" << "\n";
    j << R"({"nome": "FUORI_LINEA_CODICE_TOLTO", "fuori_linea": true, "tolti": ["codici/TOLTO.TXT"], )"
      << R"("indirizzo": "?codice=codici/TOLTO.TXT", "ingresso": ")" << in << R"(", "avvia": true},)" << "\n";
    // A folder named as the code, fetched by the page alone and through
    // its service worker: the server's redirect and listing are no code.
    // A code file that the server calls text/html is a code all the same.
    for (const char *nome : {"CARTELLA", "CARTELLA_SERVIZIO"})
        j << R"({"nome": ")" << nome << R"(", "indirizzo": "?codice=codici", "ingresso": ")" << in
          << R"(", "avvia": true, "servizio": )" << (std::string(nome) == "CARTELLA" ? "false" : "true") << "},\n";
    j << R"({"nome": "COME_HTML", "indirizzo": "?codice=codici/PUBBLICO.html", "servizio": true, "ingresso": ")" << in
      << R"(", "avvia": true},)" << "\n";
    j << R"({"nome": "DALLA_PAGINA", "indirizzo": "?codice=codici/PUBBLICO.TXT", "ingresso": ")" << in
      << R"(", "verifica": true, "avvia": true},)" << "\n";
    j << R"({"nome": "MANCANTE", "indirizzo": "?codice=NESSUNO.TXT", "ingresso": ")" << in << R"(", "avvia": true},)" << "\n";
    // Names that lead out of the folder, or to another origin.
    const std::vector<std::string> rifiutati = {"../FUORI.TXT", "codici/../../FUORI.TXT", "%2FFUORI.TXT",
        "http%3A%2F%2F127.0.0.1%3A1%2FFUORI.TXT", "%2F%2F127.0.0.1%2FFUORI.TXT", "..%5CFUORI.TXT", "codici/./PUBBLICO.TXT"};
    for (std::size_t k = 0; k < rifiutati.size(); ++k)
        j << R"({"nome": "RIFIUTO)" << k << R"(", "indirizzo": "?codice=)" << rifiutati[k] << R"("},)" << "\n";
    for (const char *codice : {"CODICE.TXT", "GIUSTO.TXT"})
        j << R"({"nome": "VERIFICA_)" << codice << R"(", "ingresso": ")" << in << R"(", "codice": ")"
          << (f / codice).string() << R"(", "verifica": true},)" << "\n";
    const std::string digitato = "1-65-2a-0-0-7-zz-66";
    j << R"({"nome": "DIGITATO", "ingresso": ")" << in << R"(", "avvia": true, "tasti": ")" << digitato
      << R"(\n", "dopo_verifica": true},)" << "\n";
    for (const Coppia &c : coppie)
        j << R"({"nome": "CREA_)" << c.nome << R"(", "originale": ")" << (f / "originale" / (c.nome + ".BIN")).string()
          << R"(", "corretto": ")" << (f / "corretto" / (c.nome + ".BIN")).string() << R"(", "crea": true},)" << "\n";
    // Storage refused: the check needs none, a code made here does.
    j << R"({"nome": "NIENTE_MEMORIA", "niente_memoria": true, "ingresso": ")" << in << R"(", "codice": ")"
      << (f / "GIUSTO.TXT").string() << R"(", "verifica": true, "originale": ")"
      << (f / "originale" / "POCHE.BIN").string() << R"(", "corretto": ")" << (f / "corretto" / "POCHE.BIN").string()
      << R"(", "crea": true},)" << "\n";
    // Digest files read as quorvex-codice reads them: every form sha256sum
    // -c takes is taken (a carriage return, no last line feed, upper case,
    // '*', escaped names, a backslash in a name not escaped), the rest
    // refused in elenca's words.
    const std::string da(64, 'a'), db(64, 'b'), dB(64, 'B'), giuste = "si " + da + " " + db;
    const std::vector<std::pair<std::string, std::string>> letture = {
        {da + "  X\n" + db + "  Y\n", giuste},
        {da + "  X\r\n" + db + "  Y\r\n", giuste},
        {da + "  X\n" + db + "  Y", giuste},
        {da + " *X\n" + dB + "  Y\n", giuste},
        {"\\" + da + "  X\\\\\\nZ\\r\n" + db + "  Y\n", giuste},
        {da + "  X\\q\n" + db + "  Y\n", giuste},
        {"", "no e' vuoto"},
        {da + "  X\n", "no ha 1 riga invece di 2"},
        {da + "  X\n" + db + "  Y\n\n", "no ha 3 righe invece di 2"},
        {da.substr(1) + "  X\n" + db + "  Y\n", "no la riga 1 non comincia con 64 cifre esadecimali"},
        {da + "  X\n" + db.substr(1) + "g  Y\n", "no la riga 2 non comincia con 64 cifre esadecimali"},
        {da + " X\n" + db + "  Y\n", "no la riga 1 dopo l'impronta non ha due spazi"},
        {da + "\t X\n" + db + "  Y\n", "no la riga 1 dopo l'impronta non ha due spazi"},
        {da + "  X\n" + db + "  \n", "no la riga 2 non ha il nome del file"},
        {"\\" + da + "  X\\q\n" + db + "  Y\n", "no la riga 1 ha nel nome una \\ che sha256sum non scrive"},
        {da + "  X\n\\" + db + "  Y\\\n", "no la riga 2 ha nel nome una \\ che sha256sum non scrive"},
        {da + "  " + std::string(8200, 'x') + "\n" + db + "  Y\n", "no e' troppo grande"},
    };
    j << R"({"nome": "LEGGI_IMPRONTE", "leggi_impronte": [)";
    for (std::size_t k = 0; k < letture.size(); ++k)
        j << (k > 0 ? ", " : "") << '"' << esadecimale_di(letture[k].first) << '"';
    j << "]},\n";
    const std::string telefono = "1-65-2a-7";
    j << R"({"nome": "TELEFONO", "telefono": true, "ingresso": ")" << in << R"(", "avvia": true, "testo": ")"
      << telefono << R"(", "tocca": ["tasto-esc", "tasto-invio"]})" << "\n]\n";
    aiuti::scrivi((radice / "casi.json").string(), j.str());

    const std::string comando = "timeout -k 10 280 /usr/bin/python3 " + pilota_usi.string() + " " + sito.string()
        + " editore/patch " + (radice / "casi.json").string() + " " + risultati.string() + " >"
        + (radice / "pilota.log").string() + " 2>&1";
    const int stato = std::system(comando.c_str());
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0)
        << "the driver: status " << stato << "\n" << aiuti::leggi((radice / "pilota.log").string());

    // A run against the same run on Linux, in a folder of its own.
    auto come_linux = [&](const std::string &nome, const std::vector<std::string> &argomenti, const std::vector<int> &tasti) {
        SCOPED_TRACE(nome);
        const fs::path r = risultati / nome;
        const std::string console = se_c_e(r / "console");
        ASSERT_TRUE(fs::exists(r / "stato")) << "the run gave nothing\n" << console;
        const fs::path l = radice / "linux" / nome;
        fs::create_directories(l);
        std::vector<std::string> percorsi;
        for (const std::string &a : argomenti) {
            if (fs::is_directory(f / a))
                fs::create_directories(l / a);
            else if (fs::exists(f / a))
                fs::copy_file(f / a, l / a);
            percorsi.push_back((l / a).string());
        }
        const aiuti::Esito linux = aiuti::esegui(percorsi, tasti);
        EXPECT_EQ(aiuti::leggi((r / "stato").string()), std::to_string(linux.stato)) << console;
        EXPECT_EQ(differenze(righe_del_file((r / "pagina").string()), pagina_linux(), {}), "") << console;
        const fs::path scaricato = r / "scaricati" / "IN.DAT";
        EXPECT_EQ(fs::exists(scaricato), fs::exists(l / "OUT.DAT"));
        if (fs::exists(scaricato) && fs::exists(l / "OUT.DAT")) {
            EXPECT_TRUE(aiuti::leggi(scaricato.string()) == aiuti::leggi((l / "OUT.DAT").string()))
                << "the downloaded output differs from the Linux one";
        }
    };
    // The check against elenca on the same files, as the page shows it:
    // elenca's own words, after a warning line of the page's when due.
    auto come_elenca = [&](const std::string &nome, const aiuti::Esito &e) {
        SCOPED_TRACE(nome);
        const fs::path r = risultati / nome;
        ASSERT_TRUE(fs::exists(r / "controllo")) << "no check shown\n" << se_c_e(r / "console");
        const std::string testo = aiuti::leggi((r / "controllo").string());
        EXPECT_TRUE(testo.ends_with(e.uscita + e.errori)) << "page:\n" << testo << "\nelenca:\n" << e.uscita << e.errori;
        EXPECT_NE(testo.find("Coppie lette: "), std::string::npos) << testo;
        EXPECT_EQ(aiuti::leggi((r / "controllo_stato").string()), std::to_string(e.stato));
        const bool tutte_inutili = e.uscita.find("(il file e' gia' corretto, o non e' quello giusto)") != std::string::npos;
        EXPECT_EQ(testo.starts_with("ATTENZIONE: nessuna coppia cambia il file"), tutte_inutili) << testo;
    };

    come_linux("FUORI_LINEA", {"IN.DAT", "OUT.DAT", "CODICE.TXT"}, {});
    come_linux("DALLA_PAGINA", {"IN.DAT", "OUT.DAT", "PUBBLICO.TXT"}, {});
    come_linux("FUORI_LINEA_PAGINA", {"IN.DAT", "OUT.DAT", "PUBBLICO.TXT"}, {});
    come_linux("COME_HTML", {"IN.DAT", "OUT.DAT", "PUBBLICO.TXT"}, {});
    // Kept: the page's own files, each under its own name, and the code
    // under its own; nothing the tab opened besides.
    std::string della_pagina;
    for (const std::string &nome : file_della_pagina())
        della_pagina += "quorvex-pagina " + nome + "\n";
    EXPECT_EQ(se_c_e(risultati / "FUORI_LINEA" / "tenuti"), della_pagina);
    EXPECT_EQ(se_c_e(risultati / "FUORI_LINEA_PAGINA" / "tenuti"),
              "quorvex-codici codici/PUBBLICO.TXT\n" + della_pagina);
    // The code's digest file is kept beside it, and offline the page still
    // tells the original and the corrected file by it.
    come_linux("FUORI_LINEA_IMPRONTE", {"IN.DAT", "OUT.DAT", "CONIMPRONTE.TXT"}, {});
    EXPECT_EQ(se_c_e(risultati / "FUORI_LINEA_IMPRONTE" / "tenuti"),
              "quorvex-codici codici/CONIMPRONTE.TXT\nquorvex-codici codici/CONIMPRONTE.TXT.sha256\n" + della_pagina);
    {
        const std::vector<std::string> righe = righe_del_file((risultati / "FUORI_LINEA_IMPRONTE" / "impronte").string());
        EXPECT_EQ(std::vector<std::string>(righe.begin(), righe.begin() + std::min<std::size_t>(4, righe.size())),
                  (std::vector<std::string>{"pagina", "-", "originale", "giusta"}))
            << se_c_e(risultati / "FUORI_LINEA_IMPRONTE" / "impronte");
    }
    // A digest file the server no longer has is used neither online nor
    // offline, and is no longer kept: the run is one with the code alone.
    come_linux("FUORI_LINEA_IMPRONTE_TOLTE", {"IN.DAT", "OUT.DAT", "TOLTE.TXT"}, {});
    EXPECT_EQ(se_c_e(risultati / "FUORI_LINEA_IMPRONTE_TOLTE" / "impronte_in_linea"), "-");
    EXPECT_EQ(se_c_e(risultati / "FUORI_LINEA_IMPRONTE_TOLTE" / "impronte"), "(nothing)")
        << "offline, the page used the digests the server removed";
    EXPECT_EQ(se_c_e(risultati / "FUORI_LINEA_IMPRONTE_TOLTE" / "tenuti"), "quorvex-codici codici/TOLTE.TXT\n" + della_pagina);
    // A folder, natively and in the page: the code cannot be read, and
    // nothing of it is kept.
    fs::create_directories(f / "codici");
    for (const char *nome : {"CARTELLA", "CARTELLA_SERVIZIO"}) {
        come_linux(nome, {"IN.DAT", "OUT.DAT", "codici"}, {});
        EXPECT_EQ(testo_riga(righe_del_file((risultati / nome / "pagina").string()), 9),
                  "   Non riesco a leggere il file del codice.");
        EXPECT_EQ(se_c_e(risultati / nome / "tenuti").find("codici"), std::string::npos) << se_c_e(risultati / nome / "tenuti");
    }
    come_elenca("DALLA_PAGINA", codice_nativo(f, "elenca PUBBLICO.TXT IN.DAT"));
    // A code that cannot be fetched: the program's own failure to read it;
    // so too, offline, for one the server had once and has no more, which
    // is then no longer kept.
    for (const char *nome : {"MANCANTE", "FUORI_LINEA_CODICE_TOLTO"}) {
        come_linux(nome, {"IN.DAT", "OUT.DAT", "NESSUNO.TXT"}, {});
        EXPECT_EQ(testo_riga(righe_del_file((risultati / nome / "pagina").string()), 9),
                  "   Non riesco a leggere il file del codice.");
    }
    EXPECT_EQ(se_c_e(risultati / "FUORI_LINEA_CODICE_TOLTO" / "tenuti").find("TOLTO"), std::string::npos)
        << se_c_e(risultati / "FUORI_LINEA_CODICE_TOLTO" / "tenuti");
    for (std::size_t k = 0; k < rifiutati.size(); ++k) {
        SCOPED_TRACE(rifiutati[k]);
        const fs::path r = risultati / ("RIFIUTO" + std::to_string(k));
        EXPECT_TRUE(se_c_e(r / "avviso").starts_with("Codice rifiutato: ")) << se_c_e(r / "avviso");
        const std::string richieste = se_c_e(r / "richieste");
        // Only the page's own address names it: nothing was fetched for it.
        const std::string dopo = richieste.substr(std::min(richieste.size(), richieste.find('\n')));
        EXPECT_EQ(dopo.find("FUORI"), std::string::npos) << richieste;
        EXPECT_EQ(dopo.find("PUBBLICO"), std::string::npos) << richieste;
    }
    come_elenca("VERIFICA_CODICE.TXT", codice_nativo(f, "elenca CODICE.TXT IN.DAT"));
    come_elenca("VERIFICA_GIUSTO.TXT", codice_nativo(f, "elenca GIUSTO.TXT IN.DAT"));
    const aiuti::Esito giusto = codice_nativo(f, "elenca GIUSTO.TXT IN.DAT");
    EXPECT_NE(giusto.uscita.find("gia' corretto"), std::string::npos) << "the case does not test the warning";
    come_linux("DIGITATO", {"IN.DAT", "OUT.DAT"}, aiuti::digita(digitato));
    come_elenca("DIGITATO", codice_nativo(f, "elenca - IN.DAT", digitato + "\n"));

    for (const Coppia &c : coppie) {
        SCOPED_TRACE(c.nome);
        const fs::path r = risultati / ("CREA_" + c.nome);
        const aiuti::Esito e = codice_nativo(f, "crea originale/" + c.nome + ".BIN corretto/" + c.nome + ".BIN");
        EXPECT_EQ(se_c_e(r / "crea_stato"), std::to_string(e.stato)) << se_c_e(r / "console");
        EXPECT_EQ(se_c_e(r / "crea"), e.errori);
        const fs::path scaricato = r / "scaricati" / "CODICE.TXT";
        EXPECT_EQ(fs::exists(scaricato), e.stato == 0);
        if (fs::exists(scaricato)) {
            EXPECT_TRUE(aiuti::leggi(scaricato.string()) == e.uscita) << "the code made in the page differs";
        }
    }
    EXPECT_NE(codice_nativo(f, "crea originale/POCHE.BIN corretto/POCHE.BIN").errori.find("Da digitare"), std::string::npos);
    EXPECT_NE(codice_nativo(f, "crea originale/DIMENSIONI.BIN corretto/DIMENSIONI.BIN").errori.find("dimensione"), std::string::npos);
    EXPECT_NE(codice_nativo(f, "crea originale/OLTRE.BIN corretto/OLTRE.BIN").errori.find("fino a 2147483647"), std::string::npos);

    come_elenca("NIENTE_MEMORIA", giusto);
    EXPECT_EQ(se_c_e(risultati / "NIENTE_MEMORIA" / "crea_stato"), "1");
    EXPECT_EQ(se_c_e(risultati / "NIENTE_MEMORIA" / "crea"),
              "quorvex-codice: Non riesco a creare il file del codice CODICE.TXT: il browser non concede spazio a questa pagina.\n");
    EXPECT_FALSE(fs::exists(risultati / "NIENTE_MEMORIA" / "scaricati" / "CODICE.TXT"));

    {
        const std::vector<std::string> lette = righe_del_file((risultati / "LEGGI_IMPRONTE" / "impronte_lette").string());
        ASSERT_EQ(lette.size(), letture.size()) << se_c_e(risultati / "LEGGI_IMPRONTE" / "impronte_lette");
        for (std::size_t k = 0; k < letture.size(); ++k)
            EXPECT_EQ(lette[k], letture[k].second) << "digest file " << k << ": " << letture[k].first.substr(0, 200);
    }

    // The phone: the screen fits 360 pixels, the touch buttons show, the
    // keyboard's text reaches the prompt, and Esc and Invio are 27 and 13.
    std::vector<int> tasti(telefono.begin(), telefono.end());
    tasti.push_back(27);
    tasti.push_back(13);
    come_linux("TELEFONO", {"IN.DAT", "OUT.DAT"}, tasti);
    std::istringstream misure(se_c_e(risultati / "TELEFONO" / "misure"));
    int larghezza = 0, finestra = 0, destra = 0;
    std::string bottoni;
    misure >> larghezza >> finestra >> destra >> bottoni;
    EXPECT_EQ(finestra, 360);
    EXPECT_LE(larghezza, 360) << "the page scrolls sideways";
    EXPECT_LE(destra, 360) << "the screen does not fit";
    EXPECT_GT(destra, 300) << "the screen is not scaled to the width";
    EXPECT_EQ(bottoni, "true");
    if (fs::exists(risultati / "TELEFONO" / "telefono.png"))
        fs::copy_file(risultati / "TELEFONO" / "telefono.png", fs::path(QUORVEX_BIN).parent_path() / "web-telefono.png",
                      fs::copy_options::overwrite_existing);
}

// The page's folder as one deploy of it: the built files, with index.html
// and pagina.js each saying `versione`, the service worker's list made
// again by the build's own script, and every file last changed `giorni`
// days ago, which an HTTP cache takes for fresh for hours.  A `guasto`
// deploy is caught half-way: pagina.js changed after the list was made.
void deposita(const fs::path &cartella, const std::string &versione, int giorni, bool guasto)
{
    fs::create_directories(cartella);
    std::string nomi;
    for (const std::string &nome : file_della_pagina()) {
        fs::copy_file(cartella_web / nome, cartella / nome);
        nomi += (nomi.empty() ? "" : ",") + nome;
    }
    std::string indice = aiuti::leggi((cartella / "index.html").string());
    indice.replace(indice.find("<head>") + 6, 0, "\n<meta name=\"quorvex-prova\" content=\"" + versione + "\">");
    aiuti::scrivi((cartella / "index.html").string(), indice);
    const std::string marca = "\ndocument.documentElement.dataset.prova = '" + versione + "';\n";
    aiuti::scrivi((cartella / "pagina.js").string(), aiuti::leggi((cartella / "pagina.js").string()) + marca);
    const std::string comando = std::string("'") + QUORVEX_CMAKE + "' -DCARTELLA='" + cartella.string() + "' -DFILE=" + nomi
        + " -DSORGENTE='" + QUORVEX_SORGENTI + "/src/pc/web/servizio.js' -DUSCITA='" + (cartella / "servizio.js").string()
        + "' -P '" + QUORVEX_SORGENTI + "/cmake/web/elenco.cmake'";
    ASSERT_EQ(std::system(comando.c_str()), 0) << comando;
    if (guasto)
        aiuti::scrivi((cartella / "pagina.js").string(), aiuti::leggi((cartella / "pagina.js").string()) + "// ancora\n");
    const auto quando = fs::file_time_type::clock::now() - std::chrono::hours(24 * giorni);
    for (const fs::directory_entry &e : fs::directory_iterator(cartella))
        fs::last_write_time(e.path(), quando);
}

// New deploys on an ordinary static server (Last-Modified, no
// Cache-Control), at one address: a visit online gets every file of the
// new one, and so does a visit offline after it; a deploy caught
// half-way is not kept, and offline the page stays the last one whole.
TEST(Web, EachDeployOnlineAndOfflineWhole)
{
    if (const std::string manca = manca_qualcosa(); !manca.empty()) {
        if (std::getenv("QUORVEX_WEB_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    aiuti::Cartella tmp;
    const fs::path radice = tmp / "", risultati = radice / "risultati";
    deposita(radice / "A" / "editore" / "patch", "A", 3, false);
    deposita(radice / "B" / "editore" / "patch", "B", 2, false);
    deposita(radice / "C" / "editore" / "patch", "C", 1, true);
    aiuti::scrivi((radice / "casi.json").string(),
                  R"([{"nome": "VERSIONI", "versioni": [")" + (radice / "A").string() + R"(", ")"
                      + (radice / "B").string() + R"(", ")" + (radice / "C").string() + R"("]}])" + "\n");
    const std::string comando = "timeout -k 10 200 /usr/bin/python3 " + pilota_usi.string() + " " + (radice / "A").string()
        + " editore/patch " + (radice / "casi.json").string() + " " + risultati.string() + " >"
        + (radice / "pilota.log").string() + " 2>&1";
    const int stato = std::system(comando.c_str());
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0)
        << "the driver: status " << stato << "\n" << aiuti::leggi((radice / "pilota.log").string());
    const fs::path r = risultati / "VERSIONI";
    EXPECT_EQ(se_c_e(r / "versioni"),
              "in_linea A A\nfuori_linea A A\n"
              "in_linea B B\nfuori_linea B B\n"
              "in_linea C C\nfuori_linea B B\n") << se_c_e(r / "console");
    std::string della_pagina;
    for (const std::string &nome : file_della_pagina())
        della_pagina += "quorvex-pagina " + nome + "\n";
    EXPECT_EQ(se_c_e(r / "tenuti"), della_pagina);
}

// axe-core from npm, installed at the first need into the build folder;
// empty when it cannot be had.
std::string axe()
{
    const fs::path dove = fs::path(QUORVEX_BIN).parent_path() / "npm-axe";
    const fs::path axe = dove / "node_modules" / "axe-core" / "axe.min.js";
    if (!fs::exists(axe)) {
        fs::create_directories(dove);
        const std::string comando = "cd '" + dove.string() + "' && timeout 120 npm install --no-save --no-audit --no-fund "
            "--prefix '" + dove.string() + "' axe-core@4.11.4 >npm.log 2>&1 </dev/null";
        if (std::system(comando.c_str()) != 0)
            return {};
    }
    return fs::exists(axe) ? axe.string() : std::string();
}

// A run of the page against the same run on Linux: status, page, and the
// download named `scaricato` against the output.
void contro_linux(const fs::path &r, const fs::path &f, const fs::path &l, const std::vector<std::string> &argomenti,
                  const std::vector<int> &tasti, const std::string &scaricato)
{
    const std::string console = se_c_e(r / "console");
    ASSERT_TRUE(fs::exists(r / "stato")) << "the run gave nothing\n" << console;
    fs::create_directories(l);
    std::vector<std::string> percorsi;
    for (const std::string &a : argomenti) {
        if (fs::exists(f / a))
            fs::copy_file(f / a, l / a);
        percorsi.push_back((l / a).string());
    }
    const aiuti::Esito linux = aiuti::esegui(percorsi, tasti);
    EXPECT_EQ(aiuti::leggi((r / "stato").string()), std::to_string(linux.stato)) << console;
    EXPECT_EQ(differenze(righe_del_file((r / "pagina").string()), pagina_linux(), {}), "") << console;
    const fs::path uscita = l / argomenti.at(1);
    EXPECT_EQ(fs::exists(r / "scaricati" / scaricato), fs::exists(uscita));
    if (fs::exists(r / "scaricati" / scaricato) && fs::exists(uscita)) {
        EXPECT_TRUE(aiuti::leggi((r / "scaricati" / scaricato).string()) == aiuti::leggi(uscita.string()))
            << "the downloaded output differs from the Linux one";
    }
}

// As people meet the page: on laptop screens the choosers, Avvia and most
// of the screen in the first view, a heading and a sentence, a screen that
// says what to do before a run; no violation axe-core finds, before a run
// and after it; the outcomes said by live regions; a run with the keyboard
// alone, whose Tab never lands on the phone's hidden field.
TEST(Web, LaptopScreensAccessibilityAndTheKeyboardAlone)
{
    std::string manca = manca_qualcosa();
    const std::string sorgente_axe = manca.empty() ? axe() : "";
    if (manca.empty() && sorgente_axe.empty())
        manca = "axe-core could not be installed from npm (see " + (fs::path(QUORVEX_BIN).parent_path() / "npm-axe" / "npm.log").string() + ")";
    if (!manca.empty()) {
        if (std::getenv("QUORVEX_WEB_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    std::mt19937 rng(23);
    const Sito servito;
    const fs::path &radice = servito.radice, &sito = servito.sito, &f = servito.f,
                   &risultati = servito.risultati;
    const std::string ingresso = aiuti::casuali(80000, rng);
    aiuti::scrivi((f / "IN.DAT").string(), ingresso);
    aiuti::scrivi((f / "CODICE.TXT").string(), "\n1-65-2a-0-zz-" + std::to_string(static_cast<unsigned char>(ingresso[3905])) + "-");
    const std::string in = (f / "IN.DAT").string();
    const std::string codice = "1-65-2a-7-zz-66";

    std::ostringstream j;
    j << R"([{"nome": "ASPETTO", "finestre": [[1366, 768], [1280, 720], [1440, 900]], "axe": ")" << sorgente_axe
      << R"(", "ingresso": ")" << in << R"(", "avvia": true, "tasti": ")" << codice << R"(\n"},)" << "\n";
    for (const char *nome : {"TASTIERA", "TASTIERA_MEMORIA"})
        j << R"({"nome": ")" << nome << R"(", "tastiera": true, "ingresso": ")" << in
          << R"(", "uscita": "USCITA.DAT", "senza_servizio": )" << (std::string(nome) == "TASTIERA" ? "false" : "true")
          << R"(, "tasti": ")" << codice << R"(\n"},)" << "\n";
    j << R"({"nome": "VERIFICA", "ingresso": ")" << in << R"(", "codice": ")" << (f / "CODICE.TXT").string()
      << R"(", "verifica": true},)" << "\n";
    j << R"({"nome": "MANCANTE", "indirizzo": "?codice=NESSUNO.TXT", "ingresso": ")" << in << R"(", "avvia": true},)" << "\n";
    j << R"({"nome": "NIENTE", "avvia": true}])" << "\n";
    aiuti::scrivi((radice / "casi.json").string(), j.str());
    const std::string comando = "timeout -k 10 250 /usr/bin/python3 " + pilota_usi.string() + " " + sito.string()
        + " editore/patch " + (radice / "casi.json").string() + " " + risultati.string() + " >"
        + (radice / "pilota.log").string() + " 2>&1";
    const int stato = std::system(comando.c_str());
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0)
        << "the driver: status " << stato << "\n" << aiuti::leggi((radice / "pilota.log").string());

    const fs::path aspetto = risultati / "ASPETTO";
    EXPECT_EQ(se_c_e(aspetto / "intestazione").substr(0, 34), "Quorvex - Copia e Correzione file\n");
    EXPECT_GT(se_c_e(aspetto / "intestazione").size(), 60u) << "no sentence under the heading";
    // Each size: the inner size, the scroll width, the rectangles of h1, the
    // sentence, #ingresso, #codice, #avvia and #schermo, the rows with text.
    std::istringstream finestre(se_c_e(aspetto / "finestre"));
    int viste = 0;
    for (std::string riga; std::getline(finestre, riga); ++viste) {
        SCOPED_TRACE(riga);
        std::istringstream campi(riga);
        std::string dimensione;
        int larga_pagina = 0;
        campi >> dimensione >> larga_pagina;
        const int larga = std::stoi(dimensione), alta = std::stoi(dimensione.substr(dimensione.find('x') + 1));
        EXPECT_LE(larga_pagina, larga) << "the page scrolls sideways";
        std::map<std::string, std::vector<int>> r;
        for (const char *nome : {"h1", "frase", "ingresso", "codice", "avvia", "schermo"}) {
            std::string testo;
            campi >> testo;
            std::replace(testo.begin(), testo.end(), ',', ' ');
            std::istringstream numeri(testo);
            r[nome].resize(4);
            numeri >> r[nome][0] >> r[nome][1] >> r[nome][2] >> r[nome][3];
        }
        int righe_scritte = 0;
        campi >> righe_scritte;
        for (const char *nome : {"h1", "frase", "ingresso", "codice", "avvia"}) {
            const std::vector<int> &q = r[nome];
            EXPECT_TRUE(q[0] >= 0 && q[1] >= 0 && q[2] <= larga && q[3] <= alta && q[2] > q[0])
                << nome << " is not in the first view";
        }
        const std::vector<int> &s = r["schermo"];
        const long long vista = static_cast<long long>(std::max(0, std::min(s[2], larga) - std::max(s[0], 0)))
            * std::max(0, std::min(s[3], alta) - std::max(s[1], 0));
        EXPECT_GE(2 * vista, static_cast<long long>(s[2] - s[0]) * (s[3] - s[1])) << "less than half the screen in view";
        EXPECT_GE(righe_scritte, 3) << "the screen says nothing before a run";
    }
    EXPECT_EQ(viste, 3);
    EXPECT_EQ(se_c_e(aspetto / "axe_prima"), "") << "axe-core, before the run";
    EXPECT_EQ(se_c_e(aspetto / "axe_dopo"), "") << "axe-core, after the run";
    if (fs::exists(aspetto / "finestra-1366x768.png"))
        fs::copy_file(aspetto / "finestra-1366x768.png", fs::path(QUORVEX_BIN).parent_path() / "web-portatile.png",
                      fs::copy_options::overwrite_existing);
    {
        SCOPED_TRACE("ASPETTO");
        contro_linux(aspetto, f, radice / "linux" / "ASPETTO", {"IN.DAT", "OUT.DAT"}, aiuti::digita(codice), "IN.DAT");
    }
    EXPECT_EQ(se_c_e(aspetto / "annuncio"), "File copiato e corretto!");

    // With the keyboard alone: Tab from the top goes through the screen to
    // the controls, never to the hidden field; after the run the focus is
    // on the screen.  The output streamed into the downloads needs no key
    // more, and the page says where it went; stored (no service worker),
    // Tab goes on to the download, and Enter takes it.  The code's digest
    // file has its chooser after the code's.
    for (const char *nome : {"TASTIERA", "TASTIERA_MEMORIA"}) {
        SCOPED_TRACE(nome);
        const fs::path tastiera = risultati / nome;
        const bool memoria = std::string(nome) == "TASTIERA_MEMORIA";
        contro_linux(tastiera, f, radice / "linux" / nome, {"IN.DAT", "USCITA.DAT"}, aiuti::digita(codice), "USCITA.DAT");
        EXPECT_EQ(se_c_e(tastiera / "fuoco"), memoria
                  ? "schermo\ningresso\ncodice\nfile-impronte\nuscita\navvia\n--\nschermo\ningresso\ncodice\nfile-impronte\nuscita\navvia\nscarica\n"
                  : "schermo\ningresso\ncodice\nfile-impronte\nuscita\navvia\n--\nschermo\n");
        if (!memoria) {
            EXPECT_EQ(se_c_e(tastiera / "via"), "download");
            EXPECT_EQ(se_c_e(tastiera / "salvato"), "Il secondo file va nei download del browser: USCITA.DAT");
        }
        EXPECT_EQ(se_c_e(tastiera / "annuncio"), "File copiato e corretto!");
    }

    // What the live regions say of a check and of failed runs.
    const aiuti::Esito elenca = codice_nativo(f, "elenca CODICE.TXT IN.DAT");
    const std::string riassunto = elenca.uscita.substr(elenca.uscita.rfind('\n', elenca.uscita.size() - 2) + 1);
    EXPECT_EQ(se_c_e(risultati / "VERIFICA" / "annuncio_verifica") + "\n", "Verifica: " + riassunto);
    EXPECT_EQ(se_c_e(risultati / "MANCANTE" / "annuncio"), "Non riesco a leggere il file del codice.");
    EXPECT_EQ(se_c_e(risultati / "NIENTE" / "annuncio"), "Non mi hai detto tutto...");
}

// The first n lines of a text, and its last n (it ends with a line feed).
std::string prime_righe(const std::string &t, int n)
{
    std::size_t p = 0;
    for (int k = 0; k < n; ++k) {
        p = t.find('\n', p);
        if (p == std::string::npos)
            return t;
        ++p;
    }
    return t.substr(0, p);
}

std::string ultime_righe(const std::string &t, int n)
{
    std::size_t p = t.size() - 1;
    for (int k = 0; k < n; ++k) {
        if (p == 0 || p == std::string::npos)
            return t;
        p = t.rfind('\n', p - 1);
    }
    return p == std::string::npos ? t : t.substr(p + 1);
}

// The check of a code of 1,200,000 pairs made by quorvex-codice crea: the
// panel shows the head of elenca's listing and its tail with the summary,
// within bounds, and the page keeps answering while it runs.  Then pairs
// far apart, each read alone (the last byte, one past the end, one back),
// as elenca says them; and an input changed since it was chosen, which
// can no longer be read.
TEST(Web, CheckOfAMillionPairsAndOfPairsFarApart)
{
    if (const std::string manca = manca_qualcosa(); !manca.empty()) {
        if (std::getenv("QUORVEX_WEB_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    std::mt19937 rng(29);
    const Sito servito;
    const fs::path &radice = servito.radice, &sito = servito.sito, &f = servito.f,
                   &risultati = servito.risultati;
    constexpr int coppie = 1200000;
    const std::string originale = aiuti::casuali(4 * coppie, rng);
    std::string corretto = originale;
    for (std::size_t k = 0; k < corretto.size(); k += 4)
        corretto[k] = static_cast<char>(corretto[k] ^ 0x5a);
    aiuti::scrivi((f / "IN.DAT").string(), originale);
    aiuti::scrivi((f / "CORRETTO.DAT").string(), corretto);
    ASSERT_EQ(codice_nativo(f, "crea IN.DAT CORRETTO.DAT CODICE.TXT").stato, 0);
    // The page is given the code alone, without the digest file beside it.
    fs::remove(f / "CODICE.TXT.sha256");
    const aiuti::Esito e = codice_nativo(f, "elenca CODICE.TXT IN.DAT");
    ASSERT_NE(e.uscita.find("Coppie lette: " + std::to_string(coppie) + ";"), std::string::npos) << e.errori;

    const long long grande = 9LL << 20;
    aiuti::scrivi((f / "RADO.DAT").string(), aiuti::casuali(static_cast<std::size_t>(grande), rng));
    aiuti::scrivi((f / "CAMBIATO.DAT").string(), aiuti::casuali(300000, rng));
    std::string rado = "\n";
    for (long long p : {1LL, 1LL << 20, 3LL << 20, (3LL << 20) + 2, 7LL << 20, grande, grande + 5, 5LL << 20})
        rado += aiuti::base62(p) + "-" + std::to_string(p % 256) + "-";
    aiuti::scrivi((f / "RADO.TXT").string(), rado);
    aiuti::scrivi((f / "POCO.TXT").string(), "\n1-65-" + aiuti::base62(250000) + "-7-");
    auto verifica = [&](const std::string &nome, const std::string &ingresso, const std::string &codice, const std::string &altro) {
        return R"({"nome": ")" + nome + R"(", "ingresso": ")" + (f / ingresso).string() + R"(", "codice": ")"
            + (f / codice).string() + R"(", "verifica": true)" + altro + "}";
    };
    aiuti::scrivi((radice / "casi.json").string(),
                  "[" + verifica("GRANDE", "IN.DAT", "CODICE.TXT", R"(, "stallo": true)") + ",\n"
                      + R"({"nome": "RIMANDATA", "ingresso": ")" + (f / "IN.DAT").string() + R"(", "codice": ")"
                      + (f / "CODICE.TXT").string() + R"(", "avvia": true, "durante": true, "dopo_verifica": true},)" + "\n"
                      + verifica("RADO", "RADO.DAT", "RADO.TXT", "") + ",\n"
                      + verifica("CAMBIATO", "CAMBIATO.DAT", "POCO.TXT", R"(, "cambia": ")" + (f / "CAMBIATO.DAT").string() + R"(")")
                      + "]\n");
    const std::string comando = "timeout -k 10 250 /usr/bin/python3 " + pilota_usi.string() + " " + sito.string()
        + " editore/patch " + (radice / "casi.json").string() + " " + risultati.string() + " >"
        + (radice / "pilota.log").string() + " 2>&1";
    const int stato = std::system(comando.c_str());
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0)
        << "the driver: status " << stato << "\n" << aiuti::leggi((radice / "pilota.log").string());

    const fs::path r = risultati / "GRANDE";
    const std::string testo = se_c_e(r / "controllo");
    EXPECT_EQ(se_c_e(r / "controllo_stato"), std::to_string(e.stato)) << testo.substr(testo.size() - std::min<std::size_t>(testo.size(), 2000));
    EXPECT_LT(testo.size(), 1u << 20) << "the panel holds the listing whole";
    // Its first hundred lines and its last twenty are elenca's own.
    EXPECT_EQ(prime_righe(testo, 100), prime_righe(e.uscita, 100));
    EXPECT_EQ(ultime_righe(testo, 20), ultime_righe(e.uscita, 20));
    EXPECT_EQ(se_c_e(r / "annuncio_verifica") + "\n", "Verifica: " + ultime_righe(e.uscita, 1));
    ASSERT_TRUE(fs::exists(r / "stallo"));
    EXPECT_LT(std::stoi(aiuti::leggi((r / "stallo").string())), 2000) << "the page stopped answering during the check";

    // Avvia pressed while the check still reads: the check waits for the
    // run, which reads the same input, and is made once it is over.
    const fs::path rimandata = risultati / "RIMANDATA";
    EXPECT_EQ(se_c_e(rimandata / "controllo_durante"), "Verifica rimandata alla fine della copia, che legge lo stesso file.");
    EXPECT_EQ(se_c_e(rimandata / "stato"), "0");
    EXPECT_EQ(se_c_e(rimandata / "controllo_stato"), std::to_string(e.stato));
    EXPECT_EQ(ultime_righe(se_c_e(rimandata / "controllo"), 20), ultime_righe(e.uscita, 20));

    const aiuti::Esito rada = codice_nativo(f, "elenca RADO.TXT RADO.DAT");
    EXPECT_EQ(se_c_e(risultati / "RADO" / "controllo_stato"), std::to_string(rada.stato));
    EXPECT_TRUE(se_c_e(risultati / "RADO" / "controllo").ends_with(rada.uscita + rada.errori))
        << se_c_e(risultati / "RADO" / "controllo") << "\nelenca:\n" << rada.uscita << rada.errori;
    // No listing of a file that is not the one chosen: a failure, and the
    // file named.
    const std::string cambiato = se_c_e(risultati / "CAMBIATO" / "controllo");
    EXPECT_EQ(se_c_e(risultati / "CAMBIATO" / "controllo_stato"), "1") << cambiato;
    EXPECT_EQ(cambiato.find("Coppie lette"), std::string::npos) << cambiato;
    EXPECT_NE(cambiato.find("quorvex-codice: "), std::string::npos) << cambiato;
    EXPECT_NE(cambiato.find("/ingresso/CAMBIATO.DAT"), std::string::npos) << cambiato;
}

}  // namespace
