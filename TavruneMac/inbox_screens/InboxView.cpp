/*
 * Builds the inbox screen once and then keeps it in step with AppModel and the screen logic in
 * m_logic. Presses change the model or the logic, their change signals ask for a rebuild through
 * scheduleRebuild(), and rebuild() refreshes first the lasting widgets and then the changing
 * middle of the column. That middle is made of keyed parts: setPart() replaces a part when its key
 * differs and otherwise leaves its widgets, and so the focus in them, alone. Conversations open as
 * pages on m_navigation, while settings, batch replies and deletion open in m_sheets, which
 * syncSheets() matches to flags in the model and the logic. The constructor needs its order, since
 * the first rebuild() reaches into the widgets made before it.
 */
#include "inbox_screens/InboxView.h"

#include "core/AppModel.h"
#include "core/InboxEngine.h"
#include "sync/PeerSync.h"
#include "inbox_screens/Atmosphere.h"
#include "inbox_screens/CapsuleButton.h"
#include "inbox_screens/CardContent.h"
#include "inbox_screens/ClampedText.h"
#include "inbox_screens/ContactAvatar.h"
#include "inbox_screens/ContentButton.h"
#include "inbox_screens/ConversationCard.h"
#include "inbox_screens/DisplayDates.h"
#include "inbox_screens/FreshConnectionStatus.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/InboxRows.h"
#include "inbox_screens/InboxTabBar.h"
#include "inbox_screens/InboxTexts.h"
#include "inbox_screens/NavigationStack.h"
#include "inbox_screens/ReplyPreview.h"
#include "inbox_screens/SheetLayer.h"
#include "replying/ConversationView.h"
#include "deletion/DeletionController.h"
#include "deletion/DeletionReviewView.h"
#include "onboarding_settings/SettingsView.h"
#include "replying/BatchReplyView.h"
#include "replying/MacMessageReview.h"
#include "inbox_screens/SymbolLabel.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/ThemedMenu.h"
#include "inbox_screens/FocusOrder.h"
#include "inbox_screens/FocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QActionGroup>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using InboxParts::TextStyle;

namespace {

// A row drawn on a capsule of a colour (banners, the search field).
class CapsuleRow final : public QWidget {
public:
    CapsuleRow(const QColor &fill, QWidget *parent) : QWidget(parent), m_fill(fill) {}

protected:
    // The corner radius is half the current height, so both ends are semicircles whatever the row
    // holds: a row 44 high gets a radius of 22.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r(rect());
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(path, m_fill);
    }

private:
    QColor m_fill;
};

// A 78-point ring for a Today tile.
class Ring final : public QWidget {
public:
    Ring(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        setFixedSize(78, 78);
        // Mouse events pass through the ring and the symbol and number laid out inside it, so a
        // press there reaches the tile's button underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::withOpacity(Qt::white, 0.55));
        p.drawEllipse(QRectF(rect()));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::withOpacity(m_color, 0.18), 1.5));
        // The pen is centred on the path, so an inset of 4.75 with a width of 1.5 covers 4 to 5.5
        // points in from the edge. Of the 78-point disc that leaves a circle 68.5 across, with a
        // pale rim outside it.
        p.drawEllipse(QRectF(rect()).adjusted(4.75, 4.75, -4.75, -4.75));
    }

private:
    QColor m_color;
};

// A circle filled with one colour behind a symbol (the Plans prompt).
class Disc final : public QWidget {
public:
    // The side is fixed so that the ellipse drawn in rect() stays a circle; a layout that
    // stretched the widget would make it an oval.
    Disc(const QColor &fill, int side, QWidget *parent) : QWidget(parent), m_fill(fill)
    {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_fill;
};

// Returns a layout with no owner: the caller hands it to a widget or to another layout, which then
// owns it. The margins are zeroed because a new layout otherwise takes them from the style, and
// nested rows would add up to uneven gaps.
QHBoxLayout *row(int spacing = 8)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The vertical counterpart of row(), with the same ownership rule. The spacing has no default
// here, so each caller states its own gap.
QVBoxLayout *stack(int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Setting the layout also makes its widgets children of the new holder. That is why buildTopBar()
// can create its buttons with a null parent, add them to a loose row and wrap the row last.
QWidget *holder(QWidget *parent, QLayout *layout)
{
    auto *w = new QWidget(parent);
    w->setLayout(layout);
    return w;
}

}   // namespace

// Builds from back to front and connects the signals last, then fills everything in with a first
// rebuild. m_root is the bottom page of the navigation stack and carries the background, the
// scrolling column and the tab bar as overlapping children; m_sheets is a child of the view
// itself, so a sheet can cover an open conversation too.
InboxView::InboxView(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model), m_logic(model)
{
    m_root = new QWidget;
    m_navigation = new NavigationStack(m_root, this);
    // Depth 1 means only the inbox itself is left on the stack, so focus goes back to the card the
    // conversation was opened from. The exchange empties m_openedID as it reads it, so a second
    // report of depth 1 finds an empty ID and focusCardOf() does nothing.
    connect(m_navigation, &NavigationStack::depthChanged, this, [this](int depth) {
        if (depth == 1)
            focusCardOf(std::exchange(m_openedID, {}));
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_navigation);

    // Made before the scroll area because later siblings stack above earlier ones. The scroll
    // area, its viewport and the content all leave their backgrounds unpainted so that this one
    // can be seen through them.
    m_atmosphere = new Atmosphere(m_logic.atmosphereCount(), m_root);
    m_scroll = new QScrollArea(m_root);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(content);
    columnWidget->setObjectName(QStringLiteral("mainColumn"));
    // The side stretches have factor 0 and the column factor 1, so the column takes the full width
    // until it reaches this maximum, and the rest is split between the sides. With 1000 points
    // available, the column gets 760 and each side 120.
    columnWidget->setMaximumWidth(760);
    centre->addStretch(0);
    centre->addWidget(columnWidget, 1);
    centre->addStretch(0);
    auto *column = new QVBoxLayout(columnWidget);
    // The tab bar floats over the bottom of the scroll area, so the column ends with an extra
    // strip's height of empty space. Without it the last footer line could not be scrolled clear
    // of the bar.
    column->setContentsMargins(22, 10, 22, 20 + InboxTabBar::stripHeight);
    column->setSpacing(22);
    column->addWidget(buildTopBar());
    m_sampleBanner = buildSampleBanner();
    column->addWidget(m_sampleBanner);
    m_reconnectBanner = buildReconnectBanner();
    column->addWidget(m_reconnectBanner);
    m_searchRow = buildSearchField();
    column->addWidget(m_searchRow);
    // Holds the parts that come and go. The widgets around it in the column are made once and only
    // shown, hidden or relabelled.
    m_dynamic = new QWidget(columnWidget);
    buildDynamic();
    column->addWidget(m_dynamic);
    column->addWidget(buildFooter());
    column->addStretch(1);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);   // setWidget turned it on; the background shows through

    m_tabBar = new InboxTabBar(m_root);
    connect(m_tabBar, &InboxTabBar::tabPressed, &m_logic, &InboxScreenLogic::selectTab);
    // No layout manages m_root's three overlapping children, so eventFilter() places them whenever
    // m_root is resized.
    m_root->installEventFilter(this);

    m_sheets = new SheetLayer(this);

    // The window context lets both key sequences refresh whichever widget in the window has the
    // focus, including one on an open conversation page.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, &m_logic, &InboxScreenLogic::refreshNow);
    }

    // Several of these signals can come from a single change in the model. Each one only asks for
    // a rebuild, and scheduleRebuild() folds the requests into one pass.
    const auto rebuild = [this] { scheduleRebuild(); };
    connect(&m_model, &AppModel::snapshotChanged, this, rebuild);
    connect(&m_model, &AppModel::assessmentsChanged, this, rebuild);
    connect(&m_model, &AppModel::demoChanged, this, rebuild);
    connect(&m_model, &AppModel::loadingChanged, this, rebuild);
    connect(&m_model, &AppModel::errorChanged, this, rebuild);
    connect(&m_model, &AppModel::searchChanged, this, rebuild);
    connect(&m_model, &AppModel::selectedTabChanged, this, rebuild);
    connect(&m_model, &AppModel::selectedTopicChanged, this, rebuild);
    connect(&m_model, &AppModel::unreadOnlyChanged, this, rebuild);
    connect(&m_model, &AppModel::batchSelectionModeChanged, this, rebuild);
    connect(&m_model, &AppModel::newestFirstChanged, this, rebuild);
    connect(&m_model, &AppModel::preparedDraftsChanged, this, rebuild);
    connect(&m_model, &AppModel::showSettingsChanged, this, &InboxView::syncSheets);
    // Moves the tab bar's mark straight away instead of waiting for the queued rebuild, which sets
    // it again to the same value.
    connect(&m_model, &AppModel::selectedTabChanged, m_tabBar,
            [this] { m_tabBar->setSelectedTab(m_model.selectedTab()); });
    // Sheets follow a state change at once, while the column behind them waits for the next pass
    // of the event loop.
    connect(&m_logic, &InboxScreenLogic::stateChanged, this, [this] {
        syncSheets();
        scheduleRebuild();
    });

