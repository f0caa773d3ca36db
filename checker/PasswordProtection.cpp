#include "PasswordProtection.h"

#include "FileWrite.h"
#include "SysUtils.h"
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
bool RunJob(QKeychain::Job& job, std::chrono::milliseconds wait)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    timeout.start(wait);
    job.start();
    loop.exec();
    return timeout.isActive();
}

std::string NoAnswer(std::chrono::milliseconds wait)
{
    return "the secret store did not answer within " + IntToStr(static_cast<int64_t>(wait.count() / 1000))
        + " seconds";
}

// What a key file that holds anything but a key gives.
enum class TDamagedKeyFile : uint8_t { Raises, OpensNothing };

std::optional<TPasswordProtection::TKey> ReadKeyFile(
    const std::string& path, TDamagedKeyFile damaged = TDamagedKeyFile::Raises)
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
    if (got == static_cast<ssize_t>(key.size()) && more == 0)
        return key;
    if (damaged == TDamagedKeyFile::OpensNothing)
        return std::nullopt;
    throw Exception("The password key file " + path + " is damaged.");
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

// What the secret store said when asked for the key.
struct TStoreReply {
    enum class TKind : uint8_t {
        Key,         // Key holds the stored key
        NoEntry,     // the store is there and holds no key
        Unreachable, // no store: no session bus, no service
        NoAnswer,    // a store that gives no key: silent, or refusing; Why says which
    };
    explicit TStoreReply(TKind kind, std::string why = {}) : Kind(kind), Why(std::move(why)) {}
    TKind Kind;
    TPasswordProtection::TKey Key{};
    std::string Why;
};

TStoreReply ReadStoreKey(std::chrono::milliseconds wait)
{
    // The keychain jobs need an event loop, which needs the application object.
    if (QCoreApplication::instance() == nullptr)
        return TStoreReply(TStoreReply::TKind::Unreachable);
    QKeychain::ReadPasswordJob reading{QString::fromLatin1(KeychainService)};
    reading.setKey(QString::fromLatin1(KeychainKey));
    if (!RunJob(reading, wait))
        return TStoreReply(TStoreReply::TKind::NoAnswer, NoAnswer(wait));
    switch (reading.error()) {
    case QKeychain::NoError: {
        const QByteArray data = reading.binaryData();
        TStoreReply reply(TStoreReply::TKind::Key);
        if (data.size() != static_cast<qsizetype>(reply.Key.size()))
            throw Exception("The password key in the secret store is damaged.");
        std::copy(data.begin(), data.end(), reply.Key.begin());
        return reply;
    }
    case QKeychain::EntryNotFound:
        return TStoreReply(TStoreReply::TKind::NoEntry);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return TStoreReply(TStoreReply::TKind::NoAnswer,
            "the secret store refused to give the key: " + reading.errorString().toStdString());
    default:
        return TStoreReply(TStoreReply::TKind::Unreachable);
    }
}

// Why the store did not take the key; empty once it has it.
std::string WriteStoreKey(const TPasswordProtection::TKey& key, std::chrono::milliseconds wait)
{
    QKeychain::WritePasswordJob writing{QString::fromLatin1(KeychainService)};
    writing.setKey(QString::fromLatin1(KeychainKey));
    writing.setBinaryData(QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size())));
    if (!RunJob(writing, wait))
        return NoAnswer(wait);
    if (writing.error() != QKeychain::NoError)
        return "the secret store did not take the key: " + writing.errorString().toStdString();
    return {};
}

QByteArray Base64(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
}

