/*
 * Builds a snapshot of a conversation's reply from the model, once, in the constructor. The model
 * is not kept, so later draft changes do not reach an existing preview and a new one has to be
 * made. The same prayer request ID goes into the test for showing, the label and the text, so all
 * three concern the same request.
 */
#include "inbox_screens/ReplyPreview.h"

#include "core/AppModel.h"
#include "inbox_screens/CardContent.h"
#include "inbox_screens/ClampedText.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using InboxParts::TextStyle;

bool ReplyPreview::shown(const AppModel &model, const Conversation &conversation, const Assessment &assessment)
{
    return CardContent::showsReplyPreview(conversation, assessment, model.prayerRequestID(conversation));
}

QString ReplyPreview::label(const AppModel &model, const Conversation &conversation)
{
    const std::optional<PreparedDraft> draft = model.preparedDraft(conversation, model.prayerRequestID(conversation));
    // Without a draft the facts keep their defaults, and the label is still chosen from them.
    CardContent::DraftFacts facts;
    if (draft) {
        facts.exists = true;
        facts.manuallyEdited = draft->manuallyEdited;
        facts.personalized = draft->personalized;
    }
    return CardContent::previewLabel(facts);
}

ReplyPreview::ReplyPreview(AppModel &model, const Conversation &conversation, const Assessment &assessment,
                           QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(5);
    // Nothing is added to the layout in this case and the text stays empty. The explicit hide()
    // keeps the block hidden when its parent is shown later.
    if (!shown(model, conversation, assessment)) {
        layout->setContentsMargins(0, 0, 0, 0);
        hide();
        return;
    }
    const std::optional<QString> target = model.prayerRequestID(conversation);
    layout->addWidget(InboxParts::label(label(model, conversation),
                                        InboxParts::body(11, TextStyle::Body, QFont::DemiBold), Theme::accent(), this));
    m_text = model.draftText(conversation, target);
    // Wrapped text that remembers its height: a long list asks every row's height on each pass.
    auto *text = new ClampedText(m_text, InboxParts::body(14, TextStyle::Body), Theme::ink(), 0, 0, this);
    text->setObjectName(QStringLiteral("replyPreviewText"));
    layout->addWidget(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Fills only the background; the label and the text are child widgets that paint over it.
void ReplyPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, Theme::withOpacity(Theme::mist(), 0.6));
}
