/*
 * Reads the contact store on a pool thread into maps from normalized handle to name and photo,
 * then uses them to name conversations and supply pictures. connect() may ask for access, while
 * reload() only checks it; both end in load(), whose result returns through finishLoad() on the
 * service's own thread. The maps and flags are touched only there, and the worker shares nothing
 * with it but the store and a stop flag. A generation counter lets clear() outdate a read that is
 * still running.
 */
#include "core/ContactsService.h"

#include "core/ContactHandle.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// An image only when the bytes decode, and never a huge one from a small file. Runs on
// the thread pool: QImage, never QPixmap.
std::optional<QImage> imageFrom(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(64);   // megabytes; covers formats that do not tell their size up front
    // The size is asked for before decoding, so an oversized picture is turned away without its
    // pixels being allocated.
    const QSize size = reader.size();
    if (size.isValid()
        && (size.width() > ContactsService::maxPhotoSide || size.height() > ContactsService::maxPhotoSide))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Freeing thousands of photos takes milliseconds: the pool does it.
void releaseElsewhere(ContactsService::NameMap names, ContactsService::PhotoMap photos)
{
    // Skips the pool job when there is nothing to free, as on the first load.
    if (names.isEmpty() && photos.isEmpty())
        return;
    QThreadPool::globalInstance()->start([names = std::move(names), photos = std::move(photos)]() mutable {
        names = {};
        photos = {};
    });
}

}   // namespace

ContactsService::ContactsService(ContactStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    // Queued and tied to this object: a notice reloads on the main thread, and none
    // arrives after the service is gone.
    QObject::connect(&m_store, &ContactStore::changed, this, &ContactsService::reload, Qt::QueuedConnection);
}

ContactsService::~ContactsService()
{
    // The worker holds a bare pointer to the store, so the destructor stops it and waits. The
    // store must therefore outlive the service.
    m_stop->store(true);
    m_read.waitForFinished();
}

QString ContactsService::loadedStatus(int contacts, int withPhotos)
{
    return QString::number(contacts) + QStringLiteral(" contacts \u00B7 ") + QString::number(withPhotos)
        + QStringLiteral(" with photos on this device");
}

void ContactsService::reload()
{
    // Never prompts: without access, what was loaded earlier is dropped at once.
    if (m_store.authorizationStatus() != ContactStore::Authorization::Authorized) {
        clear(accessOffStatus);
        return;
    }
    load();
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
    // Only a settled refusal ends here; the other states, including access already granted, go on
    // to requestAccess().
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
    // The answer may arrive after the service has been destroyed, and the guarded pointer then
    // turns it into a no-op.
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
    case ContactStore::AccessAnswer::Kind::Granted:
        // Connecting ends when the contacts are shown.
        m_connectLoading = true;
        load();
        return;
    }
    setConnecting(false);
}

void ContactsService::load()
{
    if (m_reading) {
        // One read runs at a time. However many requests arrive meanwhile, they collapse into a
        // single further read, which picks up changes the current one may have missed.
        m_readAgain = true;
        return;
    }
    m_reading = true;
    // Captured at the start: if this is 3 and clear() raises the counter to 4 during the read,
    // finishLoad() drops the result.
    const quint64 generation = m_generation;
    ContactStore *store = &m_store;
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    m_read = QtConcurrent::run(QThreadPool::globalInstance(), [store, stop] { return read(*store, *stop); });
    // A child of the service: a read finishing after the service is gone reaches nobody.
    auto *watcher = new QFutureWatcher<Loaded>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        finishLoad(generation, watcher->result());
    });
    watcher->setFuture(m_read);
}

