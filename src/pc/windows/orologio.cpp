// The clock: the performance counter in milliseconds, or a test's fake.
// GetTickCount64 would step by 15.6 ms.

#include <windows.h>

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
    static const long long frequenza = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    return t.QuadPart / frequenza * 1000 + t.QuadPart % frequenza * 1000 / frequenza;
}

// A console that is gone shows nothing any more.
int schermo_visibile(void) { return pc::console::attiva() && !pc::console::persa(); }
