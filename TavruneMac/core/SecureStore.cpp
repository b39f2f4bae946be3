/*
 * Seals records into files of one private folder and opens them again, with the key held in
 * file-wide state that g_mutex guards. A save goes from the name check through key, cipher, folder
 * and damaged-file rename to the write; a load leaves marks in g_awaitingKey and g_damaged that
 * later saves and removals obey. Whichever path needs the key first claims the single request with
 * claimKeyRequest and must end it with settleKeyRequest. The mutex is held for short state changes
 * and released before a keychain call, since such a call can block.
 */
#include "core/SecureStore.h"

#include "core/PrivateFile.h"
#include "core/StrictJson.h"

#include "platform/Keychain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

Keychain *g_keychain = nullptr;

// The storage key and the files that wait for it or failed to open; guarded by g_mutex.
enum class KeyState { unknown, asking, ready, unreadable };
QMutex g_mutex;
// claimKeyRequest moves unknown or unreadable to asking, and settleKeyRequest moves asking to
// ready or unreadable. File operations start a request from unknown only, so a locked keyring does
// not cost them a keychain call each time.
KeyState g_keyState = KeyState::unknown;
QByteArray g_storageKey;
// Both sets hold plain file names, not paths, and live in memory only: a new run learns the marks
// again from its loads.
QSet<QString> g_awaitingKey;
QSet<QString> g_damaged;

const QByteArray cacheDirTag = "Signature: 8a477f597d28d172789f06886806bc55\n"
                               "# This file marks Tavrune's private data folder as one that backups skip.\n"
                               "# For information about cache directory tags see https://bford.info/cachedir/\n";

void ensureSodium()
{
    // A function-local static is initialised once, even with several threads arriving together.
    // sodium_init returns 1 when the library was set up before, hence the test for >= 0.
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
}

// Reads errno, so call it straight after the failing system call, before another one can overwrite
// the value.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A plain name inside the folder: records never name paths.
bool isPlainFileName(const QString &name)
{
    // "a/b" and ".." could lead out of the folder, and a NUL would cut the name short once it is
    // handed to the system as a C string.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Makes the folder and any missing parents, each 0700.
bool makeFolders(const QString &path, QString *reason)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to notice
    // that the name is taken.
    if (info.exists() || info.isSymLink()) {
        *reason = QStringLiteral("%1 exists and is not a folder").arg(path);
        return false;
    }
    // Recursion makes the topmost missing folder first: with only /a present, /a/b/c makes /a/b
    // and then /a/b/c. It ends at the root, whose parent is itself.
    const QString parent = info.absolutePath();
    if (parent != path && !makeFolders(parent, reason))
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0) {
        // Another thread or process may have made the folder between the check above and mkdir;
        // that counts as success.
        if (errno == EEXIST && QFileInfo(path).isDir())
            return true;
        *reason = QStringLiteral("%1: %2").arg(path, systemError());
        return false;
    }
    // The umask may have taken bits the owner needs.
    if (::chmod(native.constData(), 0700) != 0) {
        *reason = QStringLiteral("%1: %2").arg(path, systemError());
        return false;
    }
    return true;
}

// Private whoever made the folder (a user who made it first gets 0755 from the umask).
bool makePrivate(const QString &folder, QString *reason)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        *reason = QStringLiteral("%1: %2").arg(folder, systemError());
        return false;
    }
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is not accepted as 0700 and
    // goes on to chmod.
    if ((info.st_mode & 07777) == 0700)
        return true;
    if (::chmod(native.constData(), 0700) != 0) {
        *reason = QStringLiteral("%1: %2").arg(folder, systemError());
        return false;
    }
    return true;
}

