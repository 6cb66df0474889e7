// The key decoder: terminal bytes, as they come in reads with waits
// between them, to PC key codes.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tasti.h"

namespace {

using pc::tasti::Decodificatore;

// One read from the terminal.  `scade`: after it the wait ran out with
// nothing more (the layer then calls scaduto()); otherwise the next read
// came within the wait.
struct Lettura {
    std::string byte;
    bool scade = true;
};

struct Caso {
    const char *nome;
    std::vector<Lettura> letture;
    std::vector<int> codici;
};

// Named in test listings by its name, not by its bytes.
void PrintTo(const Caso &c, std::ostream *os) { *os << c.nome; }

std::vector<int> decodifica(const std::vector<Lettura> &letture)
{
    Decodificatore d;
    std::vector<int> codici;
    for (const Lettura &l : letture) {
        for (const char c : l.byte)
            d.metti(static_cast<std::uint8_t>(c));
        if (l.scade)
            d.scaduto();
        while (d.pronto())
            codici.push_back(d.prendi());
    }
    return codici;
}

constexpr int X = 0;  // the code before a scan code, for legibility

const std::vector<Caso> &casi()
{
    static const std::vector<Caso> c = {
        // Escape: alone, twice, and before a sequence in the same read.
        {"esc_solo", {{"\x1b"}}, {27}},
        {"esc_esc", {{"\x1b\x1b"}}, {27, 27}},
        {"esc_poi_su_come_tmux", {{"\x1b\x1b[A"}}, {27, X, 72}},
        {"esc_poi_f1_ss3", {{"\x1b\x1bOP"}}, {27, X, 59}},
        {"esc_scaduto_poi_parentesi", {{"\x1b"}, {"[A"}}, {27, '[', 'A'}},
        {"esc_diviso_entro_attesa", {{"\x1b", false}, {"[A"}}, {X, 72}},
        {"csi_diviso_entro_attesa", {{"\x1b[1;", false}, {"5A"}}, {X, 72}},
        {"csi_scaduto_a_meta", {{"\x1b[1;"}, {"5A"}}, {'5', 'A'}},

        // Arrows, Home and End, CSI and SS3.
        {"su", {{"\x1b[A"}}, {X, 72}},
        {"giu", {{"\x1b[B"}}, {X, 80}},
        {"destra", {{"\x1b[C"}}, {X, 77}},
        {"sinistra", {{"\x1b[D"}}, {X, 75}},
        {"inizio_csi", {{"\x1b[H"}}, {X, 71}},
        {"fine_csi", {{"\x1b[F"}}, {X, 79}},
        {"su_ss3", {{"\x1bOA"}}, {X, 72}},
        {"giu_ss3", {{"\x1bOB"}}, {X, 80}},
        {"destra_ss3", {{"\x1bOC"}}, {X, 77}},
        {"sinistra_ss3", {{"\x1bOD"}}, {X, 75}},
        {"inizio_ss3", {{"\x1bOH"}}, {X, 71}},
        {"fine_ss3", {{"\x1bOF"}}, {X, 79}},

        // The editing keys, xterm and rxvt numbers.
        {"tilde_1", {{"\x1b[1~"}}, {X, 71}},
        {"inserisci", {{"\x1b[2~"}}, {X, 82}},
        {"cancella", {{"\x1b[3~"}}, {X, 83}},
        {"tilde_4", {{"\x1b[4~"}}, {X, 79}},
        {"pagina_su", {{"\x1b[5~"}}, {X, 73}},
        {"pagina_giu", {{"\x1b[6~"}}, {X, 81}},
        {"tilde_7", {{"\x1b[7~"}}, {X, 71}},
        {"tilde_8", {{"\x1b[8~"}}, {X, 79}},

        // Function keys.
        {"f1_ss3", {{"\x1bOP"}}, {X, 59}},
        {"f2_ss3", {{"\x1bOQ"}}, {X, 60}},
        {"f3_ss3", {{"\x1bOR"}}, {X, 61}},
        {"f4_ss3", {{"\x1bOS"}}, {X, 62}},
        {"f1_tilde", {{"\x1b[11~"}}, {X, 59}},
        {"f4_tilde", {{"\x1b[14~"}}, {X, 62}},
        {"f5", {{"\x1b[15~"}}, {X, 63}},
        {"f6", {{"\x1b[17~"}}, {X, 64}},
        {"f7", {{"\x1b[18~"}}, {X, 65}},
        {"f8", {{"\x1b[19~"}}, {X, 66}},
        {"f9", {{"\x1b[20~"}}, {X, 67}},
        {"f10", {{"\x1b[21~"}}, {X, 68}},
        {"f11", {{"\x1b[23~"}}, {X, 133}},
        {"f12", {{"\x1b[24~"}}, {X, 134}},
        {"f1_console", {{"\x1b[[A"}}, {X, 59}},
        {"f3_console", {{"\x1b[[C"}}, {X, 61}},
        {"f5_console", {{"\x1b[[E"}}, {X, 63}},

        // Modifiers change nothing.
        {"ctrl_su", {{"\x1b[1;5A"}}, {X, 72}},
        {"maiusc_fine", {{"\x1b[1;2F"}}, {X, 79}},
        {"maiusc_cancella", {{"\x1b[3;2~"}}, {X, 83}},
        {"ctrl_f12", {{"\x1b[24;5~"}}, {X, 134}},
        {"maiusc_f1_csi", {{"\x1b[1;2P"}}, {X, 59}},
        {"ctrl_f4_csi", {{"\x1b[1;5S"}}, {X, 62}},

        // Sequences the PC has no key for: swallowed whole, and what
        // follows them is read as usual.
        {"incolla_inizio", {{"\x1b[200~"}}, {}},
        {"incolla_tutto", {{"\x1b[200~ab\x1b[201~"}}, {'a', 'b'}},
        {"risposta_attributi", {{"\x1b[?1;2c"}}, {}},
        {"risposta_e_tasto", {{"\x1b[?1;2cx"}}, {'x'}},
        {"mouse_sgr", {{"\x1b[<0;10;20M"}}, {}},
        {"tastierino_5", {{"\x1b[E"}}, {}},
        {"tab_indietro", {{"\x1b[Z"}}, {}},
        {"tilde_ignota", {{"\x1b[25~"}}, {}},
        {"troppi_campi", {{"\x1b[1;2;3A"}}, {}},
        {"freccia_con_numero", {{"\x1b[2A"}}, {}},
        {"lunghissima", {{"\x1b[1111111111111111111111111111111111111~z"}}, {'z'}},
        {"numero_enorme", {{"\x1b[99999999999999999999~"}}, {}},
        {"numero_grande", {{"\x1b[99999999999~"}}, {}},
        {"numero_con_zeri", {{"\x1b[0003~"}}, {X, 83}},
        {"alt_x", {{"\x1bx"}}, {}},
        {"alt_backspace", {{"\x1b\x7f"}}, {}},
        {"alt_invio", {{"\x1b\r"}}, {}},
        {"alt_e_accentata", {{"\x1b\xc3\xa8"}}, {}},
        {"insieme_caratteri", {{"\x1b(B"}}, {}},
        {"ss3_ignota", {{"\x1bOz"}}, {}},
        {"alt_o_scaduto", {{"\x1bO"}}, {}},
        {"alt_parentesi_scaduto", {{"\x1b["}}, {}},
        {"intermedio_scaduto_poi_tasto", {{"\x1b[2$"}, {"a"}}, {'a'}},
        {"console_ignota", {{"\x1b[[Z"}}, {}},

        // A sequence broken off: what came is dropped, the byte counts.
        {"rotta_da_esc", {{"\x1b[1\x1b[B"}}, {X, 80}},
        {"rotta_da_invio", {{"\x1b[1\r"}}, {13}},

        // The keypad in application mode.
        {"tastierino_invio", {{"\x1bOM"}}, {13}},
        {"tastierino_cifre", {{"\x1bOp\x1bOy\x1bOk"}}, {'0', '9', '+'}},

        // Plain bytes.
        {"invio_cr", {{"\r"}}, {13}},
        {"invio_lf", {{"\n"}}, {13}},
        {"backspace_del", {{"\x7f"}}, {8}},
        {"backspace_bs", {{"\b"}}, {8}},
        {"ascii", {{"1-65 a"}}, {'1', '-', '6', '5', ' ', 'a'}},
        {"ctrl_a_e_tab", {{"\x01\t"}}, {1, 9}},
        {"ctrl_chiocciola", {{std::string(1, '\0')}}, {X, 3}},

        // UTF-8: the code page 437 byte of the character, or nothing.
        {"e_grave", {{"\xc3\xa8"}}, {138}},
        {"e_acuta", {{"\xc3\xa9"}}, {130}},
        {"a_grave", {{"\xc3\xa0"}}, {133}},
        {"u_grave", {{"\xc3\xb9"}}, {151}},
        {"o_grave", {{"\xc3\xb2"}}, {149}},
        {"i_grave", {{"\xc3\xac"}}, {141}},
        {"c_cediglia", {{"\xc3\xa7"}}, {135}},
        {"grado_e_sterlina", {{"\xc2\xb0\xc2\xa3"}}, {248, 156}},
        {"paragrafo", {{"\xc2\xa7"}}, {21}},
        {"faccina", {{"\xe2\x98\xba"}}, {1}},
        {"blocco", {{"\xe2\x96\x88"}}, {219}},
        {"spazio_indivisibile", {{"\xc2\xa0"}}, {255}},
        {"euro_ignoto", {{"\xe2\x82\xac"}}, {}},
        {"emoji_ignota", {{"\xf0\x9f\x98\x80z"}}, {'z'}},
        {"nota_non_e_invio", {{"\xe2\x99\xaa"}}, {}},
        {"freccia_non_e_esc", {{"\xe2\x86\x90"}}, {}},
        {"utf8_diviso_con_attesa", {{"\xc3"}, {"\xa8"}}, {138}},
        {"utf8_diviso_tre", {{"\xe2", false}, {"\x96"}, {"\x88"}}, {219}},

        // Invalid UTF-8: ignored, and what follows still counts.
        {"continuazione_sola", {{"\x80"}}, {}},
        {"troncato_da_ascii", {{"\xc3"
                                "a"}},
         {'a'}},
        {"troncato_da_esc", {{"\xc3\x1b[A"}}, {X, 72}},
        {"lungo_illegale", {{"\xc0\xaf"}}, {}},
        {"lungo_illegale_tre", {{"\xe0\x80\x80"}}, {}},
        {"surrogato", {{"\xed\xa0\x80"}}, {}},
        {"oltre_unicode", {{"\xf4\x90\x80\x80"}}, {}},
        {"byte_ff", {{"\xff\xfe"}}, {}},
        {"continuazioni_in_eccesso", {{"\xc3\xa8\xa8"}}, {138}},
    };
    return c;
}

class Tasti : public testing::TestWithParam<Caso> {};

TEST_P(Tasti, DaiByteAiCodici)
{
    EXPECT_EQ(decodifica(GetParam().letture), GetParam().codici);
}

INSTANTIATE_TEST_SUITE_P(Tabella, Tasti, testing::ValuesIn(casi()),
                         [](const auto &p) { return std::string(p.param.nome); });

// However the terminal splits a case's bytes into two reads that come
// within the wait, the keys are the same.
TEST(TastiDivisi, OgniDivisioneDaLoStessoRisultato)
{
    for (const Caso &c : casi()) {
        if (c.letture.size() != 1)
            continue;  // split already, on purpose
        const std::string &s = c.letture[0].byte;
        for (std::size_t i = 1; i < s.size(); ++i)
            EXPECT_EQ(decodifica({{s.substr(0, i), false}, {s.substr(i)}}), c.codici)
                << c.nome << ", split after byte " << i;
    }
}

TEST(TastiAttesa, SoloDopoUnEscapeSiAttende)
{
    struct Riga {
        const char *byte;
        bool a_meta;
    };
    const Riga righe[] = {
        {"\x1b", true},      {"\x1b[", true}, {"\x1b[1;5", true}, {"\x1bO", true},
        {"\x1b(", true},     {"\x1b[[", true}, {"\x1b[A", false}, {"a", false},
        {"\xc3", false},     {"", false},     {"\x1b[200~", false},
    };
    for (const Riga &r : righe) {
        Decodificatore d;
        for (const char *p = r.byte; *p != 0; ++p)
            d.metti(static_cast<std::uint8_t>(*p));
        EXPECT_EQ(d.a_meta_sequenza(), r.a_meta) << testing::PrintToString(std::string(r.byte));
        d.scaduto();
        EXPECT_FALSE(d.a_meta_sequenza());
    }
}

// Random bytes with random waits: every code is a byte, every 0 comes with
// a scan code of a key the decoder knows, and a wait that runs out always
// ends a sequence.
TEST(TastiCasuali, CodiciSempreBenFormati)
{
    const std::set<int> scansioni = {3,  59, 60, 61, 62, 63, 64, 65, 66,  67,  68,
                                     71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134};
    const std::string alfabeto = "\x1b[O;0123456789~ABCDHFPQRSjxyM?<$\r\n\x7f\b\xc3\xa8\xe2\x96\x88\x80\xff";
    std::mt19937 caso(12345);
    for (int prova = 0; prova < 20000; ++prova) {
        Decodificatore d;
        std::vector<int> codici;
        const int n = static_cast<int>(caso() % 24);
        for (int i = 0; i < n; ++i) {
            const std::uint8_t b = caso() % 4 == 0
                                       ? static_cast<std::uint8_t>(caso())
                                       : static_cast<std::uint8_t>(alfabeto[caso() % alfabeto.size()]);
            d.metti(b);
            if (caso() % 8 == 0) {
                d.scaduto();
                EXPECT_FALSE(d.a_meta_sequenza());
            }
            while (d.pronto())
                codici.push_back(d.prendi());
        }
        d.scaduto();
        while (d.pronto())
            codici.push_back(d.prendi());
        for (std::size_t i = 0; i < codici.size(); ++i) {
            ASSERT_GE(codici[i], 0);
            ASSERT_LE(codici[i], 255);
            if (codici[i] == 0) {
                ASSERT_LT(i + 1, codici.size());
                ASSERT_TRUE(scansioni.count(codici[i + 1])) << codici[i + 1];
                ++i;
            }
        }
    }
}

// Whatever sequence a terminal sends, whole, it is a key or nothing:
// never the 27 that stops a copy, never stray characters.
TEST(TastiCasuali, UnaSequenzaNonDaMaiEscape)
{
    std::mt19937 caso(777);
    for (int prova = 0; prova < 20000; ++prova) {
        std::string s = caso() % 2 ? "\x1b[" : "\x1bO";
        const int n = static_cast<int>(caso() % 8);
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(0x20 + caso() % 0x20);  // parameters, intermediates
        s += static_cast<char>(0x40 + caso() % 0x3F);      // the final byte
        const std::vector<int> codici = decodifica({{s}});
        const bool niente = codici.empty();
        const bool tasto = codici.size() == 2 && codici[0] == 0;
        const bool tastierino = codici.size() == 1 && s[1] == 'O' && codici[0] != 27;
        EXPECT_TRUE(niente || tasto || tastierino) << testing::PrintToString(s);
    }
}

}  // namespace
