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
#include <functional>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* KeychainService = "Korvendo";
constexpr const char* KeychainKey = "accounts-password-key";
constexpr int NonceLength = 12;
constexpr int TagLength = 16;
// How long an empty key file is given to be filled, and how often it is looked at meanwhile.
constexpr std::chrono::milliseconds KeyBeingMadeWait{1000};
constexpr std::chrono::milliseconds KeyBeingMadePoll{50};

// The unit's texts, in one place.
namespace Text {
constexpr const char* Unreadable = "Heslo tohoto účtu nelze na tomto počítači přečíst; zadejte ho znovu.";
constexpr const char* NoCipher = "Šifru hesel nelze připravit.";
constexpr const char* NoNonce = "Pro heslo nelze vytvořit náhodnou hodnotu.";
constexpr const char* NotSealed = "Heslo nelze zašifrovat.";
constexpr const char* NoRandomKey = "nelze vytvořit náhodný klíč";
constexpr const char* DamagedStoreKey = "klíč v úložišti hesel je poškozený";
std::string KeyFailure(const std::string& reason)
{
    return "Klíč hesel nelze získat: " + reason + ".";
}
std::string DamagedKeyFile(const std::string& path)
{
    return "soubor s klíčem " + path + " je poškozený";
}
std::string KeyFileUnreadable(const std::string& path, const std::string& why)
{
    return "soubor s klíčem " + path + " nelze přečíst (" + why + ")";
}
std::string KeyFileNotMade(const std::string& path, const std::string& why)
{
    return "soubor s klíčem " + path + " nelze vytvořit (" + why + ")";
}
std::string NoAnswer(std::chrono::milliseconds wait)
{
    return "úložiště hesel neodpovědělo do " + IntToStr(static_cast<int64_t>(wait.count() / 1000)) + " s";
}
std::string Refused(const std::string& why)
{
    return "úložiště hesel odmítlo klíč vydat: " + why;
}
std::string NotTaken(const std::string& why)
{
    return "úložiště hesel klíč nepřijalo: " + why;
}
std::string NothingProtected(const std::string& reason)
{
    return "V tomto běhu nelze chránit žádné heslo, protože " + reason
        + "; bez klíče se soubor účtů nezapisuje a změna zůstane jen do ukončení programu Korvendo.";
}
} // namespace Text

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

TCipherContext NewCipherContext()
{
    TCipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw Exception(Text::NoCipher);
    return context;
}

TPasswordProtection::TKey RandomKey()
{
    TPasswordProtection::TKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw EPasswordKeyFailure(Text::NoRandomKey);
    return key;
}

// Runs a keychain job in a local event loop, the one loop besides the event
// pump's (EventPump.h), and hands it to finished if it ends within the wait;
// false when the store did not answer in time. The job lives on its own: a
// job given up on ends when the store answers at last, and deletes itself
// then, with nobody listening to it any more, so that a late answer reaches
// nothing that is gone. A job still waiting when the program ends goes with
// the application object.
template <class TJob>
bool RunJob(TJob* job, std::chrono::milliseconds wait, const std::function<void(const TJob&)>& finished)
{
    job->setParent(QCoreApplication::instance());
    job->setAutoDelete(true);
    QEventLoop loop;
    bool ended = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job*) {
        ended = true;
        finished(*job);
        loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    return ended;
}

// What the key file holds.
struct TKeyFileContents {
    enum class TKind : uint8_t { Key, Absent, Empty, Damaged } Kind;
    TPasswordProtection::TKey Key{};
};

TKeyFileContents ReadKeyFileOnce(const std::string& path)
{
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0) {
        if (errno == ENOENT)
            return {TKeyFileContents::TKind::Absent};
        throw EPasswordKeyFailure(Text::KeyFileUnreadable(path, InOutErrorFromSystem(errno).Message()));
    }
    TKeyFileContents contents{TKeyFileContents::TKind::Key};
    unsigned char extra = 0;
    const ssize_t got = ::read(handle, contents.Key.data(), contents.Key.size());
    const int error = errno;
    const ssize_t more = got == static_cast<ssize_t>(contents.Key.size()) ? ::read(handle, &extra, 1) : 0;
    ::close(handle);
    if (got < 0)
        throw EPasswordKeyFailure(Text::KeyFileUnreadable(path, InOutErrorFromSystem(error).Message()));
    if (got == 0)
        contents.Kind = TKeyFileContents::TKind::Empty;
    else if (got != static_cast<ssize_t>(contents.Key.size()) || more != 0)
        contents.Kind = TKeyFileContents::TKind::Damaged;
    return contents;
}

// Takes an empty key file away, unless a key was written into it meanwhile.
void RemoveEmptyKeyFile(const std::string& path)
{
    // Moved aside first, so that of two runs only one takes it, and only
    // the empty file it looked at.
    const std::string aside = path + ".empty." + std::to_string(::getpid());
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return;
    struct stat status {};
    if (::stat(aside.c_str(), &status) == 0 && status.st_size > 0)
        ::link(aside.c_str(), path.c_str());
    ::unlink(aside.c_str());
}

