// The arguments as UTF-8, taken from the UTF-16 command line, so that any
// name Windows allows reaches the program, not only those of the ANSI code
// page that the C runtime's argv is limited to.
#ifndef QUORVEX_PC_WINDOWS_ARGOMENTI_H
#define QUORVEX_PC_WINDOWS_ARGOMENTI_H

namespace pc {

// argc, and in *argv the words, ending with a null pointer; they last as
// long as the program.
int argomenti(char ***argv);

}  // namespace pc

#endif
