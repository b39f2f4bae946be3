#pragma once

#include "platform/Keychain.h"

// Keychain items in the desktop's Secret Service (GNOME Keyring, KeePassXC, KWallet)
// through libsecret's synchronous calls. Items are stored in the default collection
// under a schema of our own with the attributes "service" and "account".
class SecretServiceKeychain final : public Keychain {
public:
    ReadResult read(const QString &service, const QString &account) override;
    Status update(const QString &service, const QString &account, const QByteArray &value) override;
    Status add(const QString &service, const QString &account, const QByteArray &value) override;
    Status remove(const QString &service, const QString &account) override;
};