    // The explicit this is needed because the local lambda named rebuild hides the method. This
    // first pass runs with m_shownTab empty and the view not yet on screen, so it neither
    // cross-fades nor animates the search row.
    this->rebuild(false);
    syncSheets();
}

InboxView::~InboxView() = default;

// Joins a burst of requests into one rebuild, run once control is back in the event loop. That
// also lets the press that caused the change finish before the widgets it came from are replaced.
// The flag is tested again in the timer because rebuildNow() may have done the work and cleared it
// in the meantime; the timer then does nothing.
void InboxView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildPending)
            rebuild(false);
    });
}

// For callers that need the column complete on return. A timer still waiting from
// scheduleRebuild() finds the flag cleared and skips its turn.
void InboxView::rebuildNow() { rebuild(true); }

// The one route by which model and logic state reach the widgets. With allRows set it also has
// m_rows complete its rows now; otherwise some may still be pending afterwards, a case
// focusCardOf() allows for.
void InboxView::rebuild(bool allRows)
{
    // Cleared before the work, so a change signalled while the rebuild is running queues another
    // pass instead of being lost.
    m_rebuildPending = false;
    const QString tab = m_model.selectedTab();
    const bool newTab = tab != m_shownTab;
    // The cross-fade takes a picture of the old tab, so it has to come before the two updates
    // below. An empty m_shownTab marks the first rebuild, when there is no old tab to fade from.
    if (newTab && !m_shownTab.isEmpty())
        crossfadeTab();
    updatePersistentParts();
    updateDynamic();
    if (allRows)
        m_rows->finish();
    // The scroll area sizes the column only when told, and a column that got shorter
    // tells nobody else. Posted, so it measures after the layouts below have caught up.
    QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
    if (newTab) {
        // A tab opens at its top, heading shown, whatever the last tab's offset was.
        m_shownTab = tab;
        m_scroll->verticalScrollBar()->setValue(0);
    }
}

// Places the overlapping children of m_root by hand: background and scroll area fill it, and the
// tab bar gets a strip along the bottom. In a root 700 high, a strip of height h starts at 700 -
// h.
bool InboxView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && event->type() == QEvent::Resize) {
        const QRect r = m_root->rect();
        m_atmosphere->setGeometry(r);
        m_scroll->setGeometry(r);
        m_tabBar->setStripGeometry(
            QRect(0, r.height() - InboxTabBar::stripHeight, r.width(), InboxTabBar::stripHeight));
        // Stacking order follows creation and raising, so the bar is lifted again here to stay
        // above the scroll area and a tab cover that may still be fading.
        m_tabBar->raise();
    }
    // The event is passed on and not consumed, so m_root still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Persistent parts ------------------------------------------------------------------------

QWidget *InboxView::buildTopBar()
{
    auto *layout = row(8);
    QAbstractButton *settings = InboxParts::iconButton(QStringLiteral("line.3.horizontal"),
                                                       QStringLiteral("Settings and connections"), nullptr);
    settings->setObjectName(QStringLiteral("settingsButton"));
    connect(settings, &QAbstractButton::clicked, &m_logic, &InboxScreenLogic::openSettingsFromTopBar);
    QAbstractButton *search =
        InboxParts::iconButton(QStringLiteral("magnifyingglass"), QStringLiteral("Search conversations"), nullptr);
    search->setObjectName(QStringLiteral("searchButton"));
    connect(search, &QAbstractButton::clicked, &m_logic, &InboxScreenLogic::toggleSearch);
    // The field opens with the cursor in it, so the first keystroke lands there.
    connect(search, &QAbstractButton::clicked, this, [this] {
        // Slots run in the order they were connected, so toggleSearch has already changed the
        // state by the time it is read here. The rebuild that would show the row is still queued,
        // and a hidden field cannot take the focus, so the row is shown directly. When the queued
        // rebuild comes, showSearchRow() finds nothing left to change.
        if (m_logic.state().showSearch) {
            showSearchRow(true);
            m_searchEdit->setFocus(Qt::OtherFocusReason);
        }
    });
    layout->addWidget(settings);
    layout->addStretch();
    layout->addWidget(InboxParts::wordmark(nullptr));
    layout->addStretch();
    layout->addWidget(search);
    return holder(nullptr, layout);
}

QWidget *InboxView::buildSampleBanner()
{
    auto *banner = new CapsuleRow(Theme::withOpacity(Qt::white, 0.5), nullptr);
    auto *layout = row(8);
    // No vertical margins, so the banner is as high as its tallest child, at least the button's
    // 32. At exactly 32 the capsule's ends have a radius of 16.
    layout->setContentsMargins(13, 0, 13, 0);
    banner->setLayout(layout);
    const QFont caption = InboxParts::body(12, TextStyle::Caption);
    layout->addWidget(InboxParts::symbolText(QStringLiteral("sparkles"), QStringLiteral("Sample inbox"), caption,
                                             Theme::ink(), banner));
    layout->addStretch();
    auto *connectButton = new ContentButton(banner);
    connectButton->setObjectName(QStringLiteral("connectYours"));
    connectButton->setAccessibleName(QStringLiteral("Connect yours"));
    connectButton->setFocusRadius(10);
    connectButton->setMinimumHeight(32);
    auto *buttonRow = row(5);
    buttonRow->setContentsMargins(InboxParts::kTextButtonPadding, 0, InboxParts::kTextButtonPadding, 0);
    const QFont strong = InboxParts::body(12, TextStyle::Caption, QFont::DemiBold);
    buttonRow->addWidget(InboxParts::label(QStringLiteral("Connect yours"), strong, Theme::ink(), connectButton));
    buttonRow->addWidget(
        InboxParts::symbol(QStringLiteral("arrow.up.right"), Theme::ink(), Symbols::boxSize(12), connectButton));
    connectButton->setLayout(buttonRow);
    connect(connectButton, &QAbstractButton::clicked, &m_logic, &InboxScreenLogic::connectYours);
    layout->addWidget(connectButton);
    return banner;
}

QWidget *InboxView::buildReconnectBanner()
{
    auto *layout = stack(9);
    auto *banner = InboxParts::surface(nullptr, layout, Theme::withOpacity(Theme::peach(), 0.6));
    layout->addWidget(
        InboxParts::symbolText(QStringLiteral("wifi.exclamationmark"), QStringLiteral("Let\u2019s reconnect"),
                               InboxParts::body(15, TextStyle::Subheadline, QFont::DemiBold), Theme::ink(), banner));
    // Starts empty; updatePersistentParts() writes the model's error text here and shows the
    // banner while the model holds an error.
    m_errorText = InboxParts::label(QString(), InboxParts::body(12, TextStyle::Caption), Theme::muted(), banner, true);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    layout->addWidget(m_errorText);
    CapsuleButton *open = InboxParts::secondaryButton(QStringLiteral("Open connections"), banner);
    open->setObjectName(QStringLiteral("openConnections"));
    connect(open, &QAbstractButton::clicked, this, [this] { m_logic.openSettings(QStringLiteral("devices")); });
    layout->addWidget(open, 0, Qt::AlignLeft);
    return banner;
}