bool markExcludedFromBackups(const QString &folder, QString *reason)
{
    const QString path = folder + QStringLiteral("/CACHEDIR.TAG");
    QFile existing(path);
    // Only the leading bytes are compared, so a tag file with more text after them is kept. A
    // shorter or different file fails the comparison and is rewritten.
    if (existing.open(QIODevice::ReadOnly) && existing.read(cacheDirTag.size()) == cacheDirTag)
        return true;
    existing.close();
    if (auto failed = PrivateFile::write(path, cacheDirTag)) {
        *reason = *failed;
        return false;
    }
    return true;
}

}   // namespace

// --- errors

SecureStore::StoreError SecureStore::StoreError::keychain()
{
    // Failed reads in readItemChecked return this too; for the storage key, requestStorageKey
    // turns it into keyUnreadable.
    return {Kind::keychain,
            QStringLiteral("The device Keychain could not store an encryption key. "
                           "No unencrypted cache was written.")};
}

SecureStore::StoreError SecureStore::StoreError::keyUnreadable()
{
    return {Kind::keyUnreadable,
            QStringLiteral("The keyring is locked or not answering, so the encryption key "
                           "could not be read. Nothing was written.")};
}

SecureStore::StoreError SecureStore::StoreError::folder(const QString &reason)
{
    return {Kind::folder, QStringLiteral("The private data folder could not be prepared: %1").arg(reason)};
}

SecureStore::StoreError SecureStore::StoreError::file(const QString &reason) { return {Kind::file, reason}; }

SecureStore::StoreError SecureStore::StoreError::wrongSize()
{
    return {Kind::wrongSize, QStringLiteral("The sealed data has the wrong size.")};
}

SecureStore::StoreError SecureStore::StoreError::authentication()
{
    return {Kind::authentication, QStringLiteral("The sealed data could not be authenticated.")};
}

SecureStore::StoreError SecureStore::StoreError::json(const QString &reason)
{
    return {Kind::json, QStringLiteral("The record is not valid JSON: %1").arg(reason)};
}

// --- keychain items

void SecureStore::setKeychain(Keychain *keychain)
{
    // The cached key and the marks belong to the previous keychain: a key left here would seal
    // files under something the new one may not hold.
    QMutexLocker lock(&g_mutex);
    g_keychain = keychain;
    g_keyState = KeyState::unknown;
    g_storageKey.clear();
    g_awaitingKey.clear();
    g_damaged.clear();
}

Keychain *SecureStore::keychain() { return g_keychain; }

SecureStore::Result<std::optional<QByteArray>> SecureStore::readItemChecked(const QString &account)
{
    if (!g_keychain)
        return StoreError::keychain();
    Keychain::ReadResult read = g_keychain->read(service, account);
    switch (read.status) {
    case Keychain::Status::ok: return std::optional<QByteArray>(std::move(read.value));
    case Keychain::Status::notFound: return std::optional<QByteArray>();
    case Keychain::Status::failed: break;
    }
    return StoreError::keychain();
}

std::optional<QByteArray> SecureStore::readItem(const QString &account)
{
    const auto read = readItemChecked(account);
    return read ? read.value() : std::nullopt;
}

SecureStore::Outcome SecureStore::writeItem(const QByteArray &bytes, const QString &account)
{
    if (!g_keychain)
        return StoreError::keychain();
    switch (g_keychain->update(service, account, bytes)) {
    case Keychain::Status::ok: return std::nullopt;
    // Only a confirmed missing item leads to add. After a failed update the item may still exist,
    // so that case goes straight to the error.
    case Keychain::Status::notFound:
        if (g_keychain->add(service, account, bytes) == Keychain::Status::ok)
            return std::nullopt;
        break;
    case Keychain::Status::failed: break;
    }
    return StoreError::keychain();
}

SecureStore::Outcome SecureStore::deleteItem(const QString &account)
{
    if (!g_keychain)
        return StoreError::keychain();
    if (g_keychain->remove(service, account) == Keychain::Status::failed)
        return StoreError::keychain();
    return std::nullopt;
}

