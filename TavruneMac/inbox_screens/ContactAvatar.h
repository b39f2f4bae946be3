#pragma once

#include "core/Conversation.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class ContactsService;

// A conversation's person avatar: the contact's photo when photos may be shown and one is
// known, else the initials of the conversation's name in the given colour. Redraws when
// the contacts service publishes new photos.
class ContactAvatar final : public QWidget {
    Q_OBJECT
public:
    ContactAvatar(const Conversation &conversation, ContactsService *contacts, const QColor &color, int size,
                  bool usePhotos, QWidget *parent = nullptr);

    bool showsPhoto() const { return m_showsPhoto; }

private:
    void rebuild();

    Conversation m_conversation;
    QPointer<ContactsService> m_contacts;
    QColor m_color;
    int m_size;
    bool m_usePhotos;
    bool m_showsPhoto = false;
    QWidget *m_avatar = nullptr;
};