QWidget *InboxView::buildSearchField()
{
    auto *field = new CapsuleRow(Theme::withOpacity(Qt::white, 0.8), nullptr);
    auto *layout = row(10);
    layout->setContentsMargins(15, 15, 15, 15);
    field->setLayout(layout);
    layout->addWidget(
        InboxParts::symbol(QStringLiteral("magnifyingglass"), Theme::muted(), Symbols::boxSize(15), field));
    m_searchEdit = new QLineEdit(field);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setPlaceholderText(QStringLiteral("Search people, messages, or plans"));
    m_searchEdit->setAccessibleName(QStringLiteral("Search people, messages, or plans"));
    m_searchEdit->setFrame(false);
    m_searchEdit->setFont(InboxParts::body(15, TextStyle::Subheadline));
    m_searchEdit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(Theme::ink().name()));
    // textEdited fires for the user's typing but not for setText(). That keeps
    // updatePersistentParts() from sending the model's own text back to it as if it had been
    // typed.
    connect(m_searchEdit, &QLineEdit::textEdited, &m_model, &AppModel::setSearch);
    layout->addWidget(m_searchEdit, 1);
    auto *clear = new QToolButton(field);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setAccessibleName(QStringLiteral("Clear search"));
    clear->setToolTip(QStringLiteral("Clear search"));
    clear->setAutoRaise(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setIcon(QIcon(QPixmap::fromImage(
        Symbols::image(QStringLiteral("xmark.circle.fill"), Theme::muted(), 18, Symbols::Weight::Regular, 2.0))));
    clear->setIconSize(QSize(18, 18));
    clear->setStyleSheet(QStringLiteral("QToolButton { border: none; outline: none; background: transparent; }"));
    FocusRing::attach(clear, FocusRing::Shape::Circle);
    connect(clear, &QToolButton::clicked, &m_logic, &InboxScreenLogic::clearSearch);
    // Kept so that updatePersistentParts() can hide the button while the search text is empty.
    m_clearSearch = clear;
    layout->addWidget(clear);
    return field;
}

// The refresh button is made without text or icon, since both depend on loading, on demo mode and
// on the time of the last capture. updatePersistentParts() sets them on every rebuild.
QWidget *InboxView::buildFooter()
{
    auto *layout = stack(8);
    layout->setContentsMargins(0, 2, 0, 0);
    auto *footer = holder(nullptr, layout);
    m_refresh = InboxParts::textButton(QString(), InboxParts::body(12, TextStyle::Caption), Theme::muted(), footer, 36);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refresh, &QPushButton::clicked, &m_logic, &InboxScreenLogic::refreshNow);
    layout->addWidget(m_refresh, 0, Qt::AlignHCenter);
    // The model may have no sync object. In that case no status line is made, which is why
    // updatePersistentParts() tests m_connectionStatus before using it.
    if (PeerSync *sync = m_model.sync()) {
        auto *status = new FreshConnectionStatus(sync->status(), footer);
        // The status widget is the connection's context, so the connection ends when the widget is
        // destroyed. The captured sync is the sender itself and is therefore alive whenever the
        // lambda runs.
        connect(sync, &PeerSync::statusChanged, status, [status, sync] { status->setStatus(sync->status()); });
        m_connectionStatus = status;
        layout->addWidget(m_connectionStatus, 0, Qt::AlignHCenter);
    }
    layout->addWidget(InboxParts::symbolText(QStringLiteral("lock"), QStringLiteral("Private. On your devices."),
                                             InboxParts::body(11, TextStyle::Caption2), Theme::muted(), footer),
                      0, Qt::AlignHCenter);
    return footer;
}

// Brings the widgets that are made once up to date by setting their text, icon and visibility.
// Since none of them is replaced, the search field keeps its cursor and its focus through a
// rebuild.
void InboxView::updatePersistentParts()
{
    m_tabBar->setSelectedTab(m_model.selectedTab());
    m_atmosphere->setOutstandingCount(m_logic.atmosphereCount());
    m_sampleBanner->setVisible(m_model.demo());
    m_reconnectBanner->setVisible(m_model.error().has_value());
    m_errorText->setText(m_model.errorText());
    showSearchRow(m_logic.searchFieldShown());
    // Writing the same text again would still move the cursor to the end and drop the undo
    // history. Someone typing in the middle of a word would be thrown to its end at the next
    // rebuild, so the text is set only when the model's differs, as after a clear.
    if (m_searchEdit->text() != m_model.search())
        m_searchEdit->setText(m_model.search());
    m_clearSearch->setVisible(!m_model.search().isEmpty());

    const bool loading = m_model.loading();
    m_refresh->setText(InboxTexts::refreshLabel(loading, m_model.demo(), m_model.snapshot().capturedAt));
    m_refresh->setIcon(QIcon(QPixmap::fromImage(Symbols::image(InboxTexts::refreshSymbol(loading), Theme::muted(),
                                                               Symbols::boxSize(12), Symbols::Weight::Regular, 2.0))));
    // Refreshing is refused while a load is running and in the sample inbox. The button's label
    // still changes in both cases.
    m_refresh->setEnabled(!loading && !m_model.demo());
    if (m_connectionStatus)
        m_connectionStatus->setVisible(!m_model.demo());
}

// m_searchShown records where the row is heading, not what is on screen: during a fold the row is
// still visible though the flag is already false. Calls that repeat the current aim return at
// once, so rebuilds in the middle of a motion do not restart it.
void InboxView::showSearchRow(bool shown)
{
    if (shown == m_searchShown)
        return;
    m_searchShown = shown;
    if (m_searchMotion)
        m_searchMotion->stop();
    // Without motion the row simply appears or disappears. The height limit is lifted first,
    // because a motion stopped just above may have left it at some height in between.
    if (m_logic.state().reduceMotion || !isVisible()) {
        m_searchRow->setMaximumHeight(QWIDGETSIZE_MAX);
        m_searchRow->setVisible(shown);
        return;
    }
    // The field grows open from nothing and folds shut again, easing in and out.
    const int from = m_searchRow->isVisible() ? m_searchRow->height() : 0;
    // Limiting the height before showing the row keeps it from flashing at full size ahead of the
    // first step. The start value is the row's present height, so turning back halfway is smooth:
    // a 50-point row stopped at 20 while opening folds from 20 to 0.
    m_searchRow->setMaximumHeight(from);
    m_searchRow->setVisible(true);
    if (!m_searchMotion) {
        m_searchMotion = new QPropertyAnimation(m_searchRow, "maximumHeight", this);
        m_searchMotion->setObjectName(QStringLiteral("searchMotion"));
        m_searchMotion->setDuration(searchMotionMs);
        m_searchMotion->setEasingCurve(QEasingCurve::InOutQuad);
        // The animation object is reused for both directions, so the handler reads m_searchShown
        // when it fires rather than a value captured on the first run. Lifting the limit lets an
        // open row follow its contents again, and hiding a folded one removes the column spacing
        // around it. Stopping the motion early does not emit finished, so an interrupted run does
        // not get here.
        connect(m_searchMotion, &QPropertyAnimation::finished, this, [this] {
            m_searchRow->setMaximumHeight(QWIDGETSIZE_MAX);
            m_searchRow->setVisible(m_searchShown);
        });
    }
    m_searchMotion->setStartValue(from);
    // Opening aims for the height the row's contents ask for, closing for 0.
    m_searchMotion->setEndValue(shown ? m_searchRow->sizeHint().height() : 0);
    m_searchMotion->start();
}

