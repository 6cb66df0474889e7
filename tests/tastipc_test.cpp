// The PC's key table that the terminal and console layers share, against
// an independent copy of the AT enhanced keyboard's: the scan code each
// key sends and the codes its BIOS gives for it.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "tastipc.h"

namespace {

using pc::tastipc::Tasto;

struct Riferimento {
    std::string nome;
    int scansione;
    std::array<int, 4> codici;  // alone, Shift, Ctrl, Alt
};

std::vector<Riferimento> riferimento()
{
    std::vector<Riferimento> r = {
        {"Su", 72, {72, 72, 141, 152}},         {"Giu", 80, {80, 80, 145, 160}},
        {"Destra", 77, {77, 77, 116, 157}},     {"Sinistra", 75, {75, 75, 115, 155}},
        {"Inizio", 71, {71, 71, 119, 151}},     {"Fine", 79, {79, 79, 117, 159}},
        {"PaginaSu", 73, {73, 73, 132, 153}},   {"PaginaGiu", 81, {81, 81, 118, 161}},
        {"Inserisci", 82, {82, 82, 146, 162}},  {"Cancella", 83, {83, 83, 147, 163}},
        {"F11", 0x57, {133, 135, 137, 139}},    {"F12", 0x58, {134, 136, 138, 140}},
        {"Tab", 15, {0, 15, 148, 165}},         {"Backspace", 14, {0, 0, 0, 14}},
        {"Invio", 28, {0, 0, 0, 28}},
    };
    // F1-F10: scan codes from 59, four runs of ten.
    for (int i = 0; i < 10; ++i)
        r.push_back({"F" + std::to_string(i + 1), 59 + i, {59 + i, 84 + i, 94 + i, 104 + i}});
    // The character keys, the scan codes running along the keyboard's rows
    // (Escape, ], Enter, Ctrl and Shift between them are not here); Alt
    // gives the scan code, but for the row of digits, moved to 120.
    for (const auto &[riga, primo] : {std::pair{"1234567890-=", 2}, {"QWERTYUIOP[", 16}, {"ASDFGHJKL;'`", 30},
                                      {"\\ZXCVBNM,./", 43}})
        for (int i = 0; riga[i] != 0; ++i) {
            const int s = primo + i;
            r.push_back({std::string(1, riga[i]), s, {0, 0, 0, primo == 2 ? s + 118 : s}});
        }
    return r;
}

TEST(PcKeyTable, EveryKeyHasThePcsScanCodeAndCodes)
{
    const std::vector<Riferimento> r = riferimento();
    EXPECT_EQ(std::size(pc::tastipc::tasti), r.size());
    for (const Riferimento &atteso : r) {
        const Tasto *t = pc::tastipc::per_nome(atteso.nome);
        ASSERT_NE(t, nullptr) << atteso.nome;
        EXPECT_EQ(t->scansione, atteso.scansione) << atteso.nome;
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(t->codici[c], atteso.codici[c]) << atteso.nome << ", column " << c;
        EXPECT_EQ(pc::tastipc::per_scansione(atteso.scansione), t) << atteso.nome;
        EXPECT_EQ(pc::tastipc::senza_carattere(*t), atteso.codici[0] != 0) << atteso.nome;
        EXPECT_EQ(pc::tastipc::di_carattere(*t), atteso.nome.size() == 1) << atteso.nome;
    }
    EXPECT_EQ(pc::tastipc::per_nome("]"), nullptr);
    EXPECT_EQ(pc::tastipc::per_scansione(27), nullptr) << "Alt-] is 0 and 27, the copy's Escape";
    EXPECT_EQ(pc::tastipc::per_scansione(1), nullptr) << "Escape";
}

// Alt, then Ctrl, then Shift: the one that wins picks the column.
TEST(PcKeyTable, AltWinsOverCtrlAndCtrlOverShift)
{
    using pc::tastipc::colonna;
    for (int bit = 0; bit < 8; ++bit) {
        const bool alt = bit & 4, ctrl = bit & 2, maiuscole = bit & 1;
        const std::size_t attesa = alt ? 3 : ctrl ? 2 : maiuscole ? 1 : 0;
        EXPECT_EQ(colonna(alt, ctrl, maiuscole), attesa) << alt << ctrl << maiuscole;
    }
}

}  // namespace
