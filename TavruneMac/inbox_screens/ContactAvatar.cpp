/*
 * Holds one child avatar and replaces it whenever the contacts service reports changed photos. The
 * signal is connected only when a service was given and photos may be shown; otherwise the avatar
 * built in the constructor stays.
 */
#include "inbox_screens/ContactAvatar.h"

#include "core/ContactsService.h"
#include "inbox_screens/AccessibleDecoration.h"
#include "inbox_screens/InboxParts.h"

#include <QHBoxLayout>

ContactAvatar::ContactAvatar(const Conversation &conversation, ContactsService *contacts, const QColor &color, int size,
                             bool usePhotos, QWidget *parent)
    : QWidget(parent), m_conversation(conversation), m_contacts(contacts), m_color(color), m_size(size),
      m_usePhotos(usePhotos)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleDecoration::hide(this);
    setFixedSize(size, size);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_contacts && m_usePhotos)
        connect(m_contacts, &ContactsService::photosChanged, this, &ContactAvatar::rebuild);
    // Must come after the layout is created, since rebuild adds the avatar to it.
    rebuild();
}

void ContactAvatar::rebuild()
{
    std::optional<QImage> photo;
    if (m_usePhotos && m_contacts)
        photo = m_contacts->photo(m_conversation);
    m_showsPhoto = photo.has_value();
    // The old avatar is destroyed only once control returns to the event loop.
    if (m_avatar)
        m_avatar->deleteLater();
    m_avatar = InboxParts::avatar(m_conversation.name, m_color, m_size, photo, this);
    layout()->addWidget(m_avatar);
}
