// The clock: monotonic milliseconds, or a test's fake.

#include <ctime>
#include <functional>

#include "emul.h"
#include "pc.h"

namespace pc {
namespace {
std::function<long long()> &finto()
{
    static std::function<long long()> f;
    return f;
}
}  // namespace

void emul::orologio(std::function<long long()> f) { finto() = std::move(f); }

}  // namespace pc

long long millisecondi(void)
{
    if (pc::finto())
        return pc::finto()();
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A window smaller than the page may hide a failure's row, or cut it.
int schermo_visibile(void) { return pc::tty::attivo() && !pc::tty::perso() && pc::tty::pagina_intera(); }