namespace {
// The key a read found, or a fresh one stored in its place when the keychain confirmed
// that there is none (or held another length).
SecureStore::Result<QByteArray> keyFromRead(const SecureStore::Result<std::optional<QByteArray>> &read,
                                            const QString &account)
{
    // A keychain that could not be read (locked, not running yet, timed out) may still
    // hold the key: replacing it would lock every sealed file away for good.
    if (!read)
        return read.error();
    // Length decides whether the item is usable: one of 16 bytes fails the test against 32 and is
    // overwritten below through writeItem.
    if (read.value() && read.value()->size() == SecureStore::keySize)
        return *read.value();
    ensureSodium();
    QByteArray key(SecureStore::keySize, Qt::Uninitialized);
    crypto_aead_chacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char *>(key.data()));
    // Storing comes before returning: files sealed under a key that was never stored could not be
    // opened in the next run.
    if (auto error = SecureStore::writeItem(key, account))
        return *error;
    return key;
}

// Claims the one request for the storage key; false (with the answer) when the key is
// known or another request is out.
bool claimKeyRequest(SecureStore::Result<QByteArray> *answer)
{
    QMutexLocker lock(&g_mutex);
    if (g_keyState == KeyState::ready) {
        *answer = g_storageKey;
        return false;
    }
    if (g_keyState == KeyState::asking) {
        *answer = SecureStore::StoreError::keyUnreadable();
        return false;
    }
    // Set under the same lock as the checks above, so two threads cannot both claim the request.
    // From here the caller must reach settleKeyRequest on every path; otherwise the state stays at
    // asking and later requests are turned away with keyUnreadable.
    g_keyState = KeyState::asking;
    return true;
}

// Ends a claimed request and passes the result through, so callers can return it directly.
SecureStore::Result<QByteArray> settleKeyRequest(SecureStore::Result<QByteArray> key)
{
    QMutexLocker lock(&g_mutex);
    if (key) {
        g_storageKey = key.value();
        g_keyState = KeyState::ready;
    } else {
        // Later file operations now fail at once, while claimKeyRequest still lets a new explicit
        // request through.
        g_keyState = KeyState::unreadable;
    }
    return key;
}

// The key for a file operation: no keychain call once the key is known or known to be
// unreadable; the first operation of a run asks.
SecureStore::Result<QByteArray> keyForFiles()
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_keyState == KeyState::ready)
            return g_storageKey;
        // Covers both asking and unreadable: a file operation does not wait for a request that is
        // already out.
        if (g_keyState != KeyState::unknown)
            return SecureStore::StoreError::keyUnreadable();
    }
    // Runs after the block above has released the lock, because requestStorageKey locks g_mutex
    // itself and a QMutex is not recursive.
    return SecureStore::requestStorageKey();
}
}   // namespace

SecureStore::Result<QByteArray> SecureStore::symmetricKey(const QString &account)
{
    return keyFromRead(readItemChecked(account), account);
}

SecureStore::Result<QByteArray> SecureStore::requestStorageKey()
{
    // Result has no default constructor, so this is a starting value; claimKeyRequest overwrites
    // it whenever it returns false.
    Result<QByteArray> answer = StoreError::keyUnreadable();
    if (!claimKeyRequest(&answer))
        return answer;
    const auto read = readItemChecked(storageAccount);
    // The read error becomes keyUnreadable here, the kind that makes loadBytes mark a file as
    // awaiting the key. A failure to store a fresh key, reported by keyFromRead below, keeps the
    // keychain kind instead.
    if (!read)
        return settleKeyRequest(StoreError::keyUnreadable());
    return settleKeyRequest(keyFromRead(read, storageAccount));
}

