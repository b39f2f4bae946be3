#pragma once

#include "core/Conversation.h"
#include "platform/ContactStore.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <optional>

// Names and thumbnail photos of the people behind the handles of the inbox, keyed by the
// normalised handle. A handle that more than one contact lists gets neither. Lives on the
// main thread; nothing but connect() ever asks for access.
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

    bool connecting() const { return m_connecting; }
    QString status() const { return m_status; }
    const NameMap &names() const { return m_names; }
    const PhotoMap &photos() const { return m_photos; }

    // Loads when access is authorized, else clears and shows that access is off. Never asks.
    void reload();
    // The user's request to connect: asks for access unless restricted or denied, then loads.
    // Returns at once; a second call while one runs does nothing.
    void connect();
    // Reads every contact and publishes the maps and the count line. On failure returns
    // false with the store's description and leaves everything as it was.
    bool load(QString *errorDescription = nullptr);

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
    void finishConnect(const ContactStore::AccessAnswer &answer);
    QString withAdvice(const QString &line) const;
    void clear(const QString &status);
    void setStatus(const QString &status);
    void setConnecting(bool connecting);

    ContactStore &m_store;
    bool m_connecting = false;
    QString m_status = initialStatus;
    NameMap m_names;
    PhotoMap m_photos;
};
