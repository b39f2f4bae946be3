/*
 * Draws the sheet in which selected conversations are reviewed, checked and deleted, and passes
 * the user's clicks on to DeletionReviewActions. build() creates the fixed widgets once; after
 * that refresh() takes one DeletionReviewState from m_actions and writes it into them, adding plan
 * and result rows as needed. Signals from the controller, the model and m_actions all lead back to
 * refresh(), so click handlers do not update widgets themselves. Between refreshes a one-second
 * tick on the model's clock keeps the expiry notice and the delete button current. The
 * confirmation dialog follows m_actions->confirm(), and the actions are started by the first show
 * event.
 */
#include "deletion/DeletionReviewView.h"

#include "core/AppModel.h"
#include "deletion/DeletionController.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/SheetBar.h"
#include "inbox_screens/Surface.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Tone = DeletionReviewState::Tone;

// Sets the two text roles on a copy of the widget's own palette, so its other colours stay as they
// are. A push button draws its label with ButtonText, which is not set here; syncDialog() adds
// that role for its action button.
void paint(QWidget *w, const QColor &text)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    w->setPalette(pal);
}

QColor colorOf(Tone tone) { return tone == Tone::clay ? Theme::clay() : Theme::muted(); }

// Makes a wrapping label. The format is fixed to plain text because Qt would otherwise guess, and
// a message or name holding something like "<b>" would be rendered as markup instead of shown as
// written.
QLabel *text(const QString &content, double size, const QColor &color, QWidget *parent, bool semibold = false)
{
    auto *label = new QLabel(content, parent);
    QFont font = Typography::body(size);
    if (semibold)
        font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    paint(label, color);
    return label;
}

// A secondary button whose label warns: the destructive role of the delete action.
class DestructiveButton final : public SecondaryButton {
public:
    using SecondaryButton::SecondaryButton;
    // Reads isEnabled() on each call, so the clay colour drops to 40 percent opacity while
    // deletion is not allowed, without a second colour being stored.
    QColor foreground() const override { return Theme::withOpacity(Theme::clay(), isEnabled() ? 1.0 : 0.4); }
};

SecondaryButton *button(const QString &label, const char *name, QWidget *parent)
{
    auto *b = new SecondaryButton(label, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Compares against the parent rather than using isVisible(), which is false for every child while
// the sheet itself is not on screen. That way the wanted state can be set before the first show,
// and an unchanged state causes no new layout pass.
void setShown(QWidget *w, bool shown)
{
    if (w->isVisibleTo(w->parentWidget()) != shown)
        w->setVisible(shown);
}

} // namespace

// A plain holder for the labels of one plan row. The widget belongs to its Qt parent, not to this
// struct, so deleting the holder alone leaves the row on screen; applyPlan() deletes both.
struct DeletionReviewView::PlanRowView {
    QWidget *widget;
    QLabel *name;
    QLabel *preview;
    QLabel *reason;
    QLabel *participants;
    QLabel *note;

    explicit PlanRowView(QWidget *parent)
    {
        widget = new QWidget(parent);
        widget->setObjectName(QStringLiteral("planRow"));
        auto *column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 5, 0, 5);
        column->setSpacing(5);
        name = text({}, 15, Theme::ink(), widget, true);
        preview = text({}, 14, Theme::ink(), widget);
        reason = text({}, 12, Theme::clay(), widget);
        participants = text({}, 12, Theme::muted(), widget);
        note = text({}, 12, Theme::muted(), widget);
        // The order of this list is the order of the labels from top to bottom.
        for (QLabel *l : {name, preview, reason, participants, note})
            column->addWidget(l);
    }

    // Writes every label again, including the absent ones: a missing value clears the text and
    // hides the label, so the column leaves no gap and a reused row keeps nothing from its former
    // content.
    void show(const DeletionReviewState::PlanRow &row)
    {
        name->setText(row.name);
        // At most four lines of the latest message.
        const QString previewText = row.preview.value_or(QString());
        const QFontMetrics metrics(preview->font());
        // The limit is in pixels and comes from the label's own font: with a line spacing of 17
        // the preview ends at 68, and text beyond that is cut off.
        preview->setMaximumHeight(metrics.lineSpacing() * 4);
        preview->setText(previewText);
        preview->setVisible(row.preview.has_value());
        reason->setText(row.automatedReason.value_or(QString()));
        reason->setVisible(row.automatedReason.has_value());
        participants->setText(row.participants);
        note->setText(row.note.value_or(QString()));
        // The tone is applied on each call because a row that keeps its item can change its note
        // from muted to clay or back.
        paint(note, colorOf(row.noteTone));
        note->setVisible(row.note.has_value());
    }
};