ContactsService::Loaded ContactsService::read(ContactStore &store, const std::atomic<bool> &stop)
{
    Loaded out;
    if (stop)
        return out;
    QHash<QString, QString> owners;
    QSet<QString> shared;

    const bool ok = store.enumerateContacts(
        [&](const ContactStore::Contact &contact) {
            // Checked for each contact, so that the destructor waits for one contact at most
            // rather than the whole enumeration.
            if (stop)
                return false;
            ++out.contacts;
            const QString name = contact.fullName;
            const std::optional<QImage> image = imageFrom(contact.thumbnailData);
            if (image)
                ++out.withPhotos;

            // A set, so one contact listing the same number in two spellings handles it once.
            QSet<QString> handles;
            for (const QString &phone : contact.phoneNumbers)
                handles.insert(ContactHandle::normalize(phone));
            for (const QString &email : contact.emailAddresses)
                handles.insert(ContactHandle::normalize(email));

            for (const QString &handle : std::as_const(handles)) {
                if (handle.isEmpty())
                    continue;
                const auto owner = owners.constFind(handle);
                // A handle seen under two different identifiers is ambiguous. It is only noted
                // here and removed after the loop, since a later contact could otherwise put it
                // back.
                if (owner != owners.constEnd() && *owner != contact.identifier)
                    shared.insert(handle);
                // Recorded even for a contact without name or photo, so that it still counts as an
                // owner and makes the handle ambiguous.
                owners.insert(handle, contact.identifier);
                if (!name.isEmpty())
                    out.names.insert(handle, name);
                if (image)
                    out.photos.insert(handle, *image);
            }
            return true;
        },
        &out.errorDescription);
    // Leaves ok false, so a partial read never replaces the maps in use.
    if (!ok || stop)
        return out;

    for (const QString &handle : std::as_const(shared)) {
        out.names.remove(handle);
        out.photos.remove(handle);
    }
    out.ok = true;
    return out;
}

void ContactsService::finishLoad(quint64 generation, Loaded loaded)
{
    m_reading = false;
    // A clear since the read began outdates it.
    if (generation == m_generation) {
        if (loaded.ok) {
            // The old maps are swapped out before the signal, so a listener calling photo()
            // already sees the new pictures.
            releaseElsewhere(std::exchange(m_names, std::move(loaded.names)),
                             std::exchange(m_photos, std::move(loaded.photos)));
            emit photosChanged();
            setStatus(loadedStatus(loaded.contacts, loaded.withPhotos));
        } else {
            clear(failurePrefix + loaded.errorDescription);
        }
    }
    // Goes through reload() rather than load(), because access may have been withdrawn during the
    // read.
    if (std::exchange(m_readAgain, false))
        reload();
    // If the line above started another read, m_reading is true again and connecting lasts until
    // that one finishes. If access was gone, no read started and connecting ends now.
    if (m_connectLoading && !m_reading) {
        m_connectLoading = false;
        setConnecting(false);
    }
}

std::optional<QImage> ContactsService::photo(const Conversation &conversation) const
{
    // A group has no single person to picture.
    if (conversation.isGroup() || conversation.participants.isEmpty())
        return std::nullopt;
    // The lookup key must be normalized exactly as in read(), or known handles would be missed.
    const auto found = m_photos.constFind(ContactHandle::normalize(conversation.participants.first()));
    if (found == m_photos.constEnd())
        return std::nullopt;
    return *found;
}

QList<Conversation> ContactsService::applyNames(QList<Conversation> conversations) const
{
    const QString separator = QStringLiteral(", ");
    for (Conversation &conversation : conversations) {
        // A name that is not just the joined handles was set elsewhere and is kept. Applying names
        // twice is therefore harmless.
        if (conversation.name != conversation.participants.join(separator))
            continue;
        QStringList parts;
        parts.reserve(conversation.participants.size());
        // An unknown handle stands for itself, so a group can mix contact names and raw handles.
        for (const QString &handle : std::as_const(conversation.participants))
            parts.append(m_names.value(ContactHandle::normalize(handle), handle));
        conversation.name = parts.join(separator);
    }
    return conversations;
}

void ContactsService::clear(const QString &status)
{
    // Outdates a read in progress, which would otherwise bring the contacts back after they were
    // cleared.
    ++m_generation;
    m_readAgain = false;
    // Noted before the map is emptied, so that clearing an already empty one does not make
    // listeners redraw.
    const bool hadPhotos = !m_photos.isEmpty();
    releaseElsewhere(std::exchange(m_names, {}), std::exchange(m_photos, {}));
    if (hadPhotos)
        emit photosChanged();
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
