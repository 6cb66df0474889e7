// The keys of the PC keyboard that its BIOS gives as 0 and a code, with
// the scan code each key sends and the four codes the BIOS gives for it:
// alone, with Shift, with Ctrl, with Alt (0 where it gives none).  The
// terminal layer (linux/tasti.cpp) names its keys here and takes their
// codes from here; the console layer (windows/tasto.cpp) finds them by the
// scan code Windows reports.
#ifndef QUORVEX_PC_COMUNE_TASTIPC_H
#define QUORVEX_PC_COMUNE_TASTIPC_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pc::tastipc {

// Which of a key's four codes.
enum Colonna : std::size_t { sola = 0, con_maiuscole = 1, con_ctrl = 2, con_alt = 3 };

// Alt wins over Ctrl and Ctrl over Shift, as in the PC's own keyboard
// handler.
constexpr Colonna colonna(bool alt, bool ctrl, bool maiuscole)
{
    return alt ? con_alt : ctrl ? con_ctrl : maiuscole ? con_maiuscole : sola;
}

struct Tasto {
    std::string_view nome;               // a character key by its character
    std::uint8_t scansione;              // what the key sends (the grey keys
                                         // after their 0xE0)
    std::array<std::uint8_t, 4> codici;  // alone, Shift, Ctrl, Alt
};

// The AT enhanced keyboard's, as its BIOS gives them: the grey keys with
// Shift are the keys alone; F11 and F12 send 87 and 88, codes the BIOS
// already gives Shift-F4 and Shift-F5, and get 133-140.  Left out: ],
// whose Alt code is 27, which the copy would take for Escape, and Escape,
// which both layers give as its byte with Alt or without.
inline constexpr Tasto tasti[] = {
    // name       scan  alone Shift Ctrl Alt
    {"Su",        72,  {72,  72,   141, 152}},
    {"Giu",       80,  {80,  80,   145, 160}},
    {"Destra",    77,  {77,  77,   116, 157}},
    {"Sinistra",  75,  {75,  75,   115, 155}},
    {"Inizio",    71,  {71,  71,   119, 151}},
    {"Fine",      79,  {79,  79,   117, 159}},
    {"PaginaSu",  73,  {73,  73,   132, 153}},
    {"PaginaGiu", 81,  {81,  81,   118, 161}},
    {"Inserisci", 82,  {82,  82,   146, 162}},
    {"Cancella",  83,  {83,  83,   147, 163}},
    {"F1",        59,  {59,  84,   94,  104}},
    {"F2",        60,  {60,  85,   95,  105}},
    {"F3",        61,  {61,  86,   96,  106}},
    {"F4",        62,  {62,  87,   97,  107}},
    {"F5",        63,  {63,  88,   98,  108}},
    {"F6",        64,  {64,  89,   99,  109}},
    {"F7",        65,  {65,  90,   100, 110}},
    {"F8",        66,  {66,  91,   101, 111}},
    {"F9",        67,  {67,  92,   102, 112}},
    {"F10",       68,  {68,  93,   103, 113}},
    {"F11",       87,  {133, 135,  137, 139}},
    {"F12",       88,  {134, 136,  138, 140}},
    // Tab alone is the byte 9, Backspace 8, Enter 13: only their
    // combinations are extended keys.
    {"Tab",       15,  {0,   15,   148, 165}},
    {"Backspace", 14,  {0,   0,    0,   14}},
    {"Invio",     28,  {0,   0,    0,   28}},
    // Alt with a character key: the key's own scan code, but for the row
    // of digits, which the BIOS moves to 120-131.
    {"Q", 16, {0, 0, 0, 16}}, {"W", 17, {0, 0, 0, 17}}, {"E", 18, {0, 0, 0, 18}},
    {"R", 19, {0, 0, 0, 19}}, {"T", 20, {0, 0, 0, 20}}, {"Y", 21, {0, 0, 0, 21}},
    {"U", 22, {0, 0, 0, 22}}, {"I", 23, {0, 0, 0, 23}}, {"O", 24, {0, 0, 0, 24}},
    {"P", 25, {0, 0, 0, 25}}, {"[", 26, {0, 0, 0, 26}},
    {"A", 30, {0, 0, 0, 30}}, {"S", 31, {0, 0, 0, 31}}, {"D", 32, {0, 0, 0, 32}},
    {"F", 33, {0, 0, 0, 33}}, {"G", 34, {0, 0, 0, 34}}, {"H", 35, {0, 0, 0, 35}},
    {"J", 36, {0, 0, 0, 36}}, {"K", 37, {0, 0, 0, 37}}, {"L", 38, {0, 0, 0, 38}},
    {";", 39, {0, 0, 0, 39}}, {"'", 40, {0, 0, 0, 40}}, {"`", 41, {0, 0, 0, 41}},
    {"\\", 43, {0, 0, 0, 43}},
    {"Z", 44, {0, 0, 0, 44}}, {"X", 45, {0, 0, 0, 45}}, {"C", 46, {0, 0, 0, 46}},
    {"V", 47, {0, 0, 0, 47}}, {"B", 48, {0, 0, 0, 48}}, {"N", 49, {0, 0, 0, 49}},
    {"M", 50, {0, 0, 0, 50}}, {",", 51, {0, 0, 0, 51}}, {".", 52, {0, 0, 0, 52}},
    {"/", 53, {0, 0, 0, 53}},
    {"1", 2, {0, 0, 0, 120}}, {"2", 3, {0, 0, 0, 121}}, {"3", 4, {0, 0, 0, 122}},
    {"4", 5, {0, 0, 0, 123}}, {"5", 6, {0, 0, 0, 124}}, {"6", 7, {0, 0, 0, 125}},
    {"7", 8, {0, 0, 0, 126}}, {"8", 9, {0, 0, 0, 127}}, {"9", 10, {0, 0, 0, 128}},
    {"0", 11, {0, 0, 0, 129}}, {"-", 12, {0, 0, 0, 130}}, {"=", 13, {0, 0, 0, 131}},
};

// The key of this name, or of this scan code; null for none.
constexpr const Tasto *per_nome(std::string_view nome)
{
    for (const Tasto &t : tasti)
        if (t.nome == nome)
            return &t;
    return nullptr;
}

constexpr const Tasto *per_scansione(int scansione)
{
    for (const Tasto &t : tasti)
        if (t.scansione == scansione)
            return &t;
    return nullptr;
}

// A key without a character: the arrows, the editing keys, F1-F12.
constexpr bool senza_carattere(const Tasto &t) { return t.codici[sola] != 0; }

// A key that types a character, named by it.
constexpr bool di_carattere(const Tasto &t) { return t.nome.size() == 1; }

}  // namespace pc::tastipc

#endif