// Holder for one result row, with the same ownership as PlanRowView. It also remembers the name of
// the symbol last drawn, so that show() can tell whether the icon has to be rendered again.
struct DeletionReviewView::ResultRowView {
    QWidget *widget;
    QLabel *icon;
    QLabel *name;
    QLabel *detail;
    QString symbol;

    explicit ResultRowView(QWidget *parent)
    {
        widget = new QWidget(parent);
        widget->setObjectName(QStringLiteral("resultRow"));
        auto *column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        icon = new QLabel(widget);
        icon->setObjectName(QStringLiteral("symbol"));
        // The box size is cut to whole pixels, and the fixed square keeps the names aligned
        // whichever symbol is drawn.
        const int side = int(Symbols::boxSize(15));
        icon->setFixedSize(side, side);
        name = text({}, 15, Theme::ink(), widget, true);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        line->addWidget(name, 1);
        column->addLayout(line);
        detail = text({}, 12, Theme::muted(), widget);
        column->addWidget(detail);
    }

    void show(const DeletionReviewState::ResultRow &row)
    {
        name->setText(row.name);
        // A batch updates its rows repeatedly, mostly in their text; the image is rendered only
        // when the symbol name differs from the one on display.
        if (symbol != row.symbol) {
            symbol = row.symbol;
            icon->setProperty("symbolName", symbol);
            // The device pixel ratio goes into the rendering so that the icon has enough pixels on
            // a high-density screen.
            icon->setPixmap(QPixmap::fromImage(
                Symbols::image(symbol, Theme::ink(), Symbols::boxSize(15), Symbols::Weight::Regular,
                               icon->devicePixelRatioF())));
        }
        detail->setText(row.detail);
        paint(detail, colorOf(row.detailTone));
    }
};

DeletionReviewView::DeletionReviewView(AppModel &model, QList<DeletionCandidate> candidates, QWidget *parent)
    : DeletionReviewView(model, std::move(candidates), {}, parent)
{
}

// The actions object is made a child of this view and lives as long as it does. build() must come
// before the connections and the first refresh(), because refresh() writes straight into the
// widgets without checking that they exist.
DeletionReviewView::DeletionReviewView(AppModel &model, QList<DeletionCandidate> candidates,
                                       DeletionReviewActions::DriverFactory drivers, QWidget *parent)
    : QWidget(parent), m_model(model), m_actions(new DeletionReviewActions(model, std::move(candidates), std::move(drivers), this))
{
    setObjectName(QStringLiteral("DeletionReviewView"));
    setWindowTitle(DeletionReviewState::sheetTitle);
    setMinimumSize(minimumWidth, minimumHeight);
    build();

    DeletionController *deletion = &m_actions->deletion();
    // The braced list deduces a single pointer type, so a signal added here needs the same
    // signature as the other four-way entries; one with different arguments needs its own connect
    // call.
    for (auto signal : {&DeletionController::planChanged, &DeletionController::receiptChanged,
                        &DeletionController::busyChanged, &DeletionController::errorChanged})
        connect(deletion, signal, this, &DeletionReviewView::refresh);
    connect(&m_model, &AppModel::demoChanged, this, &DeletionReviewView::refresh);
    connect(&m_model, &AppModel::snapshotChanged, this, &DeletionReviewView::refresh);
    connect(m_actions, &DeletionReviewActions::changed, this, &DeletionReviewView::refresh);
    // Fills the sheet before it is first shown, so the texts left empty by build() are not seen.
    refresh();
}

// Cancels the pending tick first, then frees the row holders. The row widgets themselves are
// children of the cards and are destroyed with them by QWidget.
DeletionReviewView::~DeletionReviewView()
{
    stopTick();
    qDeleteAll(m_planRowViews);
    qDeleteAll(m_resultRowViews);
}

