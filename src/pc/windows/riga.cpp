// Command-line words and the UTF-8 form of UTF-16 names.

#include "riga.h"

namespace pc::riga {

namespace {
bool blank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

// The result holds at least one word, even for an empty line, since the program's name is pushed
// whatever its length.
std::vector<std::u16string> dividi(std::u16string_view riga)
{
    std::vector<std::u16string> parole;
    std::size_t i = 0;
    const std::size_t n = riga.size();

    // The program's name: no backslash rules, quotes only group.
    std::u16string nome;
    bool virgolette = false;
    for (; i < n; ++i) {
        const char16_t c = riga[i];
        if (c == u'"') {
            // A quote may open or close anywhere in the name, which ends only at a blank outside
            // quotes or at the end of the line.
            virgolette = !virgolette;
            continue;
        }
        if (!virgolette && blank(c))
            break;
        nome += c;
    }
    parole.push_back(nome);

    for (;;) {
        while (i < n && blank(riga[i]))
            ++i;
        if (i >= n)
            break;
        std::u16string parola;
        virgolette = false;
        // An empty pair of quotes enters this loop and so yields an empty word; a quote left open
        // runs to the end of the line.
        while (i < n && (virgolette || !blank(riga[i]))) {
            // What a run of backslashes means depends on the character after it, so the run is
            // counted first. Three before a quote give one backslash and a literal quote; four
            // give two, and the quote groups.
            std::size_t barre = 0;
            while (i < n && riga[i] == u'\\') {
                ++barre;
                ++i;
            }
            if (i < n && riga[i] == u'"') {
                parola.append(barre / 2, u'\\');
                if (barre % 2 == 1) {
                    parola += u'"';
                } else if (virgolette && i + 1 < n && riga[i + 1] == u'"') {
                    parola += u'"';
                    ++i;
                } else {
                    virgolette = !virgolette;
                }
                ++i;
                continue;
            }
            parola.append(barre, u'\\');
            // The run may have stopped at a blank or at the end, so both are tested again before a
            // character is taken.
            if (i < n && (virgolette || !blank(riga[i])))
                parola += riga[i++];
        }
        parole.push_back(std::move(parola));
    }
    return parole;
}

std::string in_utf8(std::u16string_view testo)
{
    std::string s;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        char32_t c = testo[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < testo.size() && testo[i + 1] >= 0xDC00
            && testo[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner
            // skips this and takes the three-byte branch below.
            c = 0x10000 + ((c - 0xD800) << 10) + (testo[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::u16string da_utf8(std::string_view testo)
{
    std::u16string s;
    std::size_t i = 0;
    while (i < testo.size()) {
        const auto b = static_cast<unsigned char>(testo[i]);
        int seguono = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
        // Bytes from F5 up also pass the E0 test above, and no valid sequence starts with them.
        if (b >= 0xF5)
            seguono = 0;
        char32_t c = seguono == 3 ? b & 0x07 : seguono == 2 ? b & 0x0F : b & 0x1F;
        bool valido = b < 0x80 || seguono > 0;
        if (b < 0x80)
            c = b;
        for (int k = 1; valido && k <= seguono; ++k) {
            if (i + k >= testo.size() || (static_cast<unsigned char>(testo[i + k]) & 0xC0) != 0x80)
                valido = false;
            else
                c = (c << 6) | (static_cast<unsigned char>(testo[i + k]) & 0x3F);
        }
        // Overlong forms and codes past 10FFFF are refused; surrogates pass, so that a lone one
        // from in_utf8 comes back unchanged.
        if (valido && ((seguono == 2 && c < 0x800) || (seguono == 3 && (c < 0x10000 || c > 0x10FFFF))))
            valido = false;
        if (!valido) {
            // Not UTF-8: the byte stands for itself, as in Latin-1, rather
            // than being lost.
            s += static_cast<char16_t>(b);
            // Only the first byte is consumed: E9 followed by 'a' gives 00E9, then 'a' is read
            // afresh.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            s += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            s += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(seguono) + 1;
    }
    return s;
}

}  // namespace pc::riga
