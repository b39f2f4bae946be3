#pragma once

#include "support/InMemoryKeychain.h"

#include <QString>
#include <QTemporaryDir>

// For the lifetime of one test: a fresh, empty data home (so the private data folder
// is new) and an in-memory keychain installed in SecureStore. Both are put back
// as they were when the sandbox goes.
class SecureStoreSandbox {
public:
    SecureStoreSandbox();
    ~SecureStoreSandbox();
    SecureStoreSandbox(const SecureStoreSandbox &) = delete;
    SecureStoreSandbox &operator=(const SecureStoreSandbox &) = delete;

    InMemoryKeychain &keychain() { return m_keychain; }
    // $XDG_DATA_HOME of the sandbox, and the private data folder inside it.
    QString dataHome() const;
    QString folder() const;
    QString filePath(const QString &name) const { return folder() + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_home;
    InMemoryKeychain m_keychain;
    QByteArray m_previousDataHome;
    class Keychain *m_previousKeychain = nullptr;
};