// What a key file that holds anything but a key gives.
enum class TDamagedKeyFile : uint8_t { Raises, OpensNothing };

std::optional<TPasswordProtection::TKey> ReadKeyFile(
    const std::string& path, TDamagedKeyFile damaged = TDamagedKeyFile::Raises)
{
    for (auto waited = std::chrono::milliseconds(0);; waited += KeyBeingMadePoll) {
        const TKeyFileContents contents = ReadKeyFileOnce(path);
        switch (contents.Kind) {
        case TKeyFileContents::TKind::Key:
            return contents.Key;
        case TKeyFileContents::TKind::Absent:
            return std::nullopt;
        case TKeyFileContents::TKind::Damaged:
            if (damaged == TDamagedKeyFile::OpensNothing)
                return std::nullopt;
            throw EPasswordKeyFailure(Text::DamagedKeyFile(path));
        case TKeyFileContents::TKind::Empty:
            // A run of an earlier make wrote the file at its own name: it may
            // be doing so now, or have been killed at it.
            if (waited >= KeyBeingMadeWait) {
                RemoveEmptyKeyFile(path);
                return std::nullopt;
            }
            std::this_thread::sleep_for(KeyBeingMadePoll);
        }
    }
}

// Links a new key file in at the path; false when there is one already.
bool PlaceKeyFile(const std::string& path, const TPasswordProtection::TKey& key)
{
    try {
        CreateFolderOf(path);
        TFileReplacement file(path, 0600, true);
        file.Write(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
        return file.CommitIfAbsent();
    } catch (const EInOutError& error) {
        throw EPasswordKeyFailure(Text::KeyFileNotMade(path, error.Message()));
    }
}

// The key file's key, the file made when there is none yet.
TPasswordProtection::TKey KeyFromKeyFile()
{
    const std::string path = TPasswordProtection::KeyFilePath();
    // Another run that made it first has its key read at the next turn; only
    // an empty file put there again and again takes more.
    for (int turn = 0; turn < 3; ++turn) {
        if (const auto key = ReadKeyFile(path))
            return *key;
        const TPasswordProtection::TKey key = RandomKey();
        if (PlaceKeyFile(path, key))
            return key;
    }
    throw EPasswordKeyFailure(Text::KeyFileNotMade(path, InOutErrorFromSystem(EEXIST).Message()));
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
    auto* reading = new QKeychain::ReadPasswordJob(QString::fromLatin1(KeychainService));
    reading->setKey(QString::fromLatin1(KeychainKey));
    TStoreReply reply(TStoreReply::TKind::NoAnswer, Text::NoAnswer(wait));
    // Raised once the loop has ended: nothing is thrown through the store's signal.
    bool damaged = false;
    RunJob<QKeychain::ReadPasswordJob>(reading, wait, [&reply, &damaged](const QKeychain::ReadPasswordJob& job) {
        switch (job.error()) {
        case QKeychain::NoError: {
            const QByteArray data = job.binaryData();
            damaged = data.size() != static_cast<qsizetype>(reply.Key.size());
            if (!damaged)
                std::copy(data.begin(), data.end(), reply.Key.begin());
            reply.Kind = TStoreReply::TKind::Key;
            return;
        }
        case QKeychain::EntryNotFound:
            reply.Kind = TStoreReply::TKind::NoEntry;
            return;
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            reply.Why = Text::Refused(job.errorString().toStdString());
            return;
        default:
            reply.Kind = TStoreReply::TKind::Unreachable;
        }
    });
    if (damaged)
        throw EPasswordKeyFailure(Text::DamagedStoreKey);
    return reply;
}

// Why the store did not take the key; empty once it has it.
std::string WriteStoreKey(const TPasswordProtection::TKey& key, std::chrono::milliseconds wait)
{
    auto* writing = new QKeychain::WritePasswordJob(QString::fromLatin1(KeychainService));
    writing->setKey(QString::fromLatin1(KeychainKey));
    writing->setBinaryData(QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size())));
    std::string why = Text::NoAnswer(wait);
    RunJob<QKeychain::WritePasswordJob>(writing, wait, [&why](const QKeychain::WritePasswordJob& job) {
        why = job.error() == QKeychain::NoError ? std::string() : Text::NotTaken(job.errorString().toStdString());
    });
    return why;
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

EPasswordUnreadable::EPasswordUnreadable() : Exception(Text::Unreadable) {}

EPasswordKeyFailure::EPasswordKeyFailure(std::string reason)
    : Exception(Text::KeyFailure(reason)), FReason(std::move(reason))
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
        throw Exception(Text::NothingProtected(FReason));
    std::string sealed(NonceLength + password.size() + TagLength, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    auto* cipherText = nonce + NonceLength;
    if (RAND_bytes(nonce, NonceLength) != 1)
        throw Exception(Text::NoNonce);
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
        throw Exception(Text::NotSealed);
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