// Opens the review as a window-modal dialog and returns at once, without waiting for an answer.
// The dialog deletes itself and the view inside it when it closes, so a caller must not keep the
// returned pointer beyond that.
QDialog *DeletionReviewView::present(AppModel &model, QList<DeletionCandidate> candidates, QWidget *window)
{
    auto *sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(DeletionReviewState::sheetTitle);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new DeletionReviewView(model, std::move(candidates), sheet);
    layout->addWidget(view);
    // The view does not know its dialog; "Done" emits closeRequested, and accepting the dialog
    // here also triggers its deletion.
    connect(view, &DeletionReviewView::closeRequested, sheet, &QDialog::accept);
    // Takes the size of the parent window, or 760 by 900 when there is none.
    sheet->resize(window ? window->size() : QSize(760, 900));
    sheet->open();
    return sheet;
}

// Creates the widgets from top to bottom in the order they are read. No controller state is
// consulted: labels that depend on it start empty, and refresh() decides what they say and whether
// they appear.
void DeletionReviewView::build()
{
    SheetChrome::paintPaper(this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The navigation bar: the title, and "Done" in the confirming position.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    // The title centred over the whole bar, "Done" at its trailing end.
    auto *barLayout = new QGridLayout(bar);
    barLayout->setContentsMargins(16, 10, 16, 10);
    QLabel *title = text(DeletionReviewState::sheetTitle, 13, Theme::ink(), bar, true);
    title->setWordWrap(false);
    auto *done = new QPushButton(tr("Done"), bar);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    m_done = done;
    // Title and button share one grid cell, so the width of the button does not push the title off
    // centre.
    barLayout->addWidget(title, 0, 0, Qt::AlignCenter);
    barLayout->addWidget(done, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    root->addWidget(bar);
    root->addWidget(SheetChrome::hairline(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport. With the horizontal bar switched off, this is
    // what makes long labels wrap instead of running out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    root->addWidget(scroll, 1);

    auto *page = new QWidget;
    page->setAutoFillBackground(true);
    // The palette is copied at this moment, so the page gets whatever was set on the view before
    // this line and does not follow a later change by itself.
    page->setPalette(palette());
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(columnMaxWidth);
    centre->addStretch(0);
    // The column takes all the width until it reaches columnMaxWidth; beyond that the two
    // stretches share the rest equally and keep it centred.
    centre->addWidget(columnWidget, 1);
    centre->addStretch(0);
    scroll->setWidget(page);

    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(20);

    QLabel *heading = new QLabel(DeletionReviewState::heading, columnWidget);
    heading->setFont(Typography::display(28));
    paint(heading, Theme::ink());
    column->addWidget(heading);
    m_unavailable = text(DeletionReviewState::unavailableText, 15, Theme::ink(), columnWidget, true);
    m_unavailable->setObjectName(QStringLiteral("unavailable"));
    column->addWidget(m_unavailable);
    m_intro = text(DeletionReviewState::introText, 14, Theme::muted(), columnWidget);
    m_intro->setObjectName(QStringLiteral("intro"));
    column->addWidget(m_intro);

    m_link = new QLabel(columnWidget);
    m_link->setObjectName(QStringLiteral("recoverLink"));
    m_link->setFont(Typography::body(12));
    m_link->setTextFormat(Qt::RichText);
    m_link->setOpenExternalLinks(true);
    // This label is rich text, so address and caption are escaped before they enter the markup.
    // Passing all three values in a single arg() call matters too: a "%2" inside the address is
    // then not mistaken for a place marker.
    m_link->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                        .arg(DeletionReviewState::recoveryHelpAddress.toHtmlEscaped(), Theme::blue().name(),
                             DeletionReviewState::recoverLinkText.toHtmlEscaped()));
    // Decided once, since the address is a constant; refresh() does not touch the link.
    m_link->setVisible(!DeletionReviewState::recoveryHelpAddress.isEmpty());
    column->addWidget(m_link);

    m_frontmost = text(DeletionReviewState::frontmostText, 12, Theme::muted(), columnWidget);
    m_frontmost->setObjectName(QStringLiteral("frontmost"));
    column->addWidget(m_frontmost);

    m_enable = button(DeletionReviewState::enableAccessibilityLabel, "enableAccessibility", columnWidget);
    // refresh() leaves this button alone, so the connection check stays available whatever the
    // state says, unlike its neighbours, which can be hidden.
    m_connection = button(DeletionReviewState::checkConnectionLabel, "checkConnection", columnWidget);
    m_target = button(DeletionReviewState::checkTargetLabel, "checkTarget", columnWidget);
    for (QWidget *w : {m_enable, m_connection, m_target})
        column->addWidget(w, 0, Qt::AlignLeft);

    m_status = text({}, 13, Theme::muted(), columnWidget);
    m_status->setObjectName(QStringLiteral("connectionStatus"));
    column->addWidget(m_status);

    m_stopCard = new Surface(Qt::white, columnWidget);
    m_stopCard->setObjectName(QStringLiteral("stopCard"));
    m_stopCard->contentLayout()->setSpacing(8);
    m_stopCard->contentLayout()->addWidget(text(DeletionReviewState::stopCardTitle, 17, Theme::clay(), m_stopCard, true));
    m_stopReason = text({}, 14, Theme::clay(), m_stopCard);
    m_stopReason->setObjectName(QStringLiteral("stopReason"));
    m_stopCard->contentLayout()->addWidget(m_stopReason);
    m_stopCard->contentLayout()->addWidget(text(DeletionReviewState::stopCardFooter, 12, Theme::clay(), m_stopCard));
    column->addWidget(m_stopCard);

    m_selection = button(DeletionReviewState::checkSelectionLabel, "checkSelection", columnWidget);
    column->addWidget(m_selection, 0, Qt::AlignLeft);

    m_busy = new QWidget(columnWidget);
    m_busy->setObjectName(QStringLiteral("busy"));
    auto *busyLayout = new QHBoxLayout(m_busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->setSpacing(10);
    auto *spinner = new QProgressBar(m_busy);
    // A range from 0 to 0 puts the bar into Qt's busy mode, which shows movement without a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 6);
    busyLayout->addWidget(spinner, 0, Qt::AlignVCenter);
    busyLayout->addWidget(text(DeletionReviewState::busyLabel, 13, Theme::muted(), m_busy), 1);
    column->addWidget(m_busy);

    m_error = text({}, 13, Theme::clay(), columnWidget);
    m_error->setObjectName(QStringLiteral("error"));
    column->addWidget(m_error);

    // The plan under review.
    m_planCard = new Surface(Qt::white, columnWidget);
    m_planCard->setObjectName(QStringLiteral("planSection"));
    QVBoxLayout *plan = m_planCard->contentLayout();
    plan->setSpacing(14);
    m_planTitle = text({}, 17, Theme::ink(), m_planCard, true);
    m_planTitle->setObjectName(QStringLiteral("planTitle"));
    plan->addWidget(m_planTitle);
    m_planAccess = text(DeletionReviewState::needsAccessibilityText, 13, Theme::clay(), m_planCard);
    m_planAccess->setObjectName(QStringLiteral("needsAccessibility"));
    plan->addWidget(m_planAccess);
    // An empty layout that holds the place of the rows, so applyPlan() can append them and they
    // still land between the notices above and the delete button below.
    m_planRows = new QVBoxLayout;
    m_planRows->setSpacing(14);
    plan->addLayout(m_planRows);
    m_expired = text(DeletionReviewState::expiredText, 12, Theme::clay(), m_planCard);
    m_expired->setObjectName(QStringLiteral("expired"));
    plan->addWidget(m_expired);
    m_delete = new DestructiveButton(QString(), m_planCard);
    m_delete->setObjectName(QStringLiteral("delete"));
    plan->addWidget(m_delete, 0, Qt::AlignLeft);
    column->addWidget(m_planCard);

    // The current or last batch.
    m_resultsCard = new Surface(Qt::white, columnWidget);
    m_resultsCard->setObjectName(QStringLiteral("resultsSection"));
    QVBoxLayout *results = m_resultsCard->contentLayout();
    results->setSpacing(14);
    m_resultsTitle = text({}, 17, Theme::ink(), m_resultsCard, true);
    m_resultsTitle->setObjectName(QStringLiteral("resultsTitle"));
    results->addWidget(m_resultsTitle);
    m_progress = new QProgressBar(m_resultsCard);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    QPalette progressPal = m_progress->palette();
    progressPal.setColor(QPalette::Highlight, Theme::accent());
    m_progress->setPalette(progressPal);
    results->addWidget(m_progress);
    m_progressLabel = text({}, 12, Theme::ink(), m_resultsCard);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    results->addWidget(m_progressLabel);
    m_stop = button(DeletionReviewState::stopRemainingLabel, "stopRemaining", m_resultsCard);
    results->addWidget(m_stop, 0, Qt::AlignLeft);
    m_resultRows = new QVBoxLayout;
    m_resultRows->setSpacing(14);
    results->addLayout(m_resultRows);
    m_checkStatus = button(DeletionReviewState::checkStatusLabel, "checkStatus", m_resultsCard);
    results->addWidget(m_checkStatus, 0, Qt::AlignLeft);
    column->addWidget(m_resultsCard);

    m_empty = text(DeletionReviewState::emptyText, 14, Theme::muted(), columnWidget);
    m_empty->setObjectName(QStringLiteral("empty"));
    column->addWidget(m_empty);
    // Takes up spare height, so a short sheet keeps its content at the top instead of spreading it
    // out.
    column->addStretch(1);

    connect(m_done, &QAbstractButton::clicked, this, &DeletionReviewView::closeRequested);
    connect(m_enable, &QAbstractButton::clicked, m_actions, [this] { m_actions->requestAccess(); });
    connect(m_connection, &QAbstractButton::clicked, m_actions, [this] { m_actions->checkConnection(); });
    // The target is read at the moment of the click rather than captured when the button was
    // connected, because the plan state may have moved on since. Without a target the click does
    // nothing.
    connect(m_target, &QAbstractButton::clicked, m_actions, [this] {
        if (const auto target = m_actions->state().target)
            m_actions->checkTarget(*target);
    });
    connect(m_selection, &QAbstractButton::clicked, m_actions, [this] { m_actions->checkSelection(); });
    // This click only asks for the deletion; confirmDeletion() is called from the confirmation
    // dialog's own button.
    connect(m_delete, &QAbstractButton::clicked, m_actions, [this] { m_actions->requestDeletion(); });
    connect(m_stop, &QAbstractButton::clicked, m_actions, [this] { m_actions->stopRemaining(); });
    connect(m_checkStatus, &QAbstractButton::clicked, m_actions, [this] { m_actions->checkStatus(); });
}

// Takes the state once, so all parts of the sheet agree with each other. It can run at any time
// and any number of times: each part is written from the state alone, and an absent optional
// empties its label and hides it.
void DeletionReviewView::refresh()
{
    const DeletionReviewState s = m_actions->state();

    m_unavailable->setText(s.unavailableNotice.value_or(QString()));
    setShown(m_unavailable, s.unavailableNotice.has_value());
    m_intro->setText(s.intro);
    setShown(m_frontmost, s.offersMessagesSteps);
    setShown(m_enable, s.offersMessagesSteps);
    setShown(m_target, s.target.has_value());
    m_target->setText(s.targetLabel);
    m_target->setEnabled(s.targetEnabled);
    m_status->setText(s.connectionStatus.value_or(QString()));
    setShown(m_status, s.connectionStatus.has_value());
    m_stopReason->setText(s.stopReason.value_or(QString()));
    setShown(m_stopCard, s.stopReason.has_value());
    setShown(m_selection, s.showSelectionButton);
    m_selection->setText(s.selectionLabel);
    m_selection->setEnabled(s.selectionEnabled);
    setShown(m_busy, s.showBusy);
    m_error->setText(s.error.value_or(QString()));
    setShown(m_error, s.error.has_value());

    setShown(m_planCard, s.plan.has_value());
    // A running tick is left to finish. Restarting it here would let a quick series of refreshes
    // keep postponing the expiry update.
    if (s.plan) {
        applyPlan(*s.plan);
        if (!m_tick)
            scheduleTick();
    } else {
        stopTick();
    }
    setShown(m_resultsCard, s.results.has_value());
    if (s.results)
        applyResults(*s.results);
    setShown(m_empty, s.showEmptyNote);
    // Placed last because rejecting the dialog emits finished and so calls back into m_actions;
    // the sheet is up to date by then.
    syncDialog(s);
}

// Writes the title, notices and button each time, but touches the rows only where they differ from
// m_planRowsShown, the copy of what is on screen. m_planRowViews runs parallel to that copy, one
// holder per row at the same index.
void DeletionReviewView::applyPlan(const DeletionReviewState::PlanSection &plan)
{
    m_planTitle->setText(plan.title);
    setShown(m_planAccess, plan.needsAccessibility);
    m_delete->setText(plan.deleteLabel);
    setShown(m_expired, plan.expiry.expired);
    m_delete->setEnabled(plan.expiry.deleteEnabled);

    if (plan.rows == m_planRowsShown)
        return;
    // Rows are kept by item; a changed selection builds them anew.
    const bool sameItems = plan.rows.size() == m_planRowsShown.size()
        && std::equal(plan.rows.begin(), plan.rows.end(), m_planRowsShown.begin(),
                      [](const auto &a, const auto &b) { return a.id == b.id; });
    // Items are compared by id and position. If A, B becomes A, C, both rows are built anew, and
    // the same goes for B, A; if only the preview of B changes, A stays untouched and B gets one
    // show() call.
    if (!sameItems) {
        // The widgets have to go first, while the holders still carry the pointers to them.
        // Deleting a widget also takes it out of the layout.
        for (PlanRowView *row : m_planRowViews)
            delete row->widget;
        qDeleteAll(m_planRowViews);
        m_planRowViews.clear();
        for (qsizetype i = 0; i < plan.rows.size(); ++i) {
            auto *row = new PlanRowView(m_planCard);
            m_planRows->addWidget(row->widget);
            m_planRowViews.append(row);
        }
        // The old rows no longer describe the new views, so blank ones of the same number stand in
        // until the copy below.
        m_planRowsShown = QList<DeletionReviewState::PlanRow>(plan.rows.size());
    }
    for (qsizetype i = 0; i < plan.rows.size(); ++i)
        if (!sameItems || !(plan.rows[i] == m_planRowsShown[i]))
            m_planRowViews[i]->show(plan.rows[i]);
    // Remembered only after the views have been updated, since the loop above compares against the
    // previous rows.
    m_planRowsShown = plan.rows;
}

// Works like applyPlan(): header parts are written each time, rows are rebuilt when their ids
// change and otherwise updated one by one. The progress bar, its label and the stop button appear
// only while the batch is active; the status button stays with the card.
void DeletionReviewView::applyResults(const DeletionReviewState::ResultsSection &results)
{
    m_resultsTitle->setText(results.title);
    setShown(m_progress, results.active);
    setShown(m_progressLabel, results.active);
    setShown(m_stop, results.active);
    // An empty batch would give the range 0 to 0, which Qt shows as a busy bar, hence at least 1.
    // The range must also be set before the value, because QProgressBar ignores a value outside
    // its range: going from 3 items to 7 of 10, the 7 would be dropped.
    m_progress->setRange(0, qMax(1, results.total));
    m_progress->setValue(results.processed);
    m_progressLabel->setText(results.progressLabel);

    if (results.rows == m_resultRowsShown)
        return;
    const bool sameItems = results.rows.size() == m_resultRowsShown.size()
        && std::equal(results.rows.begin(), results.rows.end(), m_resultRowsShown.begin(),
                      [](const auto &a, const auto &b) { return a.id == b.id; });
    if (!sameItems) {
        for (ResultRowView *row : m_resultRowViews)
            delete row->widget;
        qDeleteAll(m_resultRowViews);
        m_resultRowViews.clear();
        for (qsizetype i = 0; i < results.rows.size(); ++i) {
            auto *row = new ResultRowView(m_resultsCard);
            m_resultRows->addWidget(row->widget);
            m_resultRowViews.append(row);
        }
    }
    // After a rebuild the first test already decides, so m_resultRowsShown, which may still have
    // its former length, is not indexed.
    for (qsizetype i = 0; i < results.rows.size(); ++i)
        if (!sameItems || !(results.rows[i] == m_resultRowsShown[i]))
            m_resultRowViews[i]->show(results.rows[i]);
    m_resultRowsShown = results.rows;
}

// Once a second while the plan is shown: only the expiry notice and the delete button follow the clock.
void DeletionReviewView::applyExpiry()
{
    const auto &plan = m_actions->deletion().plan();
    // The card's own flag is tested relative to this view, so the check does not depend on whether
    // the sheet is on screen.
    if (!plan || !m_planCard->isVisibleTo(this))
        return;
    const auto &receipt = m_actions->deletion().receipt();
    // Uses the same clock that schedules the tick. A missing receipt counts as no active batch.
    const auto e = DeletionReviewState::expiry(*plan, m_model.clock().now(), m_model.demo(),
                                               m_actions->deletion().busy(), receipt && receipt->isActive());
    setShown(m_expired, e.expired);
    m_delete->setEnabled(e.deleteEnabled);
}

// Arms a single callback and lets it arm the next one, so m_tick is set exactly while a callback
// is pending. Callers check m_tick first; a second call would overwrite the handle and leave the
// earlier callback impossible to cancel.
void DeletionReviewView::scheduleTick()
{
    m_tick = m_model.clock().schedule(1000, this, [this] {
        // The handle is spent once the callback runs. If it stayed set and the card were hidden,
        // refresh() would later believe a tick was pending and the clock would stand still.
        m_tick.reset();
        applyExpiry();
        if (m_planCard->isVisibleTo(this))
            scheduleTick();
    });
}

// Does nothing without a pending tick, so refresh(), hideEvent() and the destructor can call it
// freely.
void DeletionReviewView::stopTick()
{
    if (m_tick) {
        m_model.clock().cancel(*m_tick);
        m_tick.reset();
    }
}

// Brings the dialog in line with m_actions->confirm(), which alone decides whether it should be
// open. The dialog is built on first need and then reused, hidden in between.
void DeletionReviewView::syncDialog(const DeletionReviewState &state)
{
    if (!m_actions->confirm()) {
        // Only a visible dialog is rejected, since rejecting emits finished and that calls
        // dismissConfirmation().
        if (m_dialog && m_dialog->isVisible())
            m_dialog->reject();
        return;
    }
    if (!m_dialog) {
        m_dialog = new QDialog(this);
        m_dialog->setObjectName(QStringLiteral("confirmation"));
        m_dialog->setWindowTitle(DeletionReviewState::dialogTitle);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumWidth(420);
        SheetChrome::paintPaper(m_dialog);
        auto *layout = new QVBoxLayout(m_dialog);
        layout->setContentsMargins(22, 22, 22, 18);
        layout->setSpacing(12);
        layout->addWidget(text(DeletionReviewState::dialogTitle, 15, Theme::ink(), m_dialog, true));
        layout->addWidget(text(DeletionReviewState::dialogMessage, 12, Theme::muted(), m_dialog));
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(tr("Cancel"), m_dialog);
        cancel->setObjectName(QStringLiteral("cancel"));
        // With auto-default off on both buttons the dialog has no default button, so pressing
        // Return does not start a deletion by accident.
        cancel->setAutoDefault(false);
        auto *action = new QPushButton(m_dialog);
        action->setObjectName(QStringLiteral("deleteReviewed"));
        action->setAutoDefault(false);
        paint(action, Theme::clay());
        QPalette actionPal = action->palette();
        actionPal.setColor(QPalette::ButtonText, Theme::clay());
        action->setPalette(actionPal);
        m_dialogAction = action;
        buttons->addWidget(cancel);
        buttons->addWidget(action);
        layout->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, m_dialog, &QDialog::reject);
        // The click does not close the dialog itself; that happens in the branch above, at a
        // refresh that finds confirm() false.
        connect(action, &QPushButton::clicked, m_actions, [this] { m_actions->confirmDeletion(); });
        // However the dialog closes, it is no longer shown.
        connect(m_dialog, &QDialog::finished, m_actions, [this] { m_actions->dismissConfirmation(); });
    }
    // Set on every pass, because the dialog is reused and the plan behind it may differ from the
    // one it was opened for last time.
    m_dialogAction->setText(state.dialogActionLabel);
    if (!m_dialog->isVisible())
        m_dialog->open();
}

void DeletionReviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, for example after being hidden, but the actions are to
    // be started only the first time.
    if (!m_started) {
        m_started = true;
        m_actions->start();
    }
    // Resumes the tick that hideEvent() cancelled. The m_tick test is needed because a refresh may
    // already have scheduled one, as when the plan was there at construction.
    if (m_actions->state().plan && !m_tick)
        scheduleTick();
}

// Stops the clock updates while nobody can see them; the tick's own visibility test looks at the
// card within the view and would not notice that the whole view is hidden.
void DeletionReviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopTick();
}