// Covers the scroll area with a picture of itself and fades that out, while the real widgets
// underneath change at once. rebuild() has to call it before updating anything, or the picture
// would already show the new tab.
void InboxView::crossfadeTab()
{
    if (m_logic.state().reduceMotion || !m_scroll->isVisible())
        return;
    // The old tab fades out over the new one, which is in place underneath at once.
    delete m_tabCover;
    auto *cover = new QLabel(m_root);
    cover->setObjectName(QStringLiteral("tabCover"));
    // Clicks go through the picture, so the new tab can be used while the old one is still fading.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(m_scroll->viewport()->grab());
    // The cover is a child of m_root and not of the viewport, so the viewport's corner is
    // translated into m_root's coordinates.
    cover->setGeometry(QRect(m_scroll->viewport()->mapTo(m_root, QPoint(0, 0)), m_scroll->viewport()->size()));
    auto *fade = new QGraphicsOpacityEffect(cover);
    cover->setGraphicsEffect(fade);
    auto *motion = new QPropertyAnimation(fade, "opacity", cover);
    motion->setObjectName(QStringLiteral("tabMotion"));
    motion->setDuration(tabMotionMs);
    motion->setEasingCurve(QEasingCurve::InOutQuad);
    motion->setStartValue(1.0);
    motion->setEndValue(0.0);
    // The effect and the animation both belong to the cover, so deleting it once the fade ends
    // clears up all three. The deletion is deferred because the animation is still in the middle
    // of emitting this signal.
    connect(motion, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    cover->show();
    // A new child lands on top of its siblings, so without this the picture would hide the tab bar
    // for the length of the fade.
    m_tabBar->raise();
    m_tabCover = cover;
    motion->start();
}

// The rebuilt part of the column ------------------------------------------------------------

void InboxView::buildDynamic()
{
    // Fixes the order of the changing area once: heading, tab section, list chips, notice, list
    // controls, selection bars, featured card, list. Parts start empty and hidden, and a hidden
    // widget takes neither room nor spacing in its layout, so unused ones leave no 22-point gap.
    // The notice, controls, bars and rows are not keyed parts: they are made here and updated in
    // place.
    m_dynamicColumn = stack(22);
    m_dynamic->setLayout(m_dynamicColumn);
    m_headerPart = makePart(m_dynamicColumn);
    m_tabPart = makePart(m_dynamicColumn);
    m_listChipsPart = makePart(m_dynamicColumn);
    m_automatedNotice = InboxParts::label(QStringLiteral("Suggested from unsubscribe and verification notices, not "
                                                         "company names alone. Review each thread before deleting "
                                                         "its full history."),
                                          InboxParts::body(12, TextStyle::Body), Theme::muted(), m_dynamic, true);
    m_automatedNotice->setObjectName(QStringLiteral("automatedNotice"));
    m_dynamicColumn->addWidget(m_automatedNotice);
    m_dynamicColumn->addWidget(buildListControls());
    m_selectionBars = buildSelectionBars();
    m_dynamicColumn->addWidget(m_selectionBars);
    m_featuredPart = makePart(m_dynamicColumn);

    auto *layout = stack(12);
    m_listSection = holder(m_dynamic, layout);
    m_listSection->setObjectName(QStringLiteral("listSection"));
    m_listHeaderPart = makePart(layout);
    m_emptyPart = makePart(layout);
    m_rows = new InboxRows(m_model, m_listSection);
    m_rows->setObjectName(QStringLiteral("rows"));
    connect(m_rows, &InboxRows::opened, this, &InboxView::openConversation);
    connect(m_rows, &InboxRows::toggled, &m_logic, &InboxScreenLogic::toggleSelection);
    layout->addWidget(m_rows);
    m_dynamicColumn->addWidget(m_listSection);
}

// Reserves a place in the column. The holder stays in the layout for good and only its content is
// replaced, so a rebuilt part comes back in the same position without any index being kept.
InboxView::Part InboxView::makePart(QVBoxLayout *column)
{
    Part part;
    part.holder = holder(nullptr, stack(0));
    column->addWidget(part.holder);
    part.holder->hide();
    return part;
}

// Shows, hides or rebuilds one part. If the part is shown, has content and its key is unchanged,
// nothing is touched; otherwise the old content goes and build fills a new one. The key therefore
// has to contain whatever build reads that can change, or the part would go on showing old data. A
// hidden part drops its content, so showing it again always builds it, even under the same key.
void InboxView::setPart(Part &part, bool shown, const QString &key, const std::function<void(QVBoxLayout *)> &build)
{
    if (shown && part.content && part.key == key)
        return;
    // Replacing the content destroys the widget that has the focus, so its object name is noted
    // and looked up in the new content. Pressing the chip "replyChip-All" with the keyboard, for
    // example, leaves the focus on the new chip of that name. Widgets meant to keep the focus need
    // a name that is the same after each build.
    QString focusName;
    if (QWidget *focused = QApplication::focusWidget(); focused && part.holder->isAncestorOf(focused))
        focusName = focused->objectName();
    if (part.content) {
        // Out of the tree at once, so lookups find only the fresh part; deleted later
        // because the press that caused this change may still be running.
        part.holder->layout()->removeWidget(part.content);
        part.content->hide();
        part.content->setParent(nullptr);
        part.content->deleteLater();
        part.content = nullptr;
    }
    part.key = key;
    part.holder->setVisible(shown);
    if (!shown)
        return;
    auto *content = new QWidget(part.holder);
    auto *layout = stack(0);
    content->setLayout(layout);
    // The layout is already installed on content at this point, so the widgets build adds become
    // its children even when they were made with a null parent.
    build(layout);
    part.holder->layout()->addWidget(content);
    part.content = content;
    // A child added to a parent that is already on screen stays hidden until shown, and the focus
    // below needs a visible widget.
    content->show();
    if (!focusName.isEmpty())
        if (QWidget *again = content->findChild<QWidget *>(focusName))
            again->setFocus();
}

// Collects what one card depends on into a value that can be compared with an earlier one. The
// request ID is fetched before the draft because the draft is looked up for that target.
InboxRows::Row InboxView::rowFor(const Conversation &conversation) const
{
    InboxRows::Row row;
    row.conversation = conversation;
    row.assessment = m_model.assessment(conversation);
    row.target = m_model.prayerRequestID(conversation);
    row.draft = m_model.preparedDraft(conversation, row.target);
    // The message on the card depends on the tab and topic as well as on the conversation, so the
    // same conversation can show different messages in different tabs. If there is none,
    // cardMessageID keeps its default.
    if (const std::optional<Message> shown =
            CardContent::cardMessage(conversation, row.assessment, m_model.selectedTab(), m_model.selectedTopic()))
        row.cardMessageID = shown->id;
    row.demo = m_model.demo();
    row.selecting = m_model.batchSelectionMode();
    // Outside selection mode a row is not marked as selected, even if its ID is still in the set.
    row.selected = row.selecting && m_logic.state().selectedReplies.contains(conversation.id);
    return row;
}

// Works out what the changing area should show and passes each part a key. The keys are plain
// strings listing what the part displays, so a model change that leaves a part looking the same
// does not rebuild it.
void InboxView::updateDynamic()
{
    const QString tab = m_model.selectedTab();
    const InboxViewState &state = m_logic.state();
    // The visible, featured and remaining conversations all come from this one result, so they
    // agree with one another for the whole pass.
    const InboxLists lists = m_logic.lists();
    const QList<Conversation> visible = lists.visibleConversations();
    const std::optional<Conversation> featured = lists.featuredConversation();
    const QList<Conversation> remaining = lists.remainingConversations();

    // The date belongs to the heading's key, so the first rebuild after midnight renews the
    // heading even if the tab has not changed.
    const QString eyebrow = DisplayDates::weekdayMonthDay(m_model.clock().now());
    setPart(m_headerPart, true, tab + QLatin1Char('|') + eyebrow, [this](QVBoxLayout *c) { addSectionHeader(c); });

    // Starts with the tab's name, so switching tabs changes the key. Today adds a count for each
    // tile, giving for instance "Today|3|1|0"; when one more conversation enters the first group
    // it becomes "Today|4|1|0" and the tiles are rebuilt.
    QString tabKey = tab;
    if (tab == QLatin1String("Today")) {
        for (const InboxTexts::SummaryTile &tile : InboxTexts::summaryTiles())
            tabKey += QLatin1Char('|')
                + QString::number(InboxTexts::stateCount(
                    m_model.snapshot().conversations, [this](const Conversation &c) { return m_model.assessment(c); },
                    tile.states));
    } else if (tab == QLatin1String("Topics")) {
        // The two topic views have keys of different shape. An open topic gives
        // "Topics|topic|Name|1", where the last digit is the open-requests flag, and the grid
        // gives something like "Topics|First=2|Second=0", so a new topic or a changed count
        // redraws it.
        const std::optional<QString> topic = m_model.selectedTopic();
        if (topic) {
            tabKey += QStringLiteral("|topic|") + *topic + QLatin1Char('|') + QString::number(state.openPrayersOnly);
        } else {
            for (const QString &name : m_model.topics())
                tabKey += QLatin1Char('|') + name + QLatin1Char('=')
                    + QString::number(InboxTexts::topicCount(
                        m_model.snapshot().conversations,
                        [this](const Conversation &c) { return m_model.assessment(c); }, name));
        }
    } else if (tab == QLatin1String("Replies")) {
        tabKey += QLatin1Char('|') + (state.replyFilter ? AttentionStates::title(*state.replyFilter) : QString());
    }
    const bool tabSection = tab == QLatin1String("Today") || tab == QLatin1String("Plans")
        || tab == QLatin1String("Topics") || tab == QLatin1String("Replies");
    // tabSection is true for four tab names, so the last branch can only mean Replies. With any
    // other tab the part is hidden and the builder does not run.
    setPart(m_tabPart, tabSection, tabKey, [this, tab](QVBoxLayout *c) {
        if (tab == QLatin1String("Today"))
            addTodaySummary(c);
        else if (tab == QLatin1String("Plans"))
            addPlansPrompt(c);
        else if (tab == QLatin1String("Topics"))
            addTopicsSection(c);
        else
            addReplyChips(c);
    });

    setPart(m_listChipsPart, true, QString::number(state.automatedOnly), [this](QVBoxLayout *c) { addListChips(c); });
    m_automatedNotice->setVisible(state.automatedOnly);
    updateListControls();
    // The count, title and button texts are refreshed only while the bars are showing. Turning
    // selection mode on triggers a rebuild, so they are current when they appear.
    m_selectionBars->setVisible(m_model.batchSelectionMode());
    if (m_model.batchSelectionMode())
        updateSelectionBars(int(visible.size()));

    std::optional<InboxRows::Row> featuredRow;
    if (featured)
        featuredRow = rowFor(*featured);
    // The second comparison is reached only when both rows are present or both absent, and it also
    // asks for a new one, so m_featuredRow holds a value whenever it is dereferenced.
    const bool featuredChanged =
        featuredRow.has_value() != m_featuredRow.has_value() || (featuredRow && !featuredRow->sameCard(*m_featuredRow));
    // The card has too many inputs to spell out in a string, so sameCard() decides and a counter
    // serves as the key. At generation 4, an unchanged card keeps the key "4" and its widgets,
    // while a changed one gets "5" and is built again.
    if (featuredChanged)
        ++m_featuredGeneration;
    // Kept for the next comparison and also for focusCardOf(), which uses it to tell whether a
    // conversation is on the featured card.
    m_featuredRow = featuredRow;
    setPart(m_featuredPart, featured.has_value(), QString::number(m_featuredGeneration),
            [this, featured](QVBoxLayout *c) { addFeaturedCard(c, *featured); });

    // The list section disappears only when the featured card is all there is. With a featured
    // card and three others it shows the three; with nothing visible at all it stays, so that the
    // empty state has a place.
    const bool listShown = !(featured && remaining.isEmpty());
    m_listSection->setVisible(listShown);
    const QString headerKey = InboxTexts::listHeaderTitle(tab, m_model.selectedTopic()) + QLatin1Char('|')
        + QString::number(m_model.unreadOnly());
    setPart(m_listHeaderPart, listShown, headerKey, [this](QVBoxLayout *c) { c->addWidget(buildListHeader(nullptr)); });
    const bool empty = visible.isEmpty();
    // The empty state's wording depends on whether the inbox holds conversations at all, so that
    // is its key. If it holds 12 and the filters hide them the key is "1"; if it holds none it is
    // "0".
    setPart(m_emptyPart, listShown && empty, QString::number(!m_model.snapshot().conversations.isEmpty()),
            [this](QVBoxLayout *c) { c->addWidget(buildEmptyState(nullptr)); });
    QList<InboxRows::Row> rows;
    if (listShown && !empty) {
        rows.reserve(remaining.size());
        for (const Conversation &c : remaining)
            rows.append(rowFor(c));
    }
    m_rows->setVisible(listShown && !empty);
    // Called even when the list is hidden: it is then given an empty list, so rows from an earlier
    // pass do not linger.
    m_rows->setRows(std::move(rows));
}

// Reads just the selected tab and the date, the same two values that make up the part's key in
// updateDynamic(). Anything further read here would have to be added to that key.
void InboxView::addSectionHeader(QVBoxLayout *column)
{
    const InboxTexts::SectionHeader header =
        InboxTexts::sectionHeader(m_model.selectedTab(), DisplayDates::weekdayMonthDay(m_model.clock().now()));
    auto *layout = stack(9);
    layout->setContentsMargins(0, 2, 0, 0);
    auto *block = holder(nullptr, layout);
    layout->addWidget(InboxParts::eyebrow(header.eyebrow, block));
    QFont titleFont = InboxParts::display(34, TextStyle::LargeTitle);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    QLabel *title = InboxParts::label(header.title, titleFont, Theme::ink(), block, true);
    title->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(title);
    layout->addWidget(
        InboxParts::label(header.subtitle, InboxParts::body(15, TextStyle::Subheadline), Theme::muted(), block, true));
    column->addWidget(block);
}

void InboxView::addTodaySummary(QVBoxLayout *column)
{
    auto *layout = row(12);
    layout->setContentsMargins(0, 3, 0, 3);
    auto *summary = holder(nullptr, layout);
    const QList<InboxTexts::SummaryTile> &tiles = InboxTexts::summaryTiles();
    // Matched to the tiles by position, so this list needs an entry for every tile that
    // summaryTiles() returns.
    const QColor colours[] = {Theme::blue(), Theme::plum(), Theme::clay()};
    for (int i = 0; i < tiles.size(); ++i) {
        const InboxTexts::SummaryTile &tile = tiles[i];
        const int count = InboxTexts::stateCount(
            m_model.snapshot().conversations, [this](const Conversation &c) { return m_model.assessment(c); },
            tile.states);
        auto *button = new ContentButton(summary);
        // The name comes from the title and not the count, so a tile can get its focus back after
        // a change in the count has rebuilt it.
        button->setObjectName(QStringLiteral("tile-") + tile.title);
        button->setAccessibleName(InboxTexts::summaryTileAccessibleLabel(count, tile.title));
        button->setFocusRadius(16);
        auto *tileLayout = stack(9);
        auto *ring = new Ring(colours[i], button);
        auto *inRing = stack(4);
        // The margins of 14 above and below leave 50 of the ring's 78 points for the symbol, the
        // gap of 4 and the number.
        inRing->setContentsMargins(0, 14, 0, 14);
        inRing->addWidget(InboxParts::symbol(tile.symbol, colours[i], 13, ring), 0, Qt::AlignHCenter);
        QFont countFont = InboxParts::body(29, TextStyle::Body, QFont::Light);
        QLabel *number = InboxParts::label(QString::number(count), countFont, Theme::ink(), ring);
        number->setAlignment(Qt::AlignHCenter);
        inRing->addWidget(number, 0, Qt::AlignHCenter);
        inRing->addStretch();
        ring->setLayout(inRing);
        tileLayout->addWidget(ring, 0, Qt::AlignHCenter);
        QLabel *title = InboxParts::label(tile.title, InboxParts::body(12, TextStyle::Caption, QFont::Medium),
                                          Theme::muted(), button);
        title->setAlignment(Qt::AlignHCenter);
        tileLayout->addWidget(title, 0, Qt::AlignHCenter);
        button->setLayout(tileLayout);
        // The press passes the tile's position, so m_logic has to count the tiles in the same
        // order as summaryTiles().
        connect(button, &QAbstractButton::clicked, &m_logic, [this, i] { m_logic.summaryTilePressed(i); });
        layout->addWidget(button, 1);
    }
    column->addWidget(summary);
}

// Shows fixed text and reads nothing from the model, so the tab's name alone is enough of a key.
void InboxView::addPlansPrompt(QVBoxLayout *column)
{
    auto *layout = row(16);
    auto *card = InboxParts::surface(nullptr, layout);
    auto *disc = new Disc(Theme::lilac(), 58, card);
    auto *discLayout = new QVBoxLayout(disc);
    discLayout->setContentsMargins(0, 0, 0, 0);
    discLayout->addWidget(
        InboxParts::symbol(QStringLiteral("calendar.badge.clock"), Theme::plum(), 28, disc, Symbols::Weight::Light), 0,
        Qt::AlignCenter);
    layout->addWidget(disc, 0, Qt::AlignVCenter);
    auto *texts = stack(5);
    texts->addWidget(InboxParts::label(QStringLiteral("Your calendar, in the conversation."),
                                       InboxParts::body(15, TextStyle::Subheadline, QFont::Medium), Theme::ink(), card,
                                       true));
    texts->addWidget(
        InboxParts::label(QStringLiteral("Select invitations to review replies and add free times from your calendar."),
                          InboxParts::body(12, TextStyle::Caption), Theme::muted(), card, true));
    texts->addSpacing(3);
    QPushButton *calendar =
        InboxParts::textButton(QStringLiteral("Calendar settings"),
                               InboxParts::body(12, TextStyle::Caption, QFont::DemiBold), Theme::ink(), card);
    calendar->setObjectName(QStringLiteral("calendarSettings"));
    connect(calendar, &QPushButton::clicked, this, [this] { m_logic.openSettings(QStringLiteral("calendar")); });
    texts->addWidget(calendar, 0, Qt::AlignLeft);
    layout->addLayout(texts, 1);
    column->addWidget(card);
}

// Draws one of two views: a grid of topics while none is selected, or the chosen topic's controls
// and caption. Both are driven by the selected topic, so moving between them is a change in
// m_logic and the rebuild that follows.
void InboxView::addTopicsSection(QVBoxLayout *column)
{
    auto *layout = stack(12);
    auto *section = holder(nullptr, layout);
    const std::optional<QString> topic = m_model.selectedTopic();
    if (!topic) {
        auto *grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(12);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        const QStringList topics = m_model.topics();
        // Picked through topicTintIndex(), which has to return 0, 1 or 2 for every position in the
        // grid.
        const QColor tints[] = {Theme::mist(), Theme::withOpacity(Theme::lilac(), 0.7),
                                Theme::withOpacity(Theme::peach(), 0.6)};
        for (int i = 0; i < topics.size(); ++i) {
            const QString name = topics[i];
            const int count = InboxTexts::topicCount(
                m_model.snapshot().conversations, [this](const Conversation &c) { return m_model.assessment(c); },
                name);
            auto *button = new ContentButton(section);
            button->setObjectName(QStringLiteral("topic-") + name);
            button->setAccessibleName(name + QStringLiteral(", ") + InboxTexts::topicCountLine(count));
            auto *tileLayout = stack(13);
            auto *card = InboxParts::surface(button, tileLayout, tints[InboxTexts::topicTintIndex(i)]);
            auto *top = row(8);
            top->addWidget(
                InboxParts::symbol(Theme::topicSymbol(name), Theme::ink(), 26, card, Symbols::Weight::Light));
            top->addStretch();
            top->addWidget(
                InboxParts::symbol(QStringLiteral("arrow.up.right"), Theme::ink(), Symbols::boxSize(12), card));
            tileLayout->addLayout(top);
            tileLayout->addWidget(InboxParts::label(name, InboxParts::body(15, TextStyle::Subheadline, QFont::Medium),
                                                    Theme::ink(), card, true));
            tileLayout->addWidget(InboxParts::label(InboxTexts::topicCountLine(count),
                                                    InboxParts::body(12, TextStyle::Caption), Theme::muted(), card));
            auto *buttonLayout = stack(0);
            buttonLayout->addWidget(card);
            button->setLayout(buttonLayout);
            connect(button, &QAbstractButton::clicked, &m_logic, [this, name] { m_logic.selectTopic(name); });
            // Fills two columns from left to right: tile 3 goes to row 1, column 1, and tile 4
            // starts row 2 at column 0.
            grid->addWidget(button, i / 2, i % 2);
        }
        layout->addLayout(grid);
    } else {
        CapsuleButton *all = InboxParts::secondaryButton(QStringLiteral("All topics"), section);
        all->setObjectName(QStringLiteral("allTopics"));
        all->setLeadingSymbol(QStringLiteral("arrow.left"));
        // An empty choice means no topic, which brings the grid back at the next rebuild.
        connect(all, &QAbstractButton::clicked, &m_logic, [this] { m_logic.selectTopic(std::nullopt); });
        layout->addWidget(all, 0, Qt::AlignLeft);
        if (*topic == InboxEngine::prayerRequestsTopic) {
            auto *chips = row(8);
            // Read once while building. The flag is part of the Topics key, so pressing either
            // chip rebuilds the pair with the other one lit.
            const bool open = m_logic.state().openPrayersOnly;
            QAbstractButton *openChip = InboxParts::chip(QStringLiteral("Open requests"), open, Theme::ink(), section);
            openChip->setObjectName(QStringLiteral("prayer-open"));
            connect(openChip, &QAbstractButton::clicked, &m_logic, [this] { m_logic.setOpenPrayersOnly(true); });
            QAbstractButton *allChip = InboxParts::chip(QStringLiteral("All requests"), !open, Theme::ink(), section);
            allChip->setObjectName(QStringLiteral("prayer-all"));
            connect(allChip, &QAbstractButton::clicked, &m_logic, [this] { m_logic.setOpenPrayersOnly(false); });
            chips->addWidget(openChip);
            chips->addWidget(allChip);
            chips->addStretch();
            layout->addLayout(chips);
        }
        layout->addWidget(InboxParts::label(InboxTexts::topicCaption(*topic), InboxParts::body(12, TextStyle::Caption),
                                            Theme::muted(), section));
    }
    column->addWidget(section);
}

// The chips are rebuilt when the filter changes, since its title is in the part's key. An empty
// filter means that no filter applies.
void InboxView::addReplyChips(QVBoxLayout *column)
{
    auto *chips = row(8);
    auto *strip = holder(nullptr, chips);
    const std::optional<AttentionState> filter = m_logic.state().replyFilter;
    QAbstractButton *all = InboxParts::chip(QStringLiteral("All"), !filter, Theme::ink(), strip);
    all->setObjectName(QStringLiteral("replyChip-All"));
    connect(all, &QAbstractButton::clicked, &m_logic, [this] { m_logic.setReplyFilter(std::nullopt); });
    chips->addWidget(all);
    for (const InboxTexts::ReplyChip &chip : InboxTexts::replyChips()) {
        // An empty filter does not compare equal to any state, so with no filter set only the
        // "All" chip is lit. The state is copied into the handler because chip is a loop
        // reference.
        QAbstractButton *button = InboxParts::chip(chip.title, filter == chip.state, Theme::tone(chip.state), strip);
        button->setObjectName(QStringLiteral("replyChip-") + chip.title);
        connect(button, &QAbstractButton::clicked, &m_logic,
                [this, state = chip.state] { m_logic.setReplyFilter(state); });
        chips->addWidget(button);
    }
    chips->addStretch();
    // The strip scrolls sideways when the chips are wider than the column.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(strip);
    // setWidget() turns the background fill on, as it does for the main column, so it is turned
    // off again afterwards.
    strip->setAutoFillBackground(false);
    // Pins the area to the height of the chips, since a scroll area's own size hint has no need to
    // match its content. It is measured here because the chips have to be in the strip first.
    scroll->setFixedHeight(strip->sizeHint().height());
    column->addWidget(scroll);
}

void InboxView::addListChips(QVBoxLayout *column)
{
    auto *chips = row(8);
    auto *holderWidget = holder(nullptr, chips);
    const bool automated = m_logic.state().automatedOnly;
    QAbstractButton *conversations =
        InboxParts::chip(QStringLiteral("Conversations"), !automated, Theme::ink(), holderWidget);
    conversations->setObjectName(QStringLiteral("listChip-Conversations"));
    connect(conversations, &QAbstractButton::clicked, &m_logic, &InboxScreenLogic::chooseConversations);
    QAbstractButton *likely =
        InboxParts::chip(QStringLiteral("Likely automated"), automated, Theme::ink(), holderWidget);
    likely->setObjectName(QStringLiteral("listChip-Likely automated"));
    connect(likely, &QAbstractButton::clicked, &m_logic, &InboxScreenLogic::chooseLikelyAutomated);
    chips->addWidget(conversations);
    chips->addWidget(likely);
    chips->addStretch();
    column->addWidget(holderWidget);
}

// Called once from buildDynamic(), after which updateListControls() just changes texts and the
// check mark. The widgets survive a rebuild, so the order menu can stay open through one.
QWidget *InboxView::buildListControls()
{
    auto *layout = row(8);
    auto *controls = holder(m_dynamic, layout);
    const QFont strong = InboxParts::body(12, TextStyle::Caption, QFont::DemiBold);
    m_selectMode = InboxParts::textButton(InboxTexts::selectModeButton(m_model.batchSelectionMode()), strong,
                                          Theme::ink(), controls, 40);
    m_selectMode->setObjectName(QStringLiteral("selectMode"));
    connect(m_selectMode, &QPushButton::clicked, &m_logic, &InboxScreenLogic::toggleSelectMode);
    layout->addWidget(m_selectMode);
    layout->addStretch();

    auto *order = new QToolButton(controls);
    order->setObjectName(QStringLiteral("orderMenu"));
    order->setFont(strong);
    order->setMinimumHeight(40);
    order->setCursor(Qt::PointingHandCursor);
    order->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    order->setIcon(QIcon(QPixmap::fromImage(Symbols::image(QStringLiteral("arrow.up.arrow.down"), Theme::ink(),
                                                           Symbols::boxSize(12), Symbols::Weight::Regular, 2.0))));
    order->setPopupMode(QToolButton::InstantPopup);
    order->setStyleSheet(
        QStringLiteral("QToolButton { border: none; outline: none; background: transparent; color: %1; "
                       "padding: 0 %2px; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(Theme::ink().name())
            .arg(InboxParts::kTextButtonPadding));
    FocusRing::attach(order, FocusRing::Shape::Rounded, 8);
    auto *menu = new ThemedMenu(order);
    menu->setObjectName(QStringLiteral("orderMenuPopup"));
    menu->addHeader(QStringLiteral("Conversation order"));
    // An action group is exclusive by default, so checking one order unchecks the other.
    auto *group = new QActionGroup(menu);
    for (const bool choice : {false, true}) {
        QAction *action = menu->addAction(InboxTexts::orderLabel(choice));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, &m_model, [this, choice] { m_model.setNewestFirst(choice); });
        // Stored by the value it stands for: index 0 is newestFirst false and index 1 is true,
        // which is how updateListControls() finds the action to check.
        m_orderChoices[choice ? 1 : 0] = action;
    }
    order->setMenu(menu);
    m_order = order;
    layout->addWidget(order);
    return controls;
}

void InboxView::updateListControls()
{
    m_selectMode->setText(InboxTexts::selectModeButton(m_model.batchSelectionMode()));
    const bool newest = m_model.newestFirst();
    m_order->setText(InboxTexts::orderLabel(newest));
    m_order->setAccessibleName(InboxTexts::orderAccessibleLabel(newest));
    // setChecked() does not emit triggered, so showing the model's choice here does not call
    // setNewestFirst() again.
    m_orderChoices[newest ? 1 : 0]->setChecked(true);
}

// Makes the count bar and the action bar once, with zero counts as a starting point. They are
// hidden at the end, and updateDynamic() shows them while selection mode is on.
QWidget *InboxView::buildSelectionBars()
{
    const QFont strong = InboxParts::body(12, TextStyle::Caption, QFont::DemiBold);
    auto *bars = holder(m_dynamic, stack(22));

    auto *bar = row(12);
    auto *selectionBar = holder(bars, bar);
    m_selectedCount = InboxParts::label(InboxTexts::selectedCountLine(0), InboxParts::body(12, TextStyle::Body),
                                        Theme::muted(), selectionBar);
    m_selectedCount->setObjectName(QStringLiteral("selectedCount"));
    bar->addWidget(m_selectedCount);
    bar->addStretch();
    QPushButton *select = InboxParts::textButton(QStringLiteral("Select"), strong, Theme::ink(), selectionBar, 40);
    select->setObjectName(QStringLiteral("selectMenu"));
    auto *selectMenu = new ThemedMenu(select);
    selectMenu->setObjectName(QStringLiteral("selectMenuPopup"));
    connect(selectMenu->addAction(QStringLiteral("Select 25")), &QAction::triggered, &m_logic,
            [this] { m_logic.selectListed(25); });
    connect(selectMenu->addAction(QStringLiteral("Select 50")), &QAction::triggered, &m_logic,
            [this] { m_logic.selectListed(50); });
    // Kept as a member because its title carries the number of listed conversations. Its handler
    // passes nullopt where the two entries above pass a number.
    m_selectAll = selectMenu->addAction(InboxTexts::selectAllTitle(0));
    connect(m_selectAll, &QAction::triggered, &m_logic, [this] { m_logic.selectListed(std::nullopt); });
    select->setMenu(selectMenu);
    bar->addWidget(select);
    QPushButton *clear = InboxParts::textButton(QStringLiteral("Clear"), strong, Theme::ink(), selectionBar, 40);
    clear->setObjectName(QStringLiteral("clearSelection"));
    connect(clear, &QPushButton::clicked, &m_logic, &InboxScreenLogic::clearSelection);
    bar->addWidget(clear);
    bars->layout()->addWidget(selectionBar);

    auto *batch = row(12);
    auto *batchBar = holder(bars, batch);
    m_review = InboxParts::primaryButton(InboxTexts::reviewButton(false, 0), batchBar);
    m_review->setObjectName(QStringLiteral("reviewButton"));
    connect(m_review, &QAbstractButton::clicked, &m_logic, &InboxScreenLogic::reviewPrimary);
    batch->addWidget(m_review);
    m_more = InboxParts::textButton(QStringLiteral("More"), InboxParts::body(14, TextStyle::Body, QFont::DemiBold),
                                    Theme::ink(), batchBar, 44);
    m_more->setObjectName(QStringLiteral("moreMenu"));
    auto *moreMenu = new ThemedMenu(m_more);
    moreMenu->setObjectName(QStringLiteral("moreMenuPopup"));
    connect(moreMenu->addAction(QStringLiteral("Review replies\u2026")), &QAction::triggered, &m_logic,
            &InboxScreenLogic::requestBatch);
    QAction *del = moreMenu->addAction(QStringLiteral("Delete from Messages\u2026"));
    ThemedMenu::setDestructive(del);
    connect(del, &QAction::triggered, &m_logic, &InboxScreenLogic::requestDeletion);
    m_more->setMenu(moreMenu);
    batch->addWidget(m_more);
    batch->addStretch();
    bars->layout()->addWidget(batchBar);
    bars->hide();
    return bars;
}

// Takes the number of visible conversations for the select-all title, and reads the number
// selected from m_logic.
void InboxView::updateSelectionBars(int listed)
{
    const int selected = int(m_logic.state().selectedReplies.size());
    m_selectedCount->setText(InboxTexts::selectedCountLine(selected));
    m_selectAll->setText(InboxTexts::selectAllTitle(listed));
    m_review->setText(InboxTexts::reviewButton(m_logic.state().automatedOnly, selected));
    // With nothing selected both buttons are disabled. The second one owns the menu with the
    // review and delete entries, so those cannot be opened from here without a selection either.
    m_review->setEnabled(selected > 0);
    m_more->setEnabled(selected > 0);
}

// Builds the card for the conversation the logic puts first. updateDynamic() calls for it again
// only when sameCard() reports a difference, so whatever is shown here should be covered by that
// comparison.
void InboxView::addFeaturedCard(QVBoxLayout *column, const Conversation &conversation)
{
    const Assessment assessment = m_model.assessment(conversation);
    const QColor tone = Theme::tone(assessment.state);
    const std::optional<Message> latest = conversation.latestMessage();
    auto *layout = stack(17);
    auto *card = InboxParts::surface(nullptr, layout, QColor::fromRgbF(0.94f, 0.94f, 0.96f));
    card->setObjectName(QStringLiteral("featuredCard"));

    auto *top = row(8);
    top->addWidget(InboxParts::eyebrow(QStringLiteral("A good place to begin"), card));
    top->addStretch();
    top->addWidget(InboxParts::symbol(QStringLiteral("sparkle"), tone, Symbols::boxSize(17), card));
    layout->addLayout(top);

    auto *who = row(12);
    who->addWidget(new ContactAvatar(conversation, m_model.contacts(), tone, 48, !m_model.demo(), card));
    auto *lines = stack(4);
    lines->addWidget(InboxParts::label(conversation.name, InboxParts::body(17, TextStyle::Headline, QFont::DemiBold),
                                       Theme::ink(), card));
    lines->addWidget(InboxParts::label(AttentionStates::title(assessment.state),
                                       InboxParts::body(12, TextStyle::Caption), tone, card));
    if (latest)
        lines->addWidget(InboxParts::label(DisplayDates::abbreviatedDateTime(latest->date),
                                           InboxParts::body(12, TextStyle::Caption), Theme::muted(), card));
    who->addLayout(lines, 1);
    layout->addLayout(who);

    // A conversation may have no latest message. The date line is then left out above, and the
    // text here is empty.
    auto *message = new ClampedText(latest ? latest->text : QString(), InboxParts::display(21, TextStyle::Title3),
                                    Theme::ink(), 2, 3, card);
    message->setObjectName(QStringLiteral("featuredMessage"));
    layout->addWidget(message);
    if (ReplyPreview::shown(m_model, conversation, assessment))
        layout->addWidget(new ReplyPreview(m_model, conversation, assessment, card));
    CapsuleButton *open = InboxParts::primaryButton(QStringLiteral("Open reply"), card, QStringLiteral("arrow.right"));
    open->setObjectName(QStringLiteral("openReply"));
    // The conversation is captured by value, since the reference passed in does not outlive the
    // build while the button does. focusCardOf() looks for this button by its name, so the two
    // have to change together.
    connect(open, &QAbstractButton::clicked, this, [this, conversation] { openConversation(conversation); });
    layout->addWidget(open);
    column->addWidget(card);
}

QWidget *InboxView::buildListHeader(QWidget *parent)
{
    auto *layout = row(8);
    auto *header = holder(parent, layout);
    QLabel *title = InboxParts::label(InboxTexts::listHeaderTitle(m_model.selectedTab(), m_model.selectedTopic()),
                                      InboxParts::display(21, TextStyle::Title3), Theme::ink(), header);
    title->setObjectName(QStringLiteral("listTitle"));
    layout->addWidget(title);
    layout->addStretch();
    // Text, symbol and accessible name come from the current setting, which is in the header's
    // key, so the toggle is redrawn after each press.
    const InboxTexts::UnreadToggle toggle = InboxTexts::unreadToggle(m_model.unreadOnly());
    auto *button = new ContentButton(header);
    button->setObjectName(QStringLiteral("unreadToggle"));
    button->setAccessibleName(toggle.accessibleLabel);
    button->setFocusRadius(10);
    button->setMinimumHeight(40);
    auto *inner = row(4);
    inner->setContentsMargins(InboxParts::kTextButtonPadding, 0, InboxParts::kTextButtonPadding, 0);
    const QFont font = InboxParts::body(12, TextStyle::Caption);
    inner->addWidget(InboxParts::symbol(toggle.symbol, Theme::ink(), Symbols::boxSize(12), button));
    inner->addWidget(InboxParts::label(toggle.text, font, Theme::ink(), button));
    button->setLayout(inner);
    // Reads the setting at the time of the press and flips it, rather than relying on the value
    // the button was built with.
    connect(button, &QAbstractButton::clicked, &m_model, [this] { m_model.setUnreadOnly(!m_model.unreadOnly()); });
    layout->addWidget(button);
    return header;
}

// Chooses its texts by whether the inbox holds conversations that the present view leaves out, or
// holds none. The connect and sample buttons are added only when the chosen texts ask for them.
QWidget *InboxView::buildEmptyState(QWidget *parent)
{
    const InboxTexts::EmptyState empty = InboxTexts::emptyState(!m_model.snapshot().conversations.isEmpty());
    auto *layout = stack(16);
    layout->setContentsMargins(0, 15, 0, 15);
    auto *card = InboxParts::surface(parent, layout);
    card->setObjectName(QStringLiteral("emptyState"));
    layout->addWidget(InboxParts::symbol(empty.symbol, Theme::blue(), 40, card, Symbols::Weight::Thin), 0,
                      Qt::AlignHCenter);
    QLabel *title =
        InboxParts::label(empty.title, InboxParts::display(24, TextStyle::Title2), Theme::ink(), card, true);
    title->setAlignment(Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("emptyTitle"));
    layout->addWidget(title);
    QLabel *body =
        InboxParts::label(empty.body, InboxParts::body(15, TextStyle::Subheadline), Theme::muted(), card, true);
    body->setAlignment(Qt::AlignHCenter);
    layout->addWidget(body);
    if (empty.offersButtons) {
        CapsuleButton *connectDevices = InboxParts::primaryButton(QStringLiteral("Connect my devices"), card);
        connectDevices->setObjectName(QStringLiteral("connectDevices"));
        connect(connectDevices, &QAbstractButton::clicked, this,
                [this] { m_logic.openSettings(QStringLiteral("devices")); });
        layout->addWidget(connectDevices, 0, Qt::AlignHCenter);
        CapsuleButton *sample = InboxParts::secondaryButton(QStringLiteral("Explore sample inbox"), card);
        sample->setObjectName(QStringLiteral("exploreSample"));
        connect(sample, &QAbstractButton::clicked, &m_logic, &InboxScreenLogic::exploreSample);
        layout->addWidget(sample, 0, Qt::AlignHCenter);
    }
    return card;
}

// Navigation and sheets ---------------------------------------------------------------------

void InboxView::openConversation(const Conversation &conversation)
{
    const QStringList identity = m_logic.destinationIdentity(conversation);
    auto *page = new ConversationView(m_model, conversation.id, m_model.prayerRequestID(conversation),
                                      m_model.calendar(), m_model.composer());
    page->setObjectName(QStringLiteral("conversationPage"));
    // Remembered for the way back: when the stack returns to depth 1, the handler in the
    // constructor takes this ID and moves the focus to its card.
    m_openedID = conversation.id;
    connect(page, &ConversationView::backRequested, m_navigation, &NavigationStack::pop);
    // The shortcut belongs to the page and goes away with it, so Alt+Left does not linger once the
    // inbox is showing again.
    auto *back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), page);
    connect(back, &QShortcut::activated, m_navigation, &NavigationStack::pop);
    m_navigation->push(page, identity);
}

