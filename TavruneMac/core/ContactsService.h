#pragma once

#include "core/Conversation.h"
#include "platform/ContactStore.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <atomic>
#include <memory>
#include <optional>

// Names and thumbnail photos of the people behind the handles of the inbox, keyed by the
// normalised handle. A handle that more than one contact lists gets neither. Lives on the
// main thread; nothing but connect() ever asks for access. The cards are read and their
// photos decoded on the thread pool, and only the finished maps come back to this thread.
class ContactsService final : public QObject {
    Q_OBJECT
public:
    using NameMap = QHash<QString, QString>;
    using PhotoMap = QHash<QString, QImage>;

private:
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(PhotoMap photos READ photos NOTIFY photosChanged)

public:
    static inline const QString initialStatus = QStringLiteral("Phone numbers and email addresses");
    static inline const QString accessOffStatus = QStringLiteral("Contacts access is off.");
    static inline const QString restrictedStatus =
        QStringLiteral("Contacts access is restricted by this device\u2019s settings or administrator.");
    // Followed by the store's advice: what to do on this system to give access.
    static inline const QString deniedStatus = QStringLiteral("Contacts access is off.");
    static inline const QString notGrantedStatus = QStringLiteral("Contacts access was not granted.");
    static inline const QString failurePrefix = QStringLiteral("Contacts could not be loaded: ");

    // Photos larger than this on either side are not decoded.
    static constexpr int maxPhotoSide = 4096;

    // The store must outlive the service. Subscribes to its change notice; reads nothing yet.
    explicit ContactsService(ContactStore &store, QObject *parent = nullptr);
    // Stops a read in progress and waits for it: the store may go right after.
    ~ContactsService() override;

    bool connecting() const { return m_connecting; }
    // A read of the contacts is running on the thread pool.
    bool reading() const { return m_reading; }
    QString status() const { return m_status; }
    const NameMap &names() const { return m_names; }
    const PhotoMap &photos() const { return m_photos; }

    // Loads when access is authorized, else clears and shows that access is off. Never asks.
    // Returns at once: the result is shown when the read finishes.
    void reload();
    // The user's request to connect: asks for access unless restricted or denied, then loads.
    // Returns at once; a second call while one runs does nothing. Connecting lasts until
    // the contacts are shown.
    void connect();
    // Starts reading every contact; when it finishes, publishes the names, the photos and
    // the count line, or on failure clears them and shows the store's description. Asked
    // while a read runs, it reads once more after that one, however often it is asked.
    void load();

    // The photo of a one-to-one conversation's participant; nothing for a group.
    std::optional<QImage> photo(const Conversation &conversation) const;
    // Conversations still named by their participant list get the contacts' names.
    QList<Conversation> applyNames(QList<Conversation> conversations) const;

    // "N contacts · M with photos on this device"
    static QString loadedStatus(int contacts, int withPhotos);

signals:
    void connectingChanged(bool connecting);
    void statusChanged(const QString &status);
    void photosChanged();

private:
    // One read of the whole address book, made on the thread pool.
    struct Loaded {
        bool ok = false;
        QString errorDescription;
        NameMap names;
        PhotoMap photos;
        int contacts = 0;
        int withPhotos = 0;
    };
    static Loaded read(ContactStore &store, const std::atomic<bool> &stop);
    void finishLoad(quint64 generation, Loaded loaded);
    void finishConnect(const ContactStore::AccessAnswer &answer);
    QString withAdvice(const QString &line) const;
    void clear(const QString &status);
    void setStatus(const QString &status);
    void setConnecting(bool connecting);

    ContactStore &m_store;
    bool m_connecting = false;
    bool m_connectLoading = false;   // connecting waits for the load it started
    bool m_reading = false;
    bool m_readAgain = false;   // asked for while reading: one more read follows
    quint64 m_generation = 0;   // a clear outdates the read in flight
    QFuture<Loaded> m_read;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QString m_status = initialStatus;
    NameMap m_names;
    PhotoMap m_photos;
};