SecureStore::Result<QByteArray> SecureStore::checkStorageKey()
{
    Result<QByteArray> answer = StoreError::keyUnreadable();
    if (!claimKeyRequest(&answer))
        return answer;
    if (!g_keychain)
        return settleKeyRequest(StoreError::keyUnreadable());
    // Starts as an error, so a quiet read that failed leaves it untouched and keyFromRead returns
    // it without replacing the key. Only notFound becomes the empty value that allows a fresh one.
    Result<std::optional<QByteArray>> read = StoreError::keyUnreadable();
    Keychain::ReadResult quiet = g_keychain->readQuietly(service, storageAccount);
    if (quiet.status == Keychain::Status::ok)
        read = std::optional<QByteArray>(std::move(quiet.value));
    else if (quiet.status == Keychain::Status::notFound)
        read = std::optional<QByteArray>();
    return settleKeyRequest(keyFromRead(read, storageAccount));
}

bool SecureStore::storageKeyReady()
{
    QMutexLocker lock(&g_mutex);
    return g_keyState == KeyState::ready;
}

// Unlike setKeychain, this keeps the awaiting and damaged marks, which describe the files and not
// the key.
void SecureStore::forgetStorageKey()
{
    QMutexLocker lock(&g_mutex);
    g_keyState = KeyState::unknown;
    g_storageKey.clear();
}

bool SecureStore::awaitsKey(const QString &fileName)
{
    QMutexLocker lock(&g_mutex);
    return g_awaitingKey.contains(fileName);
}

void SecureStore::markDamaged(const QString &fileName)
{
    QMutexLocker lock(&g_mutex);
    g_damaged.insert(fileName);
}

// --- the folder

SecureStore::Result<QString> SecureStore::storageDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return StoreError::folder(QStringLiteral("no data location is known"));
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + folderName);
    QString reason;
    // The steps stop at the first failure, whose reason is reported. makePrivate is needed after
    // makeFolders, which returns early for a folder that already exists and leaves its mode as it
    // was.
    if (!makeFolders(path, &reason) || !makePrivate(path, &reason) || !markExcludedFromBackups(path, &reason))
        return StoreError::folder(reason);
    return path;
}

// --- sealed files

namespace {
// A file that failed to open becomes its one damaged copy (replacing an older copy)
// before anything replaces or removes it.
SecureStore::Outcome moveAsideIfDamaged(const QString &fileName, const QString &path)
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_damaged.contains(fileName))
            return std::nullopt;
    }
    const QFileInfo old(path);
    // With nothing at the path there is nothing to rename, and only the mark is dropped. A
    // dangling link counts as present, and rename moves the link itself.
    if (old.exists() || old.isSymLink()) {
        const QString aside = path + QStringLiteral(".damaged");
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
            return SecureStore::StoreError::file(
                QStringLiteral("Could not move %1 aside: %2").arg(path, systemError()));
    }
    // Reached only when the rename worked or was not needed, so a failed rename keeps the mark and
    // the next save or removal tries again.
    QMutexLocker lock(&g_mutex);
    g_damaged.remove(fileName);
    return std::nullopt;
}

// A file that is gone neither waits for the key nor needs moving aside.
void forgetMarks(const QString &fileName)
{
    QMutexLocker lock(&g_mutex);
    g_awaitingKey.remove(fileName);
    g_damaged.remove(fileName);
}

// Where a sealed file lives: a plain name in the private folder, which is made if missing.
SecureStore::Result<QString> sealedFilePath(const QString &fileName)
{
    if (!isPlainFileName(fileName))
        return SecureStore::StoreError::file(QStringLiteral("Not a file name: %1").arg(fileName));
    // Prepares the folder on each call, so one deleted or given another mode during the run is put
    // right before the file is used.
    const auto folder = SecureStore::storageDirectory();
    if (!folder)
        return folder.error();
    return QString(folder.value() + QLatin1Char('/') + fileName);
}
}   // namespace

