#pragma once

#include "platform/Keychain.h"

// Keychain items in the desktop's Secret Service (GNOME Keyring, KeePassXC, KWallet)
// through libsecret's synchronous calls. Items are stored in the default collection
// under a schema of our own with the attributes "service" and "account". The calls wait on
// D-Bus and on unlock prompts: they belong on a worker thread.
class SecretServiceKeychain final : public Keychain {
public:
    ReadResult read(const QString &service, const QString &account) override;
    ReadResult readQuietly(const QString &service, const QString &account) override;
    Status update(const QString &service, const QString &account, const QByteArray &value) override;
    Status add(const QString &service, const QString &account, const QByteArray &value) override;
    Status remove(const QString &service, const QString &account) override;
};
