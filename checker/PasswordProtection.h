// Protection of the passwords kept in the accounts file: AES-256-GCM under a
// random key of the user's, kept in the desktop's secret store, or in a key
// file of the user's alone where there is no secret store.
#pragma once

#include "SysUtils.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A protected password line that cannot be unprotected with this user's key.
class EPasswordUnreadable : public Exception {
public:
    EPasswordUnreadable();
};

// The user's key cannot be had; Reason says why, as a clause that a text
// about what follows from it takes in ("the key file ... is damaged").
class EPasswordKeyFailure : public Exception {
public:
    explicit EPasswordKeyFailure(std::string reason);
    const std::string& Reason() const { return FReason; }

private:
    std::string FReason;
};

class TPasswordProtection {
public:
    using TKey = std::array<unsigned char, 32>;

    static constexpr std::chrono::milliseconds SecretStoreWait{15000};

    // The user's key, made at most once and kept in one place:
    // - the secret store's (service "Korvendo"), made and stored there on
    //   first use, from the key file's key when there is one;
    // - where no secret store can be reached (no session bus, no service),
    //   the key file "password.key" in $XDG_DATA_HOME/korvendo/ (else
    //   ~/.local/share/korvendo/), made once with mode 0600 under a hidden
    //   name and linked in at its own, so that it is never seen half
    //   written and of two runs making it at once the first one's stays;
    //   an empty one, left by a run killed while it wrote the file at its
    //   own name, is given a moment to be filled and is then no key at all;
    // - where a store is there but gives no key (it does not answer within
    //   storeWait, as a locked keyring waiting for its password, or refuses
    //   to), the key file's when there is one, else none: a new key would
    //   leave the passwords protected in this run unreadable once the store
    //   answers again, or the other way round.
    // A key file beside the store's key still opens the lines protected with
    // its key (KeyFileBesideStore); a damaged one there opens nothing. Raises
    // EPasswordKeyFailure when the key file is damaged, cannot be read or
    // cannot be made, or the store's key is damaged.
    static TPasswordProtection ForCurrentUser(std::chrono::milliseconds storeWait = SecretStoreWait);
    // Where ForCurrentUser found its key, for tests and diagnostics.
    enum class TKeySource : uint8_t { SecretStore, KeyFile, Given, None };
    TKeySource KeySource() const { return FSource; }

    explicit TPasswordProtection(const TKey& key, TKeySource source = TKeySource::Given);
    // No key at all, for the reason given ("the secret store ..."): lines
    // that are not protected are still read, protected ones are not opened,
    // and Protect raises, saying why.
    static TPasswordProtection WithoutKey(std::string reason);

    // ProtectedLinePrefix, then base64 of nonce (12 bytes), ciphertext and tag
    // (16 bytes); the address is the associated data.
    std::string Protect(std::string_view password, std::string_view address) const;
    // The password of a protected line, nullopt when neither this key nor the
    // key file's beside it opens it for the address (or for the address the
    // line names, see KeptLine). A line that is not protected is the password
    // itself.
    std::optional<std::string> Unprotect(std::string_view line, std::string_view address) const;
    static bool IsProtectedLine(std::string_view line);
    // A protected line that could not be opened, kept for an account whose
    // address changes from lineAddress to newAddress: it names the address it
    // was protected for (after AddressMark, in base64) unless that is the new
    // one, so that the right key opens it later all the same.
    static std::string KeptLine(std::string_view line, std::string_view lineAddress, std::string_view newAddress);

    static constexpr std::string_view ProtectedLinePrefix = "{KV-AES256GCM}";
    static constexpr char AddressMark = ' ';

    // The key file's path.
    static std::string KeyFilePath();
    // Whether the store holds the key and a key file lies beside it: every
    // line is then to be protected again under the store's key, and the key
    // file removed with RemoveKeyFile, so that the user's files alone open no
    // password.
    bool KeyFileBesideStore() const { return FSource == TKeySource::SecretStore && FKeyFileKey.has_value(); }
    // Removes the key file; its key opens nothing from then on.
    void RemoveKeyFile();

private:
    TPasswordProtection(std::optional<TKey> key, TKeySource source, std::string reason);

    std::optional<TKey> FKey;
    TKeySource FSource;
    // Why there is no key.
    std::string FReason;
    // The key file's key beside the store's: it only opens lines.
    std::optional<TKey> FKeyFileKey;
};
