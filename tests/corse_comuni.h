// The runs every build must make as the Linux build makes them.  The DOS
// program under DOSBox, the Windows programs under Wine and the web page in
// a browser each make these runs and compare them with the same run made
// in-process on the Linux stand-in; each platform's test keeps its own
// cases beside them, and what only it must say differently.
#ifndef QUORVEX_TEST_CORSE_COMUNI_H
#define QUORVEX_TEST_CORSE_COMUNI_H

#include <map>
#include <string>
#include <vector>

namespace aiuti {

struct CorsaComune {
    std::string nome;                         // a DOS name: upper case, at most 8 letters
    std::vector<std::string> argomenti;       // input, output, code file: names in the run's folder
    std::string digitato;                     // the code typed at the prompt, before Enter
    std::map<std::string, std::string> file;  // what the folder holds before the run
    std::vector<std::string> cartelle;        // folders in it
    std::string dopo;                         // more standard input after the Enter
    long long corretti = -1;                  // the corrections the page counts, where known
    bool stima = false;                       // row 7 holds a time estimate, which varies
    std::string riferimento;                  // a file in the folder the output must equal
};

// Copies with a typed code or a code file, the shipped sample, a code file
// that is not there, and no file at all: every platform, the web page too.
std::vector<CorsaComune> corse_comuni();

// What only a command line can ask for: one argument, an input that is
// missing or a folder, an output that is the input, a folder or the code
// file, the options, and a key after the Enter: DOS and Windows.
std::vector<CorsaComune> corse_da_riga();

}  // namespace aiuti

#endif
