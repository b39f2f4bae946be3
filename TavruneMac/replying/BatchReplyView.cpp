/*
 * Builds a scrolling sheet with one card per reply record and keeps it in step with a session that
 * holds the records and a queue that asks for reviews. User actions go to the session or the
 * queue, whose changed signals lead back to refresh(), which redraws the cards from the records.
 * Typed text takes the same route, with a flag that keeps programmatic updates from being written
 * back as edits. When the queue requests a review, a dialog opens on a copy of the record and
 * reports its result to the queue. Leaving the sheet stores the text of an open review before it
 * finishes the session.
 */
#include "replying/BatchReplyView.h"

#include "core/AppModel.h"
#include "inbox_screens/FocusRing.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/KeyboardKeys.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/SheetBar.h"
#include "inbox_screens/Surface.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"
#include "replying/BatchReplyQueue.h"
#include "replying/BatchReplySession.h"
#include "replying/MacMessageReview.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString intro = QStringLiteral(
    "Review each selected reply. Each person gets only their own message. You\u2019ll confirm each send in turn.");
const QString emptySelection = QStringLiteral("No current incoming messages are available in this selection.");
const QString preparingLine = QStringLiteral("Preparing replies on this device\u2026");
const QString footnote = QStringLiteral("Nothing is sent until you confirm it. Cancelling a compose window pauses the "
                                        "remaining queue. Submission does not confirm delivery.");
const QString staleWarning =
    QStringLiteral("New messages arrived. Remove this selection and reopen it to review the current message.");
const QString editedLine = QStringLiteral("Edited by you \u00B7 kept when preparing suggestions");
const QString skippedLine = QStringLiteral("Skipped in this batch");
const QString disclosureTitle = QStringLiteral("Message you\u2019re replying to");


QLabel *textLine(const QString &text, const QFont &font, const QColor &color, QWidget *parent,
                 const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // QLabel's default format guesses at rich text, so a message or name that looks like HTML
    // would be rendered as markup instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    SheetChrome::setTextColor(label, color);
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

QToolButton *plainButton(const QString &text, const QColor &color, QWidget *parent, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setFont(Typography::body(12));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(QLatin1String(name));
    // The side padding keeps the text clear of the focus ring drawn over the button's edge.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 2px %1px; }").arg(InboxParts::kTextButtonPadding));
    SheetChrome::setTextColor(button, color);
    FocusRing::attach(button, FocusRing::Shape::Rounded, 8);
    return button;
}

QIcon symbolIcon(const QString &name, const QColor &color, double side, int quarterTurns = 0)
{
    QImage image = Symbols::image(name, color, side, Symbols::Weight::Regular, 2.0);
    // A symbol without an image gives an empty icon, which leaves a button with its text alone.
    if (image.isNull())
        return {};
    // One quarter turn is 90 degrees clockwise, which makes a chevron that points right point
    // down.
    if (quarterTurns)
        image = image.transformed(QTransform().rotate(90.0 * quarterTurns), Qt::SmoothTransformation);
    // Two device pixels count as one point, so an image 24 pixels wide takes up 12 points and
    // stays sharp on dense screens.
    image.setDevicePixelRatio(2.0);
    return QIcon(QPixmap::fromImage(image));
}

// A text editor that grows with its text from a minimum height, so the page scrolls and
// not the editor.
void fitHeight(QTextEdit *editor, int minimum)
{
    // The wrap width has to be set before the size is read, because the document's height depends
    // on where its lines break.
    editor->document()->setTextWidth(editor->viewport()->width());
    // The document's size already includes its own margins, so the margin added here is spare room
    // below the text. With no frame and a margin of 10, a document 130.4 high gives 131 + 10 =
    // 141, while one 60 high gives 70 and is raised to a minimum of 100.
    const int frame = editor->frameWidth() * 2 + int(editor->document()->documentMargin());
    editor->setFixedHeight(std::max(minimum, int(std::ceil(editor->document()->size().height())) + frame));
}

} // namespace