// Puts the keyboard focus back where the reader left the inbox. It looks for the conversation
// first among the list rows, then on the featured card, and leaves the focus alone if it is in
// neither.
void InboxView::focusCardOf(const QString &conversationID)
{
    // Never behind a sheet: it holds the focus until it closes.
    if (conversationID.isEmpty() || m_sheets->isOpen())
        return;
    QWidget *card = m_rows->row(conversationID);
    // The row may simply not be built yet, so the pending rows are completed and the search
    // repeated. When the row is found at once, or nothing is pending, this work is skipped.
    if (!card && m_rows->pending()) {
        m_rows->finish();
        card = m_rows->row(conversationID);
    }
    // The featured conversation has no row of its own in the search above, so its "Open reply"
    // button takes the focus instead.
    if (!card && m_featuredRow && m_featuredRow->conversation.id == conversationID && m_featuredPart.holder)
        card = m_featuredPart.holder->findChild<QWidget *>(QStringLiteral("openReply"));
    // The card can be missing because the conversation has since been filtered out or deleted.
    if (!card || !card->isVisible())
        return;
    card->setFocus(Qt::OtherFocusReason);
    FocusOrder::scrollIntoView(card);
}

void InboxView::syncSheets()
{
    // Closing one sheet clears its flag, which calls back here.
    if (m_syncingSheets)
        return;
    // The guard object resets the flag on every way out, including the early return when the right
    // sheet is already open.
    m_syncingSheets = true;
    const auto done = qScopeGuard([this] { m_syncingSheets = false; });
    // One sheet shows at a time, and the order of the tests decides which: settings before batch
    // replies, batch replies before deletion. With the settings and batch flags both set, settings
    // opens.
    Sheet wanted = Sheet::None;
    if (m_model.showSettings())
        wanted = Sheet::Settings;
    else if (m_logic.state().showBatch)
        wanted = Sheet::Batch;
    else if (m_logic.state().showDeletion)
        wanted = Sheet::Deletion;
    if (wanted == m_openSheet)
        return;
    if (m_openSheet != Sheet::None) {
        // Cleared before the close, so code that runs during it sees no sheet as open. The next
        // sheet was chosen above, before closing could change any flag.
        m_openSheet = Sheet::None;
        m_sheets->close();
    }
    if (wanted != Sheet::None)
        openSheetFor(wanted);
}

