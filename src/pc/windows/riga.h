// The command line and file names: Windows gives UTF-16, the program takes
// bytes.  No Windows header is needed here, so the rules can be tested
// anywhere.
#ifndef QUORVEX_PC_WINDOWS_RIGA_H
#define QUORVEX_PC_WINDOWS_RIGA_H

#include <string>
#include <string_view>
#include <vector>

namespace pc::riga {

// The words of a command line, split as the Microsoft C runtime splits
// them: the program's name ends at the first blank, or at the closing
// quote when it starts with one; then words are separated by blanks and
// tabs, double quotes group them, 2n backslashes before a quote are n
// backslashes and the quote groups, 2n+1 are n and a literal quote, and
// inside quotes "" is a literal quote.  Backslashes elsewhere are literal.
std::vector<std::u16string> dividi(std::u16string_view riga);

// UTF-16 to UTF-8 and back.  A lone surrogate, which Windows allows in a
// name, is carried as the three bytes its code would have in UTF-8, so
// that every name the system gives reaches the file calls unchanged.
std::string in_utf8(std::u16string_view testo);
std::u16string da_utf8(std::string_view testo);

}  // namespace pc::riga

#endif
