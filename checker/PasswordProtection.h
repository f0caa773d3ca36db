// Protection of the passwords kept in the accounts file: AES-256-GCM under a
// random key of the user's, kept in the desktop's secret store, or in a key
// file of the user's alone when no secret store answers.
#pragma once

#include "SysUtils.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A protected password line that cannot be unprotected with this user's key.
class EPasswordUnreadable : public Exception {
public:
    EPasswordUnreadable();
};

class TPasswordProtection {
public:
    using TKey = std::array<unsigned char, 32>;

    // The user's key: from the secret store (service "Korvendo"), made and
    // stored there on first use; else from the key file "password.key" in
    // $XDG_DATA_HOME/korvendo/ (else ~/.local/share/korvendo/), created once
    // with mode 0600. Raises EInOutError when neither can be had.
    static TPasswordProtection ForCurrentUser();
    // Where ForCurrentUser found its key, for tests and diagnostics.
    enum class TKeySource : uint8_t { SecretStore, KeyFile, Given };
    TKeySource KeySource() const { return FSource; }

    explicit TPasswordProtection(const TKey& key, TKeySource source = TKeySource::Given);

    // ProtectedLinePrefix, then base64 of nonce (12 bytes), ciphertext and tag
    // (16 bytes); the address is the associated data.
    std::string Protect(std::string_view password, std::string_view address) const;
    // The password of a protected line, nullopt when this key and address do
    // not open it. A line that is not protected is the password itself.
    std::optional<std::string> Unprotect(std::string_view line, std::string_view address) const;
    static bool IsProtectedLine(std::string_view line);

    static constexpr std::string_view ProtectedLinePrefix = "{KV-AES256GCM}";

    // The key file's path.
    static std::string KeyFilePath();

private:
    TKey FKey;
    TKeySource FSource;
};
