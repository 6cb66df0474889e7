// quorvex-codice's SHA-256 on Windows (src/quorvex-codice/impronta.h): the
// system's own, BCrypt's SHA256 provider.

#include <windows.h>

#include <bcrypt.h>

#include "impronta.h"

namespace codice {
namespace {

struct Stato {
    BCRYPT_ALG_HANDLE algoritmo = nullptr;
    BCRYPT_HASH_HANDLE calcolo = nullptr;
};

bool riuscito(NTSTATUS s) { return s >= 0; }

}  // namespace

Calcolo::Calcolo()
{
    auto *s = new Stato;
    if (!riuscito(BCryptOpenAlgorithmProvider(&s->algoritmo, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        delete s;
        return;
    }
    // The object's memory is the system's to keep (Windows 7 and later).
    if (!riuscito(BCryptCreateHash(s->algoritmo, &s->calcolo, nullptr, 0, nullptr, 0, 0))) {
        BCryptCloseAlgorithmProvider(s->algoritmo, 0);
        delete s;
        return;
    }
    stato_ = s;
}

Calcolo::~Calcolo()
{
    auto *s = static_cast<Stato *>(stato_);
    if (s == nullptr)
        return;
    BCryptDestroyHash(s->calcolo);
    BCryptCloseAlgorithmProvider(s->algoritmo, 0);
    delete s;
}

bool Calcolo::aggiungi(const void *dati, std::size_t n)
{
    auto *p = static_cast<unsigned char *>(const_cast<void *>(dati));
    // A call takes at most 4 GiB less one byte.
    while (pronto() && n > 0) {
        const ULONG pezzo = n < 0x40000000 ? static_cast<ULONG>(n) : 0x40000000;
        if (!riuscito(BCryptHashData(static_cast<Stato *>(stato_)->calcolo, p, pezzo, 0)))
            guasto_ = true;
        p += pezzo;
        n -= pezzo;
    }
    return pronto();
}

bool Calcolo::fine(Impronta &impronta)
{
    if (pronto() && !riuscito(BCryptFinishHash(static_cast<Stato *>(stato_)->calcolo, impronta.data(),
                                               static_cast<ULONG>(impronta.size()), 0)))
        guasto_ = true;
    return pronto();
}

}  // namespace codice
