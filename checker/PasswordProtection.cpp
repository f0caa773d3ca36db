#include "PasswordProtection.h"

#include "FileWrite.h"
#include "TextFile.h"
#include "UserFolders.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* KeychainService = "Korvendo";
constexpr const char* KeychainKey = "accounts-password-key";
constexpr int NonceLength = 12;
constexpr int TagLength = 16;
// A secret store that has not answered by then is taken as absent.
constexpr int SecretStoreWaitMs = 15000;

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

TCipherContext NewCipherContext()
{
    TCipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw Exception("The password cipher cannot be set up.");
    return context;
}

TPasswordProtection::TKey RandomKey()
{
    TPasswordProtection::TKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw Exception("No random key can be made for the passwords.");
    return key;
}

// Runs a keychain job to its end in a local event loop, the one loop besides
// the event pump's (EventPump.h); false when the store did not answer in time.
bool RunJob(QKeychain::Job& job)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    timeout.start(SecretStoreWaitMs);
    job.start();
    loop.exec();
    return timeout.isActive();
}

std::optional<TPasswordProtection::TKey> ReadKeyFile(const std::string& path)
{
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw InOutErrorFromSystem(errno);
    }
    TPasswordProtection::TKey key{};
    unsigned char extra = 0;
    const ssize_t got = ::read(handle, key.data(), key.size());
    const ssize_t more = got == static_cast<ssize_t>(key.size()) ? ::read(handle, &extra, 1) : 0;
    ::close(handle);
    if (got != static_cast<ssize_t>(key.size()) || more != 0)
        throw Exception("The password key file " + path + " is damaged.");
    return key;
}

// The key file's key, the file created (mode 0600, its folder 0700) when
// there is none yet.
TPasswordProtection::TKey KeyFromKeyFile()
{
    const std::string path = TPasswordProtection::KeyFilePath();
    if (const auto key = ReadKeyFile(path))
        return *key;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, error);
    if (error)
        throw InOutErrorFromSystem(error.value());
    ::chmod(folder.c_str(), 0700);
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0) {
        // Another instance made it first: take that one.
        if (errno == EEXIST)
            return ReadKeyFile(path).value();
        throw InOutErrorFromSystem(errno);
    }
    const TPasswordProtection::TKey key = RandomKey();
    try {
        if (WriteAll(handle, std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) < key.size())
            throw InOutErrorFromSystem(errno);
        if (::fsync(handle) != 0)
            throw InOutErrorFromSystem(errno);
    } catch (...) {
        ::close(handle);
        ::unlink(path.c_str());
        throw;
    }
    ::close(handle);
    return key;
}

// The key kept in the secret store, made and stored there on first use;
// nullopt when no secret store answers.
std::optional<TPasswordProtection::TKey> KeyFromSecretStore()
{
    // The keychain jobs need an event loop, which needs the application object.
    if (QCoreApplication::instance() == nullptr)
        return std::nullopt;
    {
        QKeychain::ReadPasswordJob reading{QString::fromLatin1(KeychainService)};
        reading.setKey(QString::fromLatin1(KeychainKey));
        if (!RunJob(reading))
            return std::nullopt;
        if (reading.error() == QKeychain::NoError) {
            const QByteArray data = reading.binaryData();
            TPasswordProtection::TKey key{};
            if (data.size() != static_cast<qsizetype>(key.size()))
                throw Exception("The password key in the secret store is damaged.");
            std::copy(data.begin(), data.end(), key.begin());
            return key;
        }
        if (reading.error() != QKeychain::EntryNotFound)
            return std::nullopt;
    }
    // A key file left from a run without a secret store keeps its passwords readable.
    const TPasswordProtection::TKey key = ReadKeyFile(TPasswordProtection::KeyFilePath()).value_or(RandomKey());
    QKeychain::WritePasswordJob writing{QString::fromLatin1(KeychainService)};
    writing.setKey(QString::fromLatin1(KeychainKey));
    writing.setBinaryData(QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size())));
    if (!RunJob(writing) || writing.error() != QKeychain::NoError)
        return std::nullopt;
    return key;
}

} // namespace

EPasswordUnreadable::EPasswordUnreadable()
    : Exception("The password of this account cannot be read on this computer; enter it again.")
{
}

TPasswordProtection::TPasswordProtection(const TKey& key, TKeySource source) : FKey(key), FSource(source) {}

TPasswordProtection TPasswordProtection::ForCurrentUser()
{
    if (const auto key = KeyFromSecretStore())
        return TPasswordProtection(*key, TKeySource::SecretStore);
    return TPasswordProtection(KeyFromKeyFile(), TKeySource::KeyFile);
}

std::string TPasswordProtection::KeyFilePath()
{
    return UserFilePath(TUserFolder::Data, "korvendo", "password.key");
}

bool TPasswordProtection::IsProtectedLine(std::string_view line)
{
    return line.starts_with(ProtectedLinePrefix);
}

std::string TPasswordProtection::Protect(std::string_view password, std::string_view address) const
{
    std::string sealed(NonceLength + password.size() + TagLength, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    auto* cipherText = nonce + NonceLength;
    if (RAND_bytes(nonce, NonceLength) != 1)
        throw Exception("No random nonce can be made for the password.");
    const TCipherContext context = NewCipherContext();
    int length = 0;
    int finalLength = 0;
    const bool sealedOk = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, FKey.data(), nonce) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(address.data()),
               static_cast<int>(address.size())) == 1
        && EVP_EncryptUpdate(context.get(), cipherText, &length, reinterpret_cast<const unsigned char*>(password.data()),
               static_cast<int>(password.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagLength, cipherText + password.size()) == 1;
    if (!sealedOk)
        throw Exception("The password cannot be protected.");
    const QByteArray encoded = QByteArray(sealed.data(), static_cast<qsizetype>(sealed.size())).toBase64();
    return std::string(ProtectedLinePrefix) + encoded.toStdString();
}

std::optional<std::string> TPasswordProtection::Unprotect(std::string_view line, std::string_view address) const
{
    if (!IsProtectedLine(line))
        return std::string(line);
    line.remove_prefix(ProtectedLinePrefix.size());
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(line.data(), static_cast<qsizetype>(line.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < NonceLength + TagLength)
        return std::nullopt;
    const QByteArray& sealed = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* cipherText = nonce + NonceLength;
    const int cipherLength = static_cast<int>(sealed.size()) - NonceLength - TagLength;
    std::string password(static_cast<size_t>(cipherLength), '\0');
    // The tag is only read, but the cipher's interface takes it unqualified.
    unsigned char tag[TagLength];
    std::copy(cipherText + cipherLength, cipherText + cipherLength + TagLength, tag);
    const TCipherContext context = NewCipherContext();
    int length = 0;
    int finalLength = 0;
    const bool opened = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, FKey.data(), nonce) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(address.data()),
               static_cast<int>(address.size())) == 1
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(password.data()), &length, cipherText,
               cipherLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagLength, tag) == 1
        && EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(password.data()) + length, &finalLength) == 1;
    if (!opened)
        return std::nullopt;
    return password;
}