std::optional<std::string> FromBase64(std::string_view text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

// A protected line without its prefix: the sealed password, and the address
// it was protected for when the line names one.
struct TLineParts {
    std::string_view Sealed;
    std::optional<std::string_view> Address;
};

TLineParts PartsOf(std::string_view line)
{
    line.remove_prefix(TPasswordProtection::ProtectedLinePrefix.size());
    const size_t mark = line.find(TPasswordProtection::AddressMark);
    if (mark == std::string_view::npos)
        return {line, std::nullopt};
    return {line.substr(0, mark), line.substr(mark + 1)};
}

// The address the line was protected for: the one it names, or the
// account's; nullopt for a name that is no base64.
std::optional<std::string> ProtectedFor(const TLineParts& parts, std::string_view accountAddress)
{
    if (parts.Address)
        return FromBase64(*parts.Address);
    return std::string(accountAddress);
}

// The password sealed in base64 under the key for the address.
std::optional<std::string> OpenSealed(const TPasswordProtection::TKey& key, std::string_view base64,
    std::string_view address)
{
    const std::optional<std::string> decoded = FromBase64(base64);
    if (!decoded || decoded->size() < NonceLength + TagLength)
        return std::nullopt;
    const std::string& sealed = *decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const auto* cipherText = nonce + NonceLength;
    const int cipherLength = static_cast<int>(sealed.size()) - NonceLength - TagLength;
    std::string password(static_cast<size_t>(cipherLength), '\0');
    // The tag is only read, but the cipher's interface takes it unqualified.
    unsigned char tag[TagLength];
    std::copy(cipherText + cipherLength, cipherText + cipherLength + TagLength, tag);
    const TCipherContext context = NewCipherContext();
    int length = 0;
    int finalLength = 0;
    const bool opened = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1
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

} // namespace

EPasswordUnreadable::EPasswordUnreadable()
    : Exception("The password of this account cannot be read on this computer; enter it again.")
{
}

TPasswordProtection::TPasswordProtection(const TKey& key, TKeySource source) : TPasswordProtection(key, source, {}) {}

TPasswordProtection::TPasswordProtection(std::optional<TKey> key, TKeySource source, std::string reason)
    : FKey(key), FSource(source), FReason(std::move(reason))
{
}

TPasswordProtection TPasswordProtection::WithoutKey(std::string reason)
{
    return TPasswordProtection(std::nullopt, TKeySource::None, std::move(reason));
}

TPasswordProtection TPasswordProtection::ForCurrentUser(std::chrono::milliseconds storeWait)
{
    TStoreReply reply = ReadStoreKey(storeWait);
    if (reply.Kind == TStoreReply::TKind::Unreachable)
        return TPasswordProtection(KeyFromKeyFile(), TKeySource::KeyFile);
    // Beside the store's key a damaged key file is left alone, as it opens nothing.
    const std::optional<TKey> keyFileKey = ReadKeyFile(KeyFilePath(),
        reply.Kind == TStoreReply::TKind::Key ? TDamagedKeyFile::OpensNothing : TDamagedKeyFile::Raises);
    if (reply.Kind == TStoreReply::TKind::NoEntry) {
        // A key file left from a run without a secret store keeps its passwords readable.
        reply.Key = keyFileKey.value_or(RandomKey());
        reply.Why = WriteStoreKey(reply.Key, storeWait);
        reply.Kind = reply.Why.empty() ? TStoreReply::TKind::Key : TStoreReply::TKind::NoAnswer;
    }
    if (reply.Kind == TStoreReply::TKind::NoAnswer) {
        if (keyFileKey)
            return TPasswordProtection(*keyFileKey, TKeySource::KeyFile);
        return WithoutKey(reply.Why);
    }
    TPasswordProtection protection(reply.Key, TKeySource::SecretStore);
    protection.FKeyFileKey = keyFileKey;
    return protection;
}

std::string TPasswordProtection::KeyFilePath()
{
    return UserFilePath(TUserFolder::Data, "korvendo", "password.key");
}

void TPasswordProtection::RemoveKeyFile()
{
    if (::unlink(KeyFilePath().c_str()) != 0 && errno != ENOENT)
        throw InOutErrorFromSystem(errno);
    FKeyFileKey.reset();
}

bool TPasswordProtection::IsProtectedLine(std::string_view line)
{
    return line.starts_with(ProtectedLinePrefix);
}

std::string TPasswordProtection::KeptLine(std::string_view line, std::string_view lineAddress, std::string_view newAddress)
{
    if (!IsProtectedLine(line))
        return std::string(line);
    const TLineParts parts = PartsOf(line);
    const std::optional<std::string> protectedFor = ProtectedFor(parts, lineAddress);
    // A name that is no base64 opens nothing: it stays as it came.
    if (!protectedFor)
        return std::string(line);
    std::string kept = std::string(ProtectedLinePrefix) + std::string(parts.Sealed);
    if (*protectedFor != newAddress)
        kept += AddressMark + Base64(*protectedFor).toStdString();
    return kept;
}

std::string TPasswordProtection::Protect(std::string_view password, std::string_view address) const
{
    if (!FKey)
        throw Exception("No password can be protected in this run, as " + FReason
            + "; without it the accounts file is not written, and the change is kept only until Korvendo ends.");
    std::string sealed(NonceLength + password.size() + TagLength, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    auto* cipherText = nonce + NonceLength;
    if (RAND_bytes(nonce, NonceLength) != 1)
        throw Exception("No random nonce can be made for the password.");
    const TCipherContext context = NewCipherContext();
    int length = 0;
    int finalLength = 0;
    const bool sealedOk = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, FKey->data(), nonce) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(address.data()),
               static_cast<int>(address.size())) == 1
        && EVP_EncryptUpdate(context.get(), cipherText, &length, reinterpret_cast<const unsigned char*>(password.data()),
               static_cast<int>(password.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagLength, cipherText + password.size()) == 1;
    if (!sealedOk)
        throw Exception("The password cannot be protected.");
    return std::string(ProtectedLinePrefix) + Base64(sealed).toStdString();
}

std::optional<std::string> TPasswordProtection::Unprotect(std::string_view line, std::string_view address) const
{
    if (!IsProtectedLine(line))
        return std::string(line);
    const TLineParts parts = PartsOf(line);
    const std::optional<std::string> protectedFor = ProtectedFor(parts, address);
    if (!protectedFor)
        return std::nullopt;
    for (const std::optional<TKey>* key : {&FKey, &FKeyFileKey}) {
        if (!*key)
            continue;
        if (auto password = OpenSealed(**key, parts.Sealed, *protectedFor))
            return password;
    }
    return std::nullopt;
}