// The model and the composer are held by reference and must outlive the sheet. The session is
// declared before the queue, so it exists when the queue's constructor receives it. Cards are
// built once, from the records the session has at this point.
BatchReplyView::BatchReplyView(AppModel &model, QList<Conversation> conversations,
                               QHash<QString, QString> targetMessageIDs, MessageComposer &composer, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_composer(composer),
      m_session(new BatchReplySession(model, conversations, std::move(targetMessageIDs), this)),
      m_queue(new BatchReplyQueue(*m_session, this))
{
    setWindowTitle(navigationTitle);
    setMinimumSize(320, 550);
    SheetChrome::paintPaper(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The navigation bar: title in the middle, "Done" in the confirmation place.
    auto *bar = new SheetBar(QMargins(16, 10, 12, 10), this);
    bar->setObjectName(QStringLiteral("navigationBar"));
    QFont barFont = Typography::body(14, Typography::TextStyle::Headline);
    barFont.setWeight(QFont::DemiBold);
    auto *title = textLine(navigationTitle, barFont, Theme::ink(), bar, "navigationTitle");
    auto *doneButton = plainButton(QStringLiteral("Done"), Theme::accent(), bar, "done");
    QFont doneFont = Typography::body(14);
    doneFont.setWeight(QFont::DemiBold);
    doneButton->setFont(doneFont);
    bar->place(title, doneButton);
    outer->addWidget(bar);
    outer->addWidget(SheetChrome::hairline(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, so text wraps instead of running out sideways,
    // where no scroll bar is offered.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll, 1);

    auto *page = new QWidget(scroll);
    page->setAutoFillBackground(true);
    page->setPalette(palette());
    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(page);
    // Beyond this width the column stops growing and the stretches on both sides share the rest,
    // so a page 1000 wide leaves 150 on each side.
    columnWidget->setMaximumWidth(700);
    centring->addStretch(0);
    centring->addWidget(columnWidget, 1);
    centring->addStretch(0);
    scroll->setWidget(page);

    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(20);
    column->setAlignment(Qt::AlignTop);

    column->addWidget(textLine(QStringLiteral("Review your batch."), Typography::display(28), Theme::ink(),
                               columnWidget, "heading"));
    column->addWidget(textLine(intro, Typography::body(14), Theme::muted(), columnWidget, "intro"));
    // With no records the loop below adds no cards, but the notice, counts and buttons are still
    // created, so refresh() can use them without null checks.
    if (m_session->items().isEmpty())
        column->addWidget(textLine(emptySelection, Typography::body(14), Theme::ink(), columnWidget, "empty"));
    for (int row = 0; row < m_session->items().size(); ++row)
        buildCard(row, column);

    m_notice = textLine(QString(), Typography::body(13), Theme::muted(), columnWidget, "notice");
    column->addWidget(m_notice);

    m_progress = new QWidget(columnWidget);
    m_progress->setObjectName(QStringLiteral("progress"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_progress);
    // An empty range turns the bar into a busy indicator, as there is no known total to measure
    // against.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    progressRow->addWidget(spinner);
    progressRow->addWidget(textLine(preparingLine, Typography::body(13), Theme::ink(), m_progress), 1);
    column->addWidget(m_progress);

    m_counts = textLine(QString(), Typography::body(13), Theme::ink(), columnWidget, "counts");
    column->addWidget(m_counts);

    m_addProposals = new SecondaryButton(QStringLiteral("Add calendar proposals to unedited plans"), columnWidget);
    m_addProposals->setObjectName(QStringLiteral("addProposals"));
    m_prepare = new SecondaryButton(QStringLiteral("Prepare missing replies"), columnWidget);
    m_prepare->setObjectName(QStringLiteral("prepare"));
    m_start = new PrimaryButton(QString(), columnWidget);
    m_start->setObjectName(QStringLiteral("start"));
    for (QAbstractButton *button : {m_addProposals, m_prepare, m_start})
        column->addWidget(button, 0, Qt::AlignLeft);

    column->addWidget(textLine(footnote, Typography::body(12), Theme::muted(), columnWidget, "footnote"));

    connect(doneButton, &QToolButton::clicked, this, &BatchReplyView::done);
    connect(m_addProposals, &QAbstractButton::clicked, m_session, &BatchReplySession::addProposalsToUneditedPlans);
    connect(m_prepare, &QAbstractButton::clicked, m_session, &BatchReplySession::prepareMissingReplies);
    connect(m_start, &QAbstractButton::clicked, m_queue, &BatchReplyQueue::start);
    connect(m_queue, &BatchReplyQueue::reviewRequested, this, &BatchReplyView::openReview);
    // Whichever source reports a change, the whole sheet is redrawn, so no handler has to work out
    // which card is affected.
    connect(m_session, &BatchReplySession::changed, this, &BatchReplyView::refresh);
    connect(m_queue, &BatchReplyQueue::changed, this, &BatchReplyView::refresh);
    connect(&m_model, &AppModel::snapshotChanged, this, &BatchReplyView::refresh);
    connect(&m_model, &AppModel::assessmentsChanged, this, &BatchReplyView::refresh);
    connect(&m_model, &AppModel::demoChanged, this, &BatchReplyView::refresh);
    // Several labels and buttons were created with empty text, and this first pass fills them and
    // sets what is visible.
    refresh();
}

BatchReplyView::~BatchReplyView()
{
    // The review's text is kept first; then the review goes, so that nothing it reports
    // reaches a half-destroyed sheet.
    if (m_review && m_queue->review())
        m_session->keepOpenReviewText(m_queue->review()->conversationID, m_review->text());
    // Deleting the dialog clears the guarded pointer, so leave() can no longer read the review's
    // text. That is why the text is stored above, although leave() has the same step.
    delete m_review.data();
    leave();
}

// Lays out the card of one record and appends it to m_cards, so it must be called in row order for
// card and record to share an index. The name, recipients and original message are written here
// once, and whatever can change later is left to refreshCard().
void BatchReplyView::buildCard(int row, QVBoxLayout *column)
{
    const BatchReplyDraft &record = m_session->items()[row];
    Card card;
    card.surface = new Surface(Qt::white, column->parentWidget());
    card.surface->setObjectName(QStringLiteral("card"));
    QVBoxLayout *stack = card.surface->contentLayout();
    stack->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    QFont titleFont = Typography::body(17);
    titleFont.setWeight(QFont::DemiBold);
    card.title = textLine(QString::number(row + 1) + QStringLiteral(". ") + record.name, titleFont, Theme::ink(),
                          card.surface, "title");
    header->addWidget(card.title, 1);
    card.skip = plainButton(QString(), Theme::ink(), card.surface, "skip");
    header->addWidget(card.skip, 0, Qt::AlignTop);
    card.checkmark = new QLabel(card.surface);
    card.checkmark->setObjectName(QStringLiteral("checkmark"));
    // The mark is only a picture, so a screen reader needs this name to announce it.
    card.checkmark->setAccessibleName(QStringLiteral("Submitted"));
    card.checkmark->setPixmap(symbolIcon(QStringLiteral("checkmark.circle.fill"), Theme::accent(), 20).pixmap(20, 20));
    header->addWidget(card.checkmark, 0, Qt::AlignTop);
    stack->addLayout(header);

    stack->addWidget(textLine(record.recipients.join(QStringLiteral(", ")), Typography::body(11), Theme::muted(),
                              card.surface, "recipients"));

    card.disclosure = plainButton(disclosureTitle, Theme::ink(), card.surface, "disclosure");
    card.disclosure->setCheckable(true);
    card.disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    card.disclosure->setIconSize(QSize(12, 12));
    card.disclosure->setIcon(symbolIcon(QStringLiteral("chevron.right"), Theme::muted(), 12));
    stack->addWidget(card.disclosure, 0, Qt::AlignLeft);
    card.target = textLine(record.targetText, Typography::body(14), Theme::ink(), card.surface, "target");
    card.target->setContentsMargins(0, 8, 0, 0);
    card.target->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden to match the disclosure button, which starts unchecked.
    card.target->setVisible(false);
    stack->addWidget(card.target);
    QToolButton *disclosure = card.disclosure;
    QLabel *target = card.target;
    // The button's checked state is the only record of whether the message is open. refreshCard()
    // leaves both widgets alone, so an opened message stays open while the rest of the card is
    // updated.
    connect(disclosure, &QToolButton::toggled, this, [disclosure, target](bool open) {
        disclosure->setIcon(symbolIcon(QStringLiteral("chevron.right"), Theme::muted(), 12, open ? 1 : 0));
        target->setVisible(open);
    });

    card.editor = new QTextEdit(card.surface);
    card.editor->setObjectName(QStringLiteral("editor"));
    // Only plain text is read back from the editor, so formatting in pasted text is dropped at
    // once instead of being lost later.
    card.editor->setAcceptRichText(false);
    card.editor->setFont(Typography::body(16));
    card.editor->setAccessibleName(QStringLiteral("Reply to ") + record.name);
    card.editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    card.editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    card.editor->setFrameShape(QFrame::NoFrame);
    // The text is set before textChanged is connected, so the first fill is not reported to the
    // session as typing.
    card.editor->setPlainText(record.text);
    card.editor->document()->setDocumentMargin(10);
    card.editor->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                              "border-radius: 12px; } QTextEdit:disabled { color: %4; }")
                                   .arg(Theme::paper().name(), Theme::ink().name(), Theme::line().name(),
                                        Theme::muted().name()));
    card.editor->setMinimumHeight(100);
    KeyboardKeys::tabLeaves(card.editor);
    FocusRing::attach(card.editor, FocusRing::Shape::Rounded, 12);
    stack->addWidget(card.editor);
    QTextEdit *editor = card.editor;
    // The height is fitted after each change, whoever made it, but the text goes to the session
    // only when refreshCard() is not the one writing. Without that test, text coming from the
    // session would be sent straight back to it as if the user had typed it.
    connect(editor, &QTextEdit::textChanged, this, [this, row, editor] {
        fitHeight(editor, 100);
        if (!m_updatingEditors)
            m_session->setText(row, editor->toPlainText());
    });
    // The sheet watches the editor's resize events, because a new width changes the wrapping and
    // with it the height needed, without any change of text.
    editor->installEventFilter(this);

    card.stale = textLine(staleWarning, Typography::body(12), Theme::clay(), card.surface, "stale");
    card.editedMark = textLine(editedLine, Typography::body(12), Theme::accent(), card.surface, "edited");
    card.skippedMark = textLine(skippedLine, Typography::body(12), Theme::muted(), card.surface, "skipped");
    card.proposals = plainButton(QString(), Theme::plum(), card.surface, "proposals");
    card.proposals->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    card.proposals->setIconSize(QSize(14, 14));
    card.proposals->setIcon(symbolIcon(QStringLiteral("calendar"), Theme::plum(), 14));
    card.status = textLine(QString(), Typography::body(12), Theme::muted(), card.surface, "status");
    stack->addWidget(card.stale);
    stack->addWidget(card.editedMark);
    stack->addWidget(card.skippedMark);
    stack->addWidget(card.proposals, 0, Qt::AlignLeft);
    stack->addWidget(card.status);

    // The ID is copied because the connection below lives on after the record reference has gone
    // out of scope.
    const QString id = record.conversationID;
    connect(card.skip, &QToolButton::clicked, m_session, [this, row] { m_session->toggleSkip(row); });
    connect(card.proposals, &QToolButton::clicked, m_session, [this, id] { m_session->addProposals(id); });

    column->addWidget(card.surface);
    m_cards.append(card);
}

// A row outside the built cards, negative ones included, gives null.
QWidget *BatchReplyView::card(int row) const
{
    return row >= 0 && row < m_cards.size() ? m_cards[row].surface : nullptr;
}

// Redraws everything from the session and the queue and keeps no partial state, so it can be
// called at any time and repeatedly.
void BatchReplyView::refresh()
{
    for (int row = 0; row < m_cards.size(); ++row)
        refreshCard(row);

    // A missing notice hides its label, so it takes no space in the column, while a notice that is
    // present is shown whatever its text.
    const auto &notice = m_session->notice();
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
    m_progress->setVisible(m_session->preparing());
    m_counts->setText(m_session->countsLine());
    m_start->setText(m_session->startLabel());
    const bool enabled = m_session->columnActionsEnabled();
    for (QAbstractButton *button : {m_addProposals, m_prepare, m_start})
        button->setEnabled(enabled);

    const bool dismissable = canDismissInteractively();
    // The signal goes out only when the answer differs from the last one announced. The new value
    // is stored first, so a refresh set off by a receiver does not announce it a second time.
    if (dismissable != m_dismissable) {
        m_dismissable = dismissable;
        emit dismissableChanged(dismissable);
    }
}

// Card and record are found with the same index, so the session's list must keep the order the
// cards were built in. Submitted, excluded, edited and status are looked up by conversation ID
// instead.
void BatchReplyView::refreshCard(int row)
{
    const Card &card = m_cards[row];
    const BatchReplyDraft &record = m_session->items()[row];
    const QString &id = record.conversationID;
    const bool submitted = m_session->submitted().contains(id);
    const bool excluded = m_session->excluded().contains(id);

    card.skip->setVisible(!submitted);
    card.skip->setText(excluded ? QStringLiteral("Include") : QStringLiteral("Skip"));
    card.checkmark->setVisible(submitted);

    // Replacing the text resets the cursor and the undo history, and a refresh can arrive while
    // the user is typing, so equal text is left untouched.
    if (card.editor->toPlainText() != record.text) {
        // textChanged is emitted inside setPlainText(), so the flag has to be raised around just
        // this call. The handler then fits the height but does not write to the session.
        m_updatingEditors = true;
        card.editor->setPlainText(record.text);
        m_updatingEditors = false;
    }
    // A submitted reply stays readable in the muted colour but can no longer be changed.
    card.editor->setEnabled(!submitted);

    // The marks are set independently of each other, so one card can show several at the same
    // time, for example edited and skipped.
    card.stale->setVisible(!m_session->isCurrent(record));
    card.editedMark->setVisible(m_session->edited().contains(id));
    card.skippedMark->setVisible(excluded);
    card.proposals->setVisible(m_session->showsProposalsButton(row));
    card.proposals->setText(m_session->proposalsLabel(row));
    // A record without an entry has its status line hidden, so it leaves no gap in the card.
    const auto status = m_session->statuses().constFind(id);
    const bool hasStatus = status != m_session->statuses().constEnd();
    card.status->setText(hasStatus ? *status : QString());
    card.status->setVisible(hasStatus);
}

// Receives the editors' events before the editors do, since buildCard() installs the sheet as
// their filter. The base class's answer is passed on, so each event still reaches its editor.
bool BatchReplyView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        if (auto *editor = qobject_cast<QTextEdit *>(watched))
            fitHeight(editor, 100);
    return QWidget::eventFilter(watched, event);
}

// Worked out afresh on each call; m_dismissable only remembers what was last announced to
// listeners.
bool BatchReplyView::canDismissInteractively() const
{
    return !m_session->preparing() && !m_queue->running();
}

void BatchReplyView::openReview()
{
    const auto &record = m_queue->review();
    if (!record)
        return;
    // The dialog stays open after this method returns, while the queue's own record may change or
    // be cleared. The callbacks therefore work on a copy.
    const BatchReplyDraft opened = *record;
    AppModel *model = &m_model;
    BatchReplyQueue *queue = m_queue;
    // The first callback compares the copied record with the model's conversations as they are
    // when it is called, not as they were on opening. The second passes the result on with the
    // conversation ID, so the queue can tell which record it belongs to.
    auto *review = new MacMessageReview(
        opened.name, opened.recipients, opened.text,
        [model, opened] { return opened.isCurrent(model->snapshot().conversations); },
        [queue, id = opened.conversationID](const MessageReviewResult &result, const QString &text) {
            queue->reviewFinished(id, result, text);
        },
        m_composer, this);
    m_review = review;
    // The pointer is cleared before the queue is told, so a next review opened from within
    // reviewClosed() is not wiped out afterwards, and the comparison protects a newer review in
    // the same way. The dialog is still emitting its signal here, so it must be deleted later and
    // not at once.
    connect(review, &QDialog::finished, this, [this, review] {
        if (m_review == review)
            m_review = nullptr;
        review->deleteLater();
        m_queue->reviewClosed();
    });
    // This returns at once and does not wait for the user, so the outcome arrives through the
    // callback and the finished signal.
    review->open();
}

// Everything is saved before closeRequested goes out, because a receiver may destroy the sheet.
// The hiding that follows calls leave() again, which then does nothing.
void BatchReplyView::done()
{
    leave();
    emit closeRequested();
}

void BatchReplyView::leave()
{
    if (m_left)
        return;
    // Set before the work is done, so a nested or later call returns early. Done, hiding and
    // destruction can all lead here for the same closing.
    m_left = true;
    // Words typed in an open review belong to its record (the application may be quitting).
    if (m_review && m_queue->review())
        m_session->keepOpenReviewText(m_queue->review()->conversationID, m_review->text());
    // Finishing comes last, so the session already has the text of the open review.
    m_session->finish();
}

void BatchReplyView::showEvent(QShowEvent *event)
{
    // A sheet that is shown again can collect new edits, so the next leave() must run in full.
    m_left = false;
    QWidget::showEvent(event);
    // Before the sheet is shown the editors may not have their final width, so heights measured
    // earlier can be wrong.
    for (const Card &card : m_cards)
        fitHeight(card.editor, 100);
}

void BatchReplyView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and must not end the session.
    if (!event->spontaneous())
        leave();
}

void BatchReplyView::keyPressEvent(QKeyEvent *event)
{
    // Escape is accepted even when the sheet may not be dismissed. Otherwise the key would travel
    // on to a parent widget, which could act on it.
    if (event->key() == Qt::Key_Escape) {
        if (canDismissInteractively())
            done();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
