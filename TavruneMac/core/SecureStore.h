#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonDocument>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

class Keychain;

// The one way to keep secrets and records on disk: small secrets as keychain items of
// the service "local.wendlow.private", one per account, and records as sealed files
// (ChaCha20-Poly1305: 12-byte nonce, ciphertext, 16-byte tag, no header) in the private
// data folder, under the 32-byte key of the account "storage".
//
// The storage key is read from the keychain once and then kept in memory: a keychain
// call can wait on D-Bus or on an unlock prompt, so it must not come with every save.
// While the key cannot be read (the keyring is locked), sealed files are neither opened
// nor written, and the keychain is not asked again until requestStorageKey or
// checkStorageKey says so. A file that could not be opened for want of the key is never
// overwritten before it has been opened; a file that failed to open (or to decode) is
// moved aside to "<name>.damaged" before a save replaces it. Thread-safe.
//
// The keychain is process-wide: the application installs the desktop one at start-up
// (setKeychain); until then, and after setKeychain(nullptr), every keychain step fails.
class SecureStore {
public:
    SecureStore() = delete;

    static inline const QString service = QStringLiteral("local.wendlow.private");
    static inline const QString storageAccount = QStringLiteral("storage");
    static inline const QString folderName = QStringLiteral("Wendlow");
    static constexpr int keySize = 32;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;
    static constexpr int overhead = nonceSize + tagSize;   // a sealed file is its JSON plus this

    // Every failure of the store. `keychain` is the store's own error, raised for any
    // keychain write or delete that fails; `keyUnreadable` for a key that could not be
    // read (a locked keyring); the others carry the file system's or parser's own
    // explanation.
    struct StoreError {
        enum class Kind {
            keychain,
            keyUnreadable,   // the keyring is locked or not answering: the file is intact
            folder,   // the private data folder could not be made or marked
            file,   // a file could not be read, written, given permissions or removed
            wrongSize,   // sealed data, key or nonce of the wrong size
            authentication,   // sealed data that does not authenticate under the key
            json,   // a record that is not valid JSON
        };
        Kind kind = Kind::keychain;
        QString description;

        static StoreError keychain();
        static StoreError keyUnreadable();
        static StoreError folder(const QString &reason);
        static StoreError file(const QString &reason);
        static StoreError wrongSize();
        static StoreError authentication();
        static StoreError json(const QString &reason);

        bool operator==(const StoreError &) const = default;
    };

    // A value, or the error that stopped the operation.
    template <typename T> class Result {
    public:
        Result(T value) : m_state(std::move(value)) {}
        Result(StoreError error) : m_state(std::move(error)) {}
        bool ok() const { return m_state.index() == 0; }
        explicit operator bool() const { return ok(); }
        const T &value() const { return std::get<0>(m_state); }
        T &value() { return std::get<0>(m_state); }
        const StoreError &error() const { return std::get<1>(m_state); }

    private:
        std::variant<T, StoreError> m_state;
    };
    // For operations without a value: none when done, else the error.
    using Outcome = std::optional<StoreError>;

    // The keychain every operation uses; not owned. Null makes keychain steps fail.
    // Installing one starts afresh: no key known, no file awaiting it or marked damaged.
    static void setKeychain(Keychain *keychain);
    static Keychain *keychain();

    // Keychain items of `service`, by account.
    // The item's bytes, or none when there is none or the keychain could not be read.
    static std::optional<QByteArray> readItem(const QString &account);
    // The same read, telling them apart: none for a confirmed missing item, the
    // keychain error when the keychain could not be read.
    static Result<std::optional<QByteArray>> readItemChecked(const QString &account);
    // Update, then add when the item does not exist.
    static Outcome writeItem(const QByteArray &bytes, const QString &account);
    // Deleting an item that does not exist is done too.
    static Outcome deleteItem(const QString &account);
    // The 32-byte key of an account. A confirmed missing item or one of another length
    // is replaced by a fresh random key (stored before it is returned); a keychain that
    // could not be read is an error and leaves the item alone.
    static Result<QByteArray> symmetricKey(const QString &account);

    // The storage key of the sealed files, kept once read. Both wait on the keychain:
    // call them on a worker thread. requestStorageKey may ask the user to unlock the
    // keyring (once: while one request is out, the others fail at once);
    // checkStorageKey never asks anything and is meant to be repeated until the keyring
    // is unlocked. Until one of them succeeds, sealed files fail with keyUnreadable
    // without a keychain call (the first file operation of a run asks itself).
    static Result<QByteArray> requestStorageKey();
    static Result<QByteArray> checkStorageKey();
    static bool storageKeyReady();
    // Back to the start of a run: the key is read again by the next request.
    static void forgetStorageKey();

    // The file could not be opened for want of the key and has not been opened since:
    // saves of it are refused until a load opens it.
    static bool awaitsKey(const QString &fileName);
    // A record that opened but could not be decoded: the next save moves it aside first.
    static void markDamaged(const QString &fileName);
    static QString damagedCopyName(const QString &fileName) { return fileName + QStringLiteral(".damaged"); }

    // The private data folder ($XDG_DATA_HOME/Wendlow): made with its parents when
    // missing, 0700 whoever made it, and marked with a CACHEDIR.TAG so that backup tools
    // skip it.
    static Result<QString> storageDirectory();

    // Sealed files in the private data folder, by plain file name (no folders).
    // Seals the bytes under the "storage" key and replaces the file atomically, mode 0600
    // from the start, in a way that survives a power cut (PrivateFile).
    // Refused (keyUnreadable) while the file awaits the key; a damaged file is first
    // renamed to its damaged copy, replacing an older copy.
    static Outcome saveBytes(const QByteArray &plaintext, const QString &fileName);
    // The opened bytes, or none when the file does not exist.
    static Result<std::optional<QByteArray>> loadBytes(const QString &fileName);
    // The same for a JSON record (compact text).
    static Outcome save(const QJsonDocument &record, const QString &fileName);
    static Result<std::optional<QJsonDocument>> load(const QString &fileName);
    // Removes the file; a missing file is done too.
    static Outcome remove(const QString &fileName);
    // Removes "inbox.enc", "drafts.enc" and "preferences.enc", in this order, stopping at
    // the first removal that fails. Everything else stays.
    static Outcome clearCache();

    // The cipher, also for other sealed data (sync packets): nonce, ciphertext and tag
    // in one byte string.
    static Result<QByteArray> seal(const QByteArray &key, const QByteArray &plaintext,
                                   const QByteArray &associatedData = {});
    static Result<QByteArray> sealWithNonce(const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext,
                                            const QByteArray &associatedData = {});
    static Result<QByteArray> open(const QByteArray &key, const QByteArray &sealed,
                                   const QByteArray &associatedData = {});
};

inline size_t qHash(const SecureStore::StoreError &error, size_t seed = 0)
{
    return qHashMulti(seed, int(error.kind), error.description);
}
