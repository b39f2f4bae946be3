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
// data folder, under the 32-byte key of the account "storage". Nothing is kept in
// memory: every call goes to the keychain or the file system. Main thread only.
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
    // keychain write or delete that fails and for a key that could not be read; the
    // others carry the file system's or parser's own explanation.
    struct StoreError {
        enum class Kind {
            keychain,
            folder,           // the private data folder could not be made or marked
            file,             // a file could not be read, written, given permissions or removed
            wrongSize,        // sealed data, key or nonce of the wrong size
            authentication,   // sealed data that does not authenticate under the key
            json,             // a record that is not valid JSON
        };
        Kind kind = Kind::keychain;
        QString description;

        static StoreError keychain();
        static StoreError folder(const QString &reason);
        static StoreError file(const QString &reason);
        static StoreError wrongSize();
        static StoreError authentication();
        static StoreError json(const QString &reason);

        bool operator==(const StoreError &) const = default;
    };

    // A value, or the error that stopped the operation.
    template <typename T>
    class Result {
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

    // The private data folder ($XDG_DATA_HOME/Wendlow): made 0700 with its parents when
    // missing, and marked with a CACHEDIR.TAG so that backup tools skip it.
    static Result<QString> storageDirectory();

    // Sealed files in the private data folder, by plain file name (no folders).
    // Seals the bytes under the "storage" key and replaces the file atomically, mode 0600.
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
    static Result<QByteArray> sealWithNonce(const QByteArray &key, const QByteArray &nonce,
                                            const QByteArray &plaintext,
                                            const QByteArray &associatedData = {});
    static Result<QByteArray> open(const QByteArray &key, const QByteArray &sealed,
                                   const QByteArray &associatedData = {});
};

inline size_t qHash(const SecureStore::StoreError &error, size_t seed = 0)
{
    return qHashMulti(seed, int(error.kind), error.description);
}