// Each case supplies a page and the action that clears the flag which asked for it. That action is
// essential: a flag left set would make the next syncSheets() open the same sheet again.
void InboxView::openSheetFor(Sheet sheet)
{
    QWidget *page = nullptr;
    std::function<void()> onDismissed;
    switch (sheet) {
    case Sheet::Settings: {
        auto *settings = new SettingsView(m_model, m_logic.state().settingsSection);
        settings->setObjectName(QStringLiteral("sheet-Settings"));
        connect(settings, &SettingsView::doneRequested, m_sheets, &SheetLayer::requestDismiss);
        page = settings;
        onDismissed = [this] { m_model.setShowSettings(false); };
        break;
    }
    case Sheet::Batch: {
        const InboxSelection::BatchContents batch = m_logic.batchContents();
        auto *reply = new BatchReplyView(m_model, batch.conversations, batch.targetMessageIDs, m_model.composer());
        reply->setObjectName(QStringLiteral("sheet-Review replies"));
        // "Done" closes even while work runs; only the backdrop and Escape are refused.
        connect(reply, &BatchReplyView::closeRequested, m_sheets, &SheetLayer::close);
        page = reply;
        onDismissed = [this] { m_logic.dismissBatch(); };
        break;
    }
    case Sheet::Deletion: {
        // The list is put together when the sheet opens, from the candidates m_logic gives at that
        // moment.
        QList<DeletionCandidate> candidates;
        for (const Conversation &c : m_logic.deletionCandidates())
            candidates << DeletionCandidate(c);
        auto *review = new DeletionReviewView(m_model, candidates);
        review->setObjectName(QStringLiteral("sheet-Review deletion"));
        connect(review, &DeletionReviewView::closeRequested, m_sheets, &SheetLayer::requestDismiss);
        page = review;
        onDismissed = [this] { m_logic.dismissDeletion(); };
        break;
    }
    // Leaves before m_openSheet is changed, since there is no page to show.
    case Sheet::None: return;
    }
    m_openSheet = sheet;
    m_sheets->raise();   // above the floating tab bar
    // m_openSheet is reset before onDismissed() for a reason. Clearing the flag signals a change
    // that leads into syncSheets(); with settings still recorded as open and None wanted, it would
    // try to close a sheet that is already going away. With the reset done first, both are None
    // and it returns.
    m_sheets->open(page, [this, onDismissed] {
        m_openSheet = Sheet::None;
        onDismissed();
    });
    // Set after open(), which replaces the refusal of the sheet before; close() clears it.
    if (auto *reply = qobject_cast<BatchReplyView *>(page)) {
        // The layer may keep this function longer than the page lives, so it holds a guarded
        // pointer. Once the page is gone the function returns false and nothing is refused.
        QPointer<BatchReplyView> guarded(reply);
        m_sheets->setDismissRefusal([guarded] { return guarded && !guarded->canDismissInteractively(); });
    }
}
