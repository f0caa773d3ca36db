/*
 * Computes message digests through OpenSSL's EVP interface and writes them as lower-case
 * hexadecimal, two characters per byte with the high half first, so SHA-256 gives 64 characters
 * and MD5 32.
 */
#include "Digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

std::string DigestHex(const EVP_MD* type, std::string_view bytes)
{
    // The unique_ptr frees the context on every path, including the throw below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1
        || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1
        || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw std::runtime_error("the digest could not be computed");
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

} // namespace

std::string Sha256Hex(std::string_view bytes)
{
    return DigestHex(EVP_sha256(), bytes);
}

std::string Md5Hex(std::string_view bytes)
{
    return DigestHex(EVP_md5(), bytes);
}
