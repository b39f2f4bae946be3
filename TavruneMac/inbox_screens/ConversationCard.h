#pragma once

#include "core/Assessment.h"
#include "core/Conversation.h"

#include <QWidget>

class AppModel;
class QLabel;

// One conversation of the inbox list on a white card: who it is with and in what state,
// the message that matters, the reply ready for it, its first topic and its age.
class ConversationCard final : public QWidget {
    Q_OBJECT
public:
    ConversationCard(AppModel &model, const Conversation &conversation, const Assessment &assessment,
                     QWidget *parent = nullptr);

    // The text on the card's message line (empty when there is none).
    QString messageText() const { return m_message; }
    // The card as assistive technology reads it: name, state, message, ready reply.
    QString spokenText() const { return m_spoken; }

private:
    void updateAge();

    AppModel &m_model;
    Conversation m_conversation;
    QString m_message;
    QString m_spoken;
    QLabel *m_age = nullptr;
};
