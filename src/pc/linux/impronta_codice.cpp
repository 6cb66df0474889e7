// quorvex-codice's SHA-256 on Linux (src/quorvex-codice/impronta.h): OpenSSL's
// libcrypto, whose SHA-256 uses the processor's SHA instructions where
// there are any.  Part of the companion, not of the terminal layer: only
// quorvex-codice links libcrypto.

#include <openssl/evp.h>

#include "impronta.h"

namespace codice {

static_assert(BYTE_IMPRONTA == 32);

Calcolo::Calcolo()
{
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    if (c != nullptr && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(c);
        c = nullptr;
    }
    stato_ = c;
}

Calcolo::~Calcolo() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(stato_)); }

bool Calcolo::aggiungi(const void *dati, std::size_t n)
{
    if (pronto() && n > 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(stato_), dati, n) != 1)
        guasto_ = true;
    return pronto();
}

bool Calcolo::fine(Impronta &impronta)
{
    unsigned int n = 0;
    if (pronto() && (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(stato_), impronta.data(), &n) != 1
                     || n != impronta.size()))
        guasto_ = true;
    return pronto();
}

}  // namespace codice
