// SIGPIPE held back around a write.

#include <csignal>
#include <ctime>

#include "interno.h"

namespace pc {
namespace {

sigset_t solo_sigpipe()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
}

}  // namespace

SigpipeTrattenuto::SigpipeTrattenuto(bool attivo) : attivo_(attivo)
{
    if (!attivo_)
        return;
    const sigset_t s = solo_sigpipe();
    sigset_t prima;
    pthread_sigmask(SIG_BLOCK, &s, &prima);
    gia_trattenuto_ = sigismember(&prima, SIGPIPE) == 1;
}

// Held back by someone else already: theirs to deal with.  Otherwise any
// SIGPIPE now waiting came while we held it, from the write.
SigpipeTrattenuto::~SigpipeTrattenuto()
{
    if (!attivo_ || gia_trattenuto_)
        return;
    const sigset_t s = solo_sigpipe();
    sigset_t attesa;
    if (sigpending(&attesa) == 0 && sigismember(&attesa, SIGPIPE) == 1) {
        const timespec subito{0, 0};
        sigtimedwait(&s, nullptr, &subito);
    }
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

}  // namespace pc
