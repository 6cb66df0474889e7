// What the fuzz targets share: files that live in memory but have a name
// the program can open, and the whole run in-process on a fresh machine.
#ifndef QUORVEX_FUZZ_MEMORIA_H
#define QUORVEX_FUZZ_MEMORIA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace memoria {

// A memfd, reached by the name /proc/self/fd/N: a regular file to stat,
// open and create, with no disk behind it and nothing left to remove.
class File {
public:
    explicit File(const char *etichetta);
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    const std::string &nome() const { return nome_; }
    int descrittore() const { return fd_; }
    void scrivi(const void *dati, std::size_t n);  // the whole content
    std::string leggi() const;

private:
    int fd_;
    std::string nome_;
};

// The run, as main would do it, on a fresh machine with no terminal and a
// clock that stands still: keys are what getch delivers (then Enter for
// ever), and from the n-th keyboard poll of the copy on, the keys of
// `dopo` wait.  Returns the exit status; standard output goes nowhere (see
// silenzia).
int esegui(const std::vector<std::string> &argomenti, const std::vector<int> &tasti,
           long sondaggio = 0, const std::vector<int> &dopo = {});

// Standard output to /dev/null, so the run's closing line feeds do not
// drown libFuzzer's report, which is on standard error.
void silenzia();

}  // namespace memoria

#endif
