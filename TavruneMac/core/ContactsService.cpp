#include "core/ContactsService.h"

#include "core/ContactHandle.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QSet>

namespace {

// An image only when the bytes decode, and never a huge one from a small file.
std::optional<QImage> imageFrom(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(64);   // megabytes; covers formats that do not tell their size up front
    const QSize size = reader.size();
    if (size.isValid()
        && (size.width() > ContactsService::maxPhotoSide || size.height() > ContactsService::maxPhotoSide))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

}   // namespace

ContactsService::ContactsService(ContactStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    // Queued and tied to this object: a notice reloads on the main thread, and none
    // arrives after the service is gone.
    QObject::connect(&m_store, &ContactStore::changed, this, &ContactsService::reload, Qt::QueuedConnection);
}

QString ContactsService::loadedStatus(int contacts, int withPhotos)
{
    return QString::number(contacts) + QStringLiteral(" contacts \u00B7 ") + QString::number(withPhotos)
        + QStringLiteral(" with photos on this device");
}

void ContactsService::reload()
{
    if (m_store.authorizationStatus() != ContactStore::Authorization::Authorized) {
        clear(accessOffStatus);
        return;
    }
    QString error;
    if (!load(&error))
        clear(failurePrefix + error);
}

QString ContactsService::withAdvice(const QString &line) const
{
    const QString advice = m_store.accessAdvice();
    return advice.isEmpty() ? line : line + QLatin1Char(' ') + advice;
}

void ContactsService::connect()
{
    if (m_connecting)
        return;
    setConnecting(true);
    switch (m_store.authorizationStatus()) {
    case ContactStore::Authorization::Restricted:
        clear(restrictedStatus);
        setConnecting(false);
        return;
    case ContactStore::Authorization::Denied:
        clear(withAdvice(deniedStatus));
        setConnecting(false);
        return;
    default: break;
    }
    QPointer<ContactsService> self(this);
    m_store.requestAccess([self](const ContactStore::AccessAnswer &answer) {
        if (self)
            self->finishConnect(answer);
    });
}

void ContactsService::finishConnect(const ContactStore::AccessAnswer &answer)
{
    switch (answer.kind) {
    case ContactStore::AccessAnswer::Kind::Failed: clear(failurePrefix + answer.errorDescription); break;
    case ContactStore::AccessAnswer::Kind::Refused: clear(withAdvice(notGrantedStatus)); break;
    case ContactStore::AccessAnswer::Kind::Granted: {
        QString error;
        if (!load(&error))
            clear(failurePrefix + error);
        break;
    }
    }
    setConnecting(false);
}

bool ContactsService::load(QString *errorDescription)
{
    NameMap names;
    PhotoMap photos;
    QHash<QString, QString> owners;
    QSet<QString> shared;
    int contactCount = 0;
    int photoCount = 0;

    const bool ok = m_store.enumerateContacts(
        [&](const ContactStore::Contact &contact) {
            ++contactCount;
            const QString name = contact.fullName;
            const std::optional<QImage> image = imageFrom(contact.thumbnailData);
            if (image)
                ++photoCount;

            QSet<QString> handles;
            for (const QString &phone : contact.phoneNumbers)
                handles.insert(ContactHandle::normalize(phone));
            for (const QString &email : contact.emailAddresses)
                handles.insert(ContactHandle::normalize(email));

            for (const QString &handle : std::as_const(handles)) {
                if (handle.isEmpty())
                    continue;
                const auto owner = owners.constFind(handle);
                if (owner != owners.constEnd() && *owner != contact.identifier)
                    shared.insert(handle);
                owners.insert(handle, contact.identifier);
                if (!name.isEmpty())
                    names.insert(handle, name);
                if (image)
                    photos.insert(handle, *image);
            }
        },
        errorDescription);
    if (!ok)
        return false;

    for (const QString &handle : std::as_const(shared)) {
        names.remove(handle);
        photos.remove(handle);
    }
    m_names = std::move(names);
    m_photos = std::move(photos);
    emit photosChanged();
    setStatus(loadedStatus(contactCount, photoCount));
    return true;
}

std::optional<QImage> ContactsService::photo(const Conversation &conversation) const
{
    if (conversation.isGroup() || conversation.participants.isEmpty())
        return std::nullopt;
    const auto found = m_photos.constFind(ContactHandle::normalize(conversation.participants.first()));
    if (found == m_photos.constEnd())
        return std::nullopt;
    return *found;
}

QList<Conversation> ContactsService::applyNames(QList<Conversation> conversations) const
{
    const QString separator = QStringLiteral(", ");
    for (Conversation &conversation : conversations) {
        if (conversation.name != conversation.participants.join(separator))
            continue;
        QStringList parts;
        parts.reserve(conversation.participants.size());
        for (const QString &handle : std::as_const(conversation.participants))
            parts.append(m_names.value(ContactHandle::normalize(handle), handle));
        conversation.name = parts.join(separator);
    }
    return conversations;
}

void ContactsService::clear(const QString &status)
{
    m_names.clear();
    if (!m_photos.isEmpty()) {
        m_photos.clear();
        emit photosChanged();
    }
    setStatus(status);
}

void ContactsService::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(m_status);
}

void ContactsService::setConnecting(bool connecting)
{
    if (connecting == m_connecting)
        return;
    m_connecting = connecting;
    emit connectingChanged(m_connecting);
}
