/*
 * Swaps the process-wide data home and keychain for private ones. The old values are read in the
 * initialiser list, before the constructor body replaces them.
 */
#include "support/SecureStoreSandbox.h"

#include "core/SecureStore.h"

SecureStoreSandbox::SecureStoreSandbox()
    : m_previousDataHome(qgetenv("XDG_DATA_HOME")), m_previousKeychain(SecureStore::keychain())
{
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    SecureStore::setKeychain(&m_keychain);
}

SecureStoreSandbox::~SecureStoreSandbox()
{
    // Runs before m_keychain is destroyed, so SecureStore is not left pointing at it.
    SecureStore::setKeychain(m_previousKeychain);
    qputenv("XDG_DATA_HOME", m_previousDataHome);
}

QString SecureStoreSandbox::dataHome() const { return m_home.path() + QStringLiteral("/data"); }

QString SecureStoreSandbox::folder() const { return dataHome() + QLatin1Char('/') + SecureStore::folderName; }
