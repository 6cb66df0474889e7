// Plain models for the fuzz targets to compare against, written from the
// description of the code, the code file and the copy rather than from the
// program's sources: a decoder that follows the steps one by one with no
// shortcut, a text-mode reader that splits a code file into blocks, and a
// copy that moves one byte at a time.  Slow and obvious on purpose.
#ifndef QUORVEX_FUZZ_MODELLO_H
#define QUORVEX_FUZZ_MODELLO_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modello {

constexpr int lunghezza_blocco = 360;
using Blocco = std::array<std::uint8_t, lunghezza_blocco>;

struct Voce {
    std::int32_t posizione = 0;
    std::uint8_t valore = 0;
    bool operator==(const Voce &) const = default;
};

struct Decodificato {
    int coppie = 0;                  // what decodifica returns
    std::array<Voce, 31> tabella{};  // the first 31 pairs, zeros after
    Blocco testo{};                  // the buffer once converted
};

Decodificato decodifica(const Blocco &testo);

// A block of nothing but end markers: a typed code's later blocks, and a
// block past the end of a code file.
Blocco vuoto();

// The blocks of a code file as text mode reads them, as many as the file
// fills even in part (none for an empty file).
std::vector<Blocco> blocchi(const std::string &file);

// An input of n bytes for the copy: every byte value, in no simple order.
std::string ingresso(std::size_t n);

// The copy of `ingresso`, byte after byte, with the corrections of the
// blocks; past the last block an empty one.  `fermata` bytes at most are
// written (Escape seen after them).
struct Copia {
    std::string uscita;
    long long corretti = 0;
};
Copia copia(const std::string &ingresso, const std::vector<Blocco> &blocchi, std::size_t fermata);

}  // namespace modello

#endif
