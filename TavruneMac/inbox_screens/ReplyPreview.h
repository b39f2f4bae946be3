#pragma once

#include "core/Assessment.h"
#include "core/Conversation.h"

#include <QWidget>

class AppModel;

// The reply the system has ready for a conversation, on a pale rounded block: its label
// ("Prepared reply", "Your edited reply" or "Reply starter") over the full text.
class ReplyPreview final : public QWidget {
    Q_OBJECT
public:
    ReplyPreview(AppModel &model, const Conversation &conversation, const Assessment &assessment,
                 QWidget *parent = nullptr);

    // Whether the preview draws anything for this conversation in the model's state.
    static bool shown(const AppModel &model, const Conversation &conversation, const Assessment &assessment);
    static QString label(const AppModel &model, const Conversation &conversation);
    // The reply text shown (empty when the preview draws nothing).
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