SecureStore::Outcome SecureStore::saveBytes(const QByteArray &plaintext, const QString &fileName)
{
    // A bad name fails before the keychain is asked for a key.
    if (!isPlainFileName(fileName))
        return StoreError::file(QStringLiteral("Not a file name: %1").arg(fileName));
    // Its content is still unknown: it may hold what the user has done.
    if (awaitsKey(fileName))
        return StoreError::keyUnreadable();
    const auto key = keyForFiles();
    if (!key)
        return key.error();
    const auto sealed = seal(key.value(), plaintext);
    if (!sealed)
        return sealed.error();
    const auto located = sealedFilePath(fileName);
    if (!located)
        return located.error();
    const QString &path = located.value();

    // Comes after key, sealing and path have all succeeded: a failure in one of those leaves the
    // old file under its own name.
    if (auto error = moveAsideIfDamaged(fileName, path))
        return error;

    if (auto failed = PrivateFile::write(path, sealed.value()))
        return StoreError::file(*failed);
    return std::nullopt;
}

SecureStore::Result<std::optional<QByteArray>> SecureStore::loadBytes(const QString &fileName)
{
    const auto located = sealedFilePath(fileName);
    if (!located)
        return located.error();
    const QString &path = located.value();
    // A dangling link is not taken for a missing file; it goes on to the open below and is
    // reported as a file error.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        forgetMarks(fileName);
        return std::optional<QByteArray>();
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return StoreError::file(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    const QByteArray sealed = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return StoreError::file(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    // The smallest valid file has 28 bytes, a 12-byte nonce and a 16-byte tag around empty
    // content; 27 bytes cannot be one. Checking before the key is fetched spares a keychain call.
    if (sealed.size() < overhead) {
        markDamaged(fileName);
        return StoreError::wrongSize();
    }

    // A missing key is replaced here too; the file then fails to authenticate.
    const auto key = keyForFiles();
    // The mark makes saveBytes refuse this name even once the key is known, until a load gets past
    // this point.
    if (!key) {
        if (key.error().kind == StoreError::Kind::keyUnreadable) {
            QMutexLocker lock(&g_mutex);
            g_awaitingKey.insert(fileName);
        }
        return key.error();
    }
    auto opened = open(key.value(), sealed);
    QMutexLocker lock(&g_mutex);
    // Dropped whether or not the file opened, since the key was there to try. If it did not open,
    // the damaged mark takes over: saves are allowed again, but move the file aside first.
    g_awaitingKey.remove(fileName);
    if (!opened) {
        g_damaged.insert(fileName);
        return opened.error();
    }
    g_damaged.remove(fileName);
    return std::optional<QByteArray>(std::move(opened.value()));
}

SecureStore::Outcome SecureStore::save(const QJsonDocument &record, const QString &fileName)
{
    return saveBytes(record.toJson(QJsonDocument::Compact), fileName);
}

SecureStore::Result<std::optional<QJsonDocument>> SecureStore::load(const QString &fileName)
{
    const auto bytes = loadBytes(fileName);
    if (!bytes)
        return bytes.error();
    if (!bytes.value())
        return std::optional<QJsonDocument>();
    QString error;
    const std::optional<QJsonValue> value = StrictJson::parse(*bytes.value(), &error);
    // loadBytes has just cleared the damaged mark because the bytes authenticated, so text that
    // does not parse has to set it again.
    if (!value) {
        markDamaged(fileName);
        return StoreError::json(error);
    }
    QJsonDocument document;
    // QJsonDocument holds only an object or an array at the top, so another kind of value, such as
    // a bare number, ends in the last branch.
    if (value->isObject())
        document.setObject(value->toObject());
    else if (value->isArray())
        document.setArray(value->toArray());
    else {
        markDamaged(fileName);
        return StoreError::json(QStringLiteral("the document is not a JSON object or array"));
    }
    return std::optional<QJsonDocument>(std::move(document));
}

SecureStore::Outcome SecureStore::remove(const QString &fileName)
{
    const auto located = sealedFilePath(fileName);
    if (!located)
        return located.error();
    const QString &path = located.value();
    // Even clearing the cache keeps the one copy of a file that failed to open.
    if (auto error = moveAsideIfDamaged(fileName, path))
        return error;
    // After a damaged file was moved aside the path is empty, and the removal is skipped.
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        QFile file(path);
        if (!file.remove())
            return StoreError::file(QStringLiteral("Could not remove %1: %2").arg(path, file.errorString()));
    }
    // Removal needs no key, so it also works for a file that awaits one; with the mark gone, a new
    // file of that name can be saved.
    forgetMarks(fileName);
    return std::nullopt;
}

SecureStore::Outcome SecureStore::clearCache()
{
    const auto folder = storageDirectory();
    if (!folder)
        return folder.error();
    // Each removal follows the damaged-file rule, so clearing can leave ".damaged" copies behind,
    // and does not delete existing ones.
    for (const char *name : {"inbox.enc", "drafts.enc", "preferences.enc"}) {
        if (auto error = remove(QString::fromLatin1(name)))
            return error;
    }
    return std::nullopt;
}

// --- the cipher

SecureStore::Result<QByteArray> SecureStore::seal(const QByteArray &key, const QByteArray &plaintext,
                                                  const QByteArray &associatedData)
{
    ensureSodium();
    QByteArray nonce(nonceSize, Qt::Uninitialized);
    // A fresh nonce for each call: using one twice under the same key breaks both the secrecy and
    // the authentication of ChaCha20-Poly1305.
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    return sealWithNonce(key, nonce, plaintext, associatedData);
}

SecureStore::Result<QByteArray> SecureStore::sealWithNonce(const QByteArray &key, const QByteArray &nonce,
                                                           const QByteArray &plaintext,
                                                           const QByteArray &associatedData)
{
    // The cipher takes bare pointers and reads fixed lengths from them, so a shorter key or nonce
    // would be read past its end.
    if (key.size() != keySize || nonce.size() != nonceSize)
        return StoreError::wrongSize();
    ensureSodium();
    // For 100 bytes of plaintext this makes 128: the nonce in bytes 0 to 11, the ciphertext in 12
    // to 111 and the tag in 112 to 127.
    QByteArray sealed(nonceSize + plaintext.size() + tagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    // Must come before the encryption, which reads its nonce from the start of this same buffer.
    std::memcpy(out, nonce.constData(), nonceSize);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(
        out + nonceSize, &written, reinterpret_cast<const unsigned char *>(plaintext.constData()),
        size_t(plaintext.size()), reinterpret_cast<const unsigned char *>(associatedData.constData()),
        size_t(associatedData.size()), nullptr, out, reinterpret_cast<const unsigned char *>(key.constData()));
    Q_ASSERT(written == static_cast<unsigned long long>(plaintext.size() + tagSize));
    Q_UNUSED(written);
    return sealed;
}

SecureStore::Result<QByteArray> SecureStore::open(const QByteArray &key, const QByteArray &sealed,
                                                  const QByteArray &associatedData)
{
    // Has to precede the subtraction below: 20 sealed bytes would give a plaintext size of -8.
    if (key.size() != keySize || sealed.size() < overhead)
        return StoreError::wrongSize();
    ensureSodium();
    QByteArray plaintext(sealed.size() - overhead, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.constData());
    unsigned long long length = 0;
    // The length passed covers ciphertext and tag: 128 sealed bytes pass 116 and give 100 of
    // plaintext. A wrong key, altered bytes and different associated data all end in the same
    // error, and the buffer is returned only after the tag has matched.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plaintext.data()), &length, nullptr, in + nonceSize,
            size_t(sealed.size() - nonceSize), reinterpret_cast<const unsigned char *>(associatedData.constData()),
            size_t(associatedData.size()), in, reinterpret_cast<const unsigned char *>(key.constData()))
        != 0)
        return StoreError::authentication();
    return plaintext;
}
