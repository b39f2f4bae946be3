/*
 * Builds the settings window as a bar above a scrolling column of cards and keeps it in step with
 * SettingsContent. Widgets are created once in the constructor and pass user actions to m_content;
 * its changed signal runs refresh, which writes the state back and opens or closes dialogs. A
 * click is therefore a request, and check boxes are set behind signal blockers so that refresh
 * does not answer itself. The build methods must finish before the first refresh, which uses their
 * widgets unchecked. A finished dialog resets its pointer and its flag in the content.
 */
#include "onboarding_settings/SettingsView.h"

#include "account/AccountSignInView.h"
#include "core/AppModel.h"
#include "core/ContactsService.h"
#include "inbox_screens/Atmosphere.h"
#include "inbox_screens/BrandWordmark.h"
#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/Eyebrow.h"
#include "inbox_screens/FocusRing.h"
#include "inbox_screens/InboxParts.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/SheetBar.h"
#include "inbox_screens/Surface.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"
#include "onboarding_settings/SettingsCard.h"
#include "onboarding_settings/SettingsDisclosure.h"
#include "replying/CalendarService.h"
#include "sync/PeerSync.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

using Style = Typography::TextStyle;
using Folder = SettingsContent::Folder;

namespace {

QLabel *text(const QString &content, const QFont &font, const QColor &color, QWidget *parent, bool wrap = true)
{
    auto *label = new QLabel(content, parent);
    label->setFont(font);
    label->setWordWrap(wrap);
    // Some of these labels show outside text, such as service errors and calendar problems. As
    // plain text, a character like < is displayed and not read as markup.
    label->setTextFormat(Qt::PlainText);
    SheetChrome::setTextColor(label, color);
    return label;
}

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// A destructive action: the secondary capsule with its label in the warning colour.
class DestructiveButton : public SecondaryButton {
public:
    using SecondaryButton::SecondaryButton;
    QColor foreground() const override
    {
        // Disabled, the label keeps its warning colour at 40 % opacity, so it still differs from
        // an ordinary disabled button.
        return isEnabled() ? Theme::clay() : Theme::withOpacity(Theme::clay(), 0.4);
    }
};

// The button's class is a template argument, so the caller gets its own type back and can use that
// class's methods without a cast. A minimumHeight of 0 leaves the class's own height rules alone.
template <typename Button = SecondaryButton>
Button *button(const QString &label, const QFont &font, QWidget *parent, int minimumHeight = 0)
{
    auto *b = new Button(label, parent);
    b->setFont(font);
    if (minimumHeight > 0)
        b->setMinimumHeight(minimumHeight);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A text link in the accent colour. Space or Return opens it; the side padding keeps the
// text clear of the focus ring drawn over the link's edge.
QPushButton *link(const QString &label, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setFlat(true);
    b->setAutoDefault(true);   // Return presses it, in a dialog or not
    b->setFont(Typography::body(14, Style::Body));
    b->setCursor(Qt::PointingHandCursor);
    // The first arg call fills %1 and %2 together, and the second fills %3, the lowest marker
    // left. The disabled colour is partly transparent, so it is written as #AARRGGBB; the plain
    // name() would drop the alpha. The style's own outline is turned off because FocusRing draws
    // the focus.
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; outline: none; padding: 2px %3px; text-align: left; "
                                    "color: %1; }"
                                    "QPushButton:disabled { color: %2; }")
                         .arg(Theme::accent().name(), Theme::withOpacity(Theme::muted(), 0.6).name(QColor::HexArgb))
                         .arg(InboxParts::kTextButtonPadding));
    FocusRing::attach(b, FocusRing::Shape::Rounded, 8);
    return b;
}

// A check box whose padding keeps its box and label clear of the focus ring drawn over
// its edge. Placed at the start of its row, so the ring hugs it.
QCheckBox *checkBox(const QString &label, const QFont &font, QWidget *parent)
{
    auto *box = new QCheckBox(label, parent);
    box->setFont(font);
    box->setStyleSheet(QStringLiteral("QCheckBox { padding: 4px %1px; }").arg(InboxParts::kTextButtonPadding));
    FocusRing::attach(box, FocusRing::Shape::Rounded, 8);
    return box;
}

QFrame *divider(QWidget *parent) { return SheetChrome::hairline(parent); }

QWidget *symbolLabel(const QString &symbol, const QColor &color, double fontSize, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const double side = Symbols::boxSize(fontSize);
    // The picture is made once at twice its logical size and is not drawn again for another
    // screen. Setting the same ratio on the pixmap makes Qt show it at side by side logical
    // pixels, not double that.
    const double dpr = 2.0;
    QPixmap pixmap = QPixmap::fromImage(Symbols::image(symbol, color, side, Symbols::Weight::Regular, dpr));
    pixmap.setDevicePixelRatio(dpr);
    label->setPixmap(pixmap);
    // Rounded up so that a fractional box is not cut off: a side of 18.4 gives a label of 19 by
    // 19.
    label->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    return label;
}

// A failure line: the warning symbol beside its sentence, in the warning colour.
struct ErrorLine {
    QWidget *row;
    QLabel *text;
};

// Both parts are returned because callers treat them differently: they show or hide the whole row,
// symbol included, but write the message to the label alone. The parent owns both. The row is not
// hidden here, so that is left to the caller.
ErrorLine errorLine(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle"), Theme::clay(), 12, row), 0, Qt::AlignTop);
    QLabel *label = text(QString(), Typography::body(12, Style::Caption), Theme::clay(), row);
    layout->addWidget(label, 1);
    return {row, label};
}

// One privacy statement: the symbol at the top, the title over the detail.
QWidget *bulletRow(const QString &symbol, const QString &title, const QString &detail, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    auto *iconBox = new QWidget(row);
    // The symbol's column has a fixed width, so titles in successive rows start at the same place
    // however wide their symbols are.
    iconBox->setFixedWidth(21);
    auto *iconLayout = new QVBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 2, 0, 0);
    iconLayout->addWidget(symbolLabel(symbol, Theme::accent(), 15, iconBox), 0, Qt::AlignHCenter | Qt::AlignTop);
    iconLayout->addStretch();
    layout->addWidget(iconBox, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(text(title, weighted(Typography::body(15, Style::Subheadline), QFont::Medium), Theme::ink(), row));
    texts->addWidget(text(detail, Typography::body(12, Style::Caption), Theme::muted(), row));
    layout->addLayout(texts, 1);
    // The row itself carries the title as its accessible name, since the symbol has no text of its
    // own.
    row->setAccessibleName(title);
    return row;
}

// A tinted card that acts as one button.
class CardButton : public Surface {
public:
    CardButton(const QColor &tint, std::function<void()> pressed, QWidget *parent)
        : Surface(tint, parent), m_pressed(std::move(pressed))
    {
        // A Surface is not a button by itself, so the pointer shape, keyboard focus and focus ring
        // are added here. StrongFocus accepts both Tab and a click.
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        FocusRing::attach(this, FocusRing::Shape::Rounded, cornerRadius);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The action runs on release, and only with the pointer still over the card, so a press
        // can be abandoned by sliding off before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_pressed();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Space, Return and the keypad's Enter all press the card. Other keys go on to the base
        // class and are not swallowed here.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            m_pressed();
        else
            Surface::keyPressEvent(event);
    }

private:
    std::function<void()> m_pressed;
};

// The key block: monospaced caption text on paper in a rounded rectangle.
class KeyLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ContinuousShape::roundedRect(QRectF(rect()), 12), Theme::paper());
        // QLabel opens its own painter on this widget, and a widget can have just one active
        // painter at a time, so this one has to end first. The background is painted before the
        // text for the same reason of order: the other way round it would cover the key.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Text and background colours are set as a pair. If just one were fixed, a dark desktop theme
// could put pale text on the white background. The view, its message boxes and its sheets all get
// this palette.
void setWindowPalette(QWidget *widget)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, Theme::ink());
    pal.setColor(QPalette::Text, Theme::ink());
    pal.setColor(QPalette::ButtonText, Theme::ink());
    pal.setColor(QPalette::Highlight, Theme::accent());
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    widget->setPalette(pal);
}

QString missingAddress() { return QStringLiteral("Not set in this build"); }
} // namespace

// One Environment is shared by the whole process. The constructor without an env argument copies
// it, so hooks and sheet factories must be filled in before a view is made; later changes reach
// only views created afterwards.
SettingsView::Environment &SettingsView::environment()
{
    static Environment env;
    return env;
}

SettingsView::SettingsView(AppModel &model, std::optional<QString> initialSection, QWidget *parent)
    : SettingsView(model, std::move(initialSection), environment(), parent)
{
}

SettingsView::SettingsView(AppModel &model, std::optional<QString> initialSection, Environment env, QWidget *parent)
    : QWidget(parent), m_env(std::move(env))
{
    // The content comes first because the build methods ask it for guidance texts and link
    // addresses while they run. It is given copies or references out of m_env, which the
    // initializer list has already filled.
    m_content = new SettingsContent(model, std::move(initialSection), m_env.cloud, m_env.hooks, this);
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(minimumWidth, minimumHeight);
    setWindowPalette(this);

    // The backdrop is kept out of the layout and gets its size in resizeEvent. It starts without a
    // count; the first refresh supplies one if there are conversations.
    m_atmosphere = new Atmosphere(std::nullopt, this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Navigation bar: the title, and "Done" in the confirmation place.
    auto *bar = new SheetBar(QMargins(16, 8, 16, 8), this);
    bar->setFixedHeight(52);
    auto *barTitle = text(QStringLiteral("Settings"), weighted(Typography::body(15, Style::Headline), QFont::DemiBold),
                          Theme::ink(), bar, false);
    auto *done = link(QStringLiteral("Done"), bar);
    done->setFont(weighted(Typography::body(15, Style::Subheadline), QFont::DemiBold));
    connect(done, &QAbstractButton::clicked, this, &SettingsView::doneRequested);
    bar->place(barTitle, done);
    root->addWidget(bar);
    root->addWidget(divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the bar does not disable it: its range and value still drive the scrolling, and
    // scrollToTarget works through them.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(page);
    m_column->setMaximumWidth(680);
    // Centred, as wide as the page allows up to its maximum.
    pageLayout->addStretch(1);
    // The 1 : 1000 : 1 stretch gives the column nearly all the width until it reaches its maximum.
    // A page 500 wide leaves it about 499; a page 1000 wide gives it 680 and leaves 160 on each
    // side.
    pageLayout->addWidget(m_column, 1000);
    pageLayout->addStretch(1);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    m_scroll->setWidget(page);
    root->addWidget(m_scroll, 1);

    column->addWidget(buildHeader());
    column->addWidget(buildProfileCard());
    column->addWidget(buildAccountCard());
    // The four collapsible sections are stored in members because toggling, scrolling and refresh
    // need them later. Their builders therefore return nothing, and each card is added here, in
    // the order it appears on the page.
    buildDevices();
    column->addWidget(m_devices);
    buildCalendar();
    column->addWidget(m_calendar);
    buildPrivacy();
    column->addWidget(m_privacy);
    buildData();
    column->addWidget(m_data);
    column->addWidget(buildDemoCard());
    column->addWidget(buildFooter());
    column->addStretch();

    QScrollBar *scrollBar = m_scroll->verticalScrollBar();
    // A call without a scroll target returns at once, so this connection can stay for the life of
    // the view.
    connect(scrollBar, &QScrollBar::rangeChanged, this, &SettingsView::scrollToTarget);
    connect(scrollBar, &QScrollBar::valueChanged, this, [this] {
        // setValue in scrollToTarget raises this signal too. The flag it sets tells the view's own
        // scrolling apart from the user's; without it the first automatic scroll would drop the
        // target.
        if (!m_applyingScroll)
            setScrollTarget(nullptr);   // the user scrolled: the page is theirs
    });

    for (SettingsDisclosure *section : {m_devices, m_calendar, m_privacy, m_data}) {
        connect(section, &SettingsDisclosure::toggleRequested, this, [this, section](bool expand) {
            // Dropped before the section changes: opening or closing it alters the page's range
            // and moves cards, and either would pull the page back to the old target. The card
            // itself opens or closes when refresh hands it the content's new state.
            setScrollTarget(nullptr);
            if (section == m_devices)
                m_content->setDevicesExpanded(expand);
            else if (section == m_calendar)
                m_content->setCalendarExpanded(expand);
            else if (section == m_privacy)
                m_content->setPrivacyExpanded(expand);
            else
                m_content->setDataExpanded(expand);
        });
    }

    // Connected after the widgets are built, so a change cannot reach refresh with some of its
    // pointers still unset. The direct call after it fills the labels that were created empty.
    connect(m_content, &SettingsContent::changed, this, &SettingsView::refresh);
    refresh();
}

SettingsView::~SettingsView()
{
    // Nothing may reach this view once it is going: the content's changes and the closing
    // of its dialogs and sheets, and the page scrolling as it goes.
    disconnect(m_content, nullptr, this, nullptr);
    disconnect(m_scroll->verticalScrollBar(), nullptr, this, nullptr);
    // This also takes the event filter off the card while the card still exists; the child widgets
    // are destroyed later, by the base class.
    setScrollTarget(nullptr);
    // The dialogs are children of this view, so they outlive this body and go in the base class
    // destructor, when the members are already gone. Their finished handlers write to those
    // members and must be cut off before that.
    for (QWidget *dialog : {static_cast<QWidget *>(m_accountDialog.data()), static_cast<QWidget *>(m_eraseDialog.data()),
                            static_cast<QWidget *>(m_signInSheet.data()), static_cast<QWidget *>(m_deletionSheet.data())})
        if (dialog)
            disconnect(dialog, nullptr, this, nullptr);
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on each showing, before the check below that lets the scrolling happen once.
    m_content->appeared();
    // The section asked for opens below the fold: bring its card to the top. The page's
    // height is known only once the opened section has been laid out, over several posted
    // rounds, so the scroll is put again whenever the range or the card's place changes,
    // until the user scrolls or opens or closes a section. Only the first showing is the
    // opening: a window shown again (restored) keeps the page where the user left it.
    if (std::exchange(m_shownBefore, true))
        return;
    SettingsDisclosure *asked = nullptr;
    // Only these two sections are looked for; if both are open, the devices card wins. With
    // neither open the target is null and the page stays at the top.
    if (m_content->devicesExpanded())
        asked = m_devices;
    else if (m_content->calendarExpanded())
        asked = m_calendar;
    setScrollTarget(asked);
    // Queued, so it runs after the current show handling has returned and not in the middle of it,
    // when the card may not be in place yet. If the view is destroyed first, Qt drops the call.
    if (asked)
        QMetaObject::invokeMethod(this, &SettingsView::scrollToTarget, Qt::QueuedConnection);
}

void SettingsView::setScrollTarget(QWidget *target)
{
    // The filter moves along with the target, so one card at most is watched. Passing null just
    // stops the watching, and passing the current target again leaves it with a single filter.
    if (m_scrollTarget)
        m_scrollTarget->removeEventFilter(this);
    m_scrollTarget = target;
    if (target)
        target->installEventFilter(this);
}

void SettingsView::scrollToTarget()
{
    if (!m_scrollTarget)
        return;
    QWidget *page = m_scroll->widget();
    // The gap between cards stays above the card, as it does between them.
    const int top = m_scrollTarget->mapTo(page, QPoint(0, 0)).y() - m_column->layout()->spacing();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The scroll bar emits valueChanged inside setValue, so the flag is up exactly while the
    // handler runs. The rollback then restores its earlier value, even if a call is nested in
    // another.
    const QScopedValueRollback<bool> applying(m_applyingScroll, true);
    // For a card at y = 600 and a spacing of 16, top is 584. While the page is half laid out and
    // the range ends at 500, the clamp stops there; once the range grows to 900, the next call
    // reaches 584.
    bar->setValue(std::clamp(top, bar->minimum(), bar->maximum()));
}

bool SettingsView::eventFilter(QObject *watched, QEvent *event)
{
    // A card above the target that grows or shrinks moves it without necessarily changing the
    // scroll range, so rangeChanged alone would miss that. The event is only observed and goes on
    // to the card as usual.
    if (watched == m_scrollTarget && event->type() == QEvent::Move)
        scrollToTarget();
    return QWidget::eventFilter(watched, event);
}

void SettingsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the backdrop, so it is stretched over the view by hand and then placed
    // behind its siblings; on top it would cover the cards.
    m_atmosphere->setGeometry(rect());
    m_atmosphere->lower();
}

// Sections --------------------------------------------------------------------------------------

QWidget *SettingsView::buildHeader()
{
    auto *header = new QWidget(m_column);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(10);
    layout->addWidget(new Eyebrow(QStringLiteral("Tavrune \u00b7 Your space"), header));
    QFont title = Typography::display(31, Style::Title);
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    layout->addWidget(text(QStringLiteral("Connected, on your terms."), title, Theme::ink(), header));
    layout->addWidget(text(QStringLiteral("A few simple connections. More room for the people who matter."),
                           Typography::body(15, Style::Subheadline), Theme::muted(), header));
    return header;
}

QWidget *SettingsView::buildProfileCard()
{
    auto *card = new SettingsCard(m_column);
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(12);
    layout->addWidget(text(QStringLiteral("Your profile & routine"),
                           weighted(Typography::body(17, Style::Body), QFont::DemiBold), Theme::ink(), card));
    // Left empty here and filled by refresh, as are the other labels created with an empty text.
    m_profileLine = text(QString(), Typography::body(14, Style::Body), Theme::ink(), card);
    layout->addWidget(m_profileLine);
    const QFont buttonFont = Typography::body(14, Style::Body);
    auto *edit = button(QStringLiteral("Edit profile and setup"), buttonFont, card);
    auto *checkIn = button(QStringLiteral("Turn off daily check-in"), buttonFont, card);
    auto *erase = button<DestructiveButton>(QStringLiteral("Delete local profile"), buttonFont, card);
    connect(edit, &QAbstractButton::clicked, m_content, &SettingsContent::editProfile);
    connect(checkIn, &QAbstractButton::clicked, m_content, &SettingsContent::turnOffCheckIn);
    connect(erase, &QAbstractButton::clicked, m_content, &SettingsContent::deleteLocalProfile);
    // The buttons have different classes, and the list in the loop needs one common type.
    for (QWidget *b : {static_cast<QWidget *>(edit), static_cast<QWidget *>(checkIn), static_cast<QWidget *>(erase)})
        layout->addWidget(b, 0, Qt::AlignLeft);
    return card;
}

QWidget *SettingsView::buildAccountCard()
{
    auto *card = new SettingsCard(m_column);
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(12);
    layout->addWidget(text(QStringLiteral("Account & support"),
                           weighted(Typography::body(17, Style::Body), QFont::DemiBold), Theme::ink(), card));
    m_accountLine = text(QString(), Typography::body(14, Style::Body), Theme::ink(), card);
    layout->addWidget(m_accountLine);
    const QFont buttonFont = Typography::body(14, Style::Body);
    // The signed-in and signed-out buttons are all created up front. refresh shows those that fit
    // the account's state, so no button is deleted while its own click is still being handled.
    m_signOut = button(QStringLiteral("Sign out of cloud account"), buttonFont, card);
    m_deleteAccount = button<DestructiveButton>(QStringLiteral("Delete cloud account"), buttonFont, card);
    m_signIn = button(QStringLiteral("Sign in to your account"), buttonFont, card);
    connect(m_signOut, &QAbstractButton::clicked, m_content, &SettingsContent::signOut);
    connect(m_deleteAccount, &QAbstractButton::clicked, m_content, &SettingsContent::requestAccountDeletion);
    // This sets a flag and opens nothing itself; refreshDialogs sees the flag and creates the
    // sheet. Closing the sheet clears the flag again, so the button can be used a second time.
    connect(m_signIn, &QAbstractButton::clicked, m_content, [this] { m_content->setShowAccountSignIn(true); });
    layout->addWidget(m_signOut, 0, Qt::AlignLeft);
    layout->addWidget(m_deleteAccount, 0, Qt::AlignLeft);
    layout->addWidget(m_signIn, 0, Qt::AlignLeft);

    auto *links = new QHBoxLayout;
    links->setSpacing(18);
    const std::pair<SettingsContent::Link, QString> items[] = {
        {SettingsContent::Link::PrivacyPolicy, QStringLiteral("Privacy policy")},
        {SettingsContent::Link::TermsOfUse, QStringLiteral("Terms of use")},
        {SettingsContent::Link::Support, QStringLiteral("Get support")},
    };
    for (const auto &[which, label] : items) {
        auto *b = link(label, card);
        // A page this build has no valid address for is shown, but cannot be opened.
        const bool available = m_content->linkAddress(which).has_value();
        // Availability is read once, while the card is built, and refresh does not look at it
        // again. The address is dereferenced for the tooltip only when there is one; otherwise the
        // tooltip says that it is not set.
        b->setEnabled(available);
        b->setToolTip(available ? m_content->linkAddress(which)->toString() : missingAddress());
        // The handler keeps its own copy of the link's kind, because items is a local array that
        // is gone when the builder returns.
        connect(b, &QAbstractButton::clicked, m_content, [this, w = which] { m_content->openLink(w); });
        links->addWidget(b);
    }
    links->addStretch();
    layout->addLayout(links);
    m_accountNotice = text(QString(), Typography::body(13, Style::Body), Theme::muted(), card);
    layout->addWidget(m_accountNotice);
    return card;
}

void SettingsView::buildDevices()
{
    m_devices = new SettingsDisclosure(QStringLiteral("laptopcomputer.and.iphone"), Theme::blue(),
                                       QStringLiteral("Messages & devices"), 16, m_column);
    // body() returns the layout, and its parent widget is the container that the card shows and
    // hides. Using that container as the parent makes the new widgets disappear with the section.
    QWidget *body = m_devices->body()->parentWidget();
    QVBoxLayout *layout = m_devices->body();
    const QFont sub15 = Typography::body(15, Style::Subheadline);
    const QFont caption12 = Typography::body(12, Style::Caption);

    layout->addWidget(text(m_content->messagesGuidance(), sub15, Theme::muted(), body));
    auto *folder = button(QStringLiteral("Open Messages folder"), weighted(sub15, QFont::Medium), body);
    connect(folder, &QAbstractButton::clicked, m_content, [this] { m_content->openFolder(Folder::Messages); });
    layout->addWidget(folder, 0, Qt::AlignLeft);
    layout->addWidget(folderNotice(Folder::Messages, body));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_readNow = button(QStringLiteral("Read Messages now"), sub15, body);
    auto *share = button(QStringLiteral("Start sharing"), sub15, body);
    connect(m_readNow, &QAbstractButton::clicked, m_content, &SettingsContent::readMessagesNow);
    connect(share, &QAbstractButton::clicked, m_content, &SettingsContent::startSharing);
    actions->addWidget(m_readNow);
    actions->addWidget(share);
    actions->addStretch();
    layout->addLayout(actions);

    m_revealKey = checkBox(QStringLiteral("Show pairing key"), sub15, body);
    // The check box and the content update each other: a click goes out through this signal, and
    // refresh writes the state back behind a blocker.
    connect(m_revealKey, &QCheckBox::toggled, m_content, &SettingsContent::setRevealKey);
    layout->addWidget(m_revealKey, 0, Qt::AlignLeft);

    m_keyText = new KeyLabel(body);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    m_keyText->setFont(mono);
    // The key can be selected with the mouse or the keyboard, and so copied without typing it out.
    m_keyText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_keyText->setMargin(12);
    m_keyText->setWordWrap(true);
    SheetChrome::setTextColor(m_keyText, Theme::ink());
    layout->addWidget(m_keyText);
    m_keyWarning = text(QStringLiteral("Transfer this key directly to your own phone. Anyone with it and nearby access "
                                       "can read the synced inbox."),
                        caption12, Theme::muted(), body);
    layout->addWidget(m_keyWarning);

    auto *replace = button(QStringLiteral("Replace pairing key"), sub15, body, 40);
    connect(replace, &QAbstractButton::clicked, m_content, &SettingsContent::replacePairingKey);
    layout->addWidget(replace, 0, Qt::AlignLeft);
    layout->addWidget(divider(body));

    // The text depends on whether a connection is being made, so refresh supplies it.
    m_contactsButton = button(QString(), sub15, body, 40);
    m_contactsButton->setLeadingSymbol(QStringLiteral("person.crop.circle"));
    connect(m_contactsButton, &QAbstractButton::clicked, m_content, &SettingsContent::connectContacts);
    layout->addWidget(m_contactsButton, 0, Qt::AlignLeft);

    // The spinner and its sentence share one container, so a single setVisible call hides them
    // both and leaves no gap between the rows.
    m_contactsWaiting = new QWidget(body);
    auto *waiting = new QHBoxLayout(m_contactsWaiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(8);
    auto *spinner = new QProgressBar(m_contactsWaiting);
    // A range of 0 to 0 turns the progress bar into a busy indicator, since there is no measurable
    // progress to show.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(80, 6);
    waiting->addWidget(spinner);
    waiting->addWidget(text(QStringLiteral("Waiting for Contacts permission\u2026"), caption12, Theme::muted(),
                            m_contactsWaiting, false));
    waiting->addStretch();
    layout->addWidget(m_contactsWaiting);

    m_contactsStatus = text(QString(), caption12, Theme::muted(), body);
    layout->addWidget(m_contactsStatus);
    layout->addWidget(
        text(QStringLiteral("Photos come from Contacts on this device. Enable Contacts access on both your "
                            "iPhone and this computer. A photo must be saved on the contact\u2019s card; "
                            "nearby inbox sync does not copy photos."),
             caption12, Theme::muted(), body));
    layout->addWidget(text(m_content->contactsGuidance(), Typography::body(12, Style::Body), Theme::muted(), body));
    auto *contactsFolder = button(QStringLiteral("Open Contacts folder"), caption12, body);
    connect(contactsFolder, &QAbstractButton::clicked, m_content, [this] { m_content->openFolder(Folder::Contacts); });
    layout->addWidget(contactsFolder, 0, Qt::AlignLeft);
    layout->addWidget(folderNotice(Folder::Contacts, body));

    auto *activity = button(QStringLiteral("Deletion activity & access"), Typography::body(14, Style::Body), body, 44);
    connect(activity, &QAbstractButton::clicked, m_content, &SettingsContent::openDeletionActivity);
    layout->addWidget(activity, 0, Qt::AlignLeft);
    auto *disconnectButton = button(QStringLiteral("Disconnect nearby sync"), caption12, body, 40);
    connect(disconnectButton, &QAbstractButton::clicked, m_content, &SettingsContent::disconnectNearbySync);
    layout->addWidget(disconnectButton, 0, Qt::AlignLeft);
}

QLabel *SettingsView::folderNotice(Folder folder, QWidget *parent)
{
    // The path can be copied, to open the folder by hand.
    QLabel *notice = text(QString(), Typography::body(12, Style::Caption), Theme::clay(), parent);
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice->hide();
    // There is one notice for each folder: a second call with the same folder would take over the
    // entry, and the earlier label would no longer be updated. The label starts hidden, and
    // refresh shows it once the content has something to say.
    m_folderNotices[folder] = notice;
    return notice;
}

void SettingsView::buildCalendar()
{
    m_calendar = new SettingsDisclosure(QStringLiteral("calendar"), Theme::plum(),
                                        QStringLiteral("Calendar & availability"), 16, m_column);
    QWidget *body = m_calendar->body()->parentWidget();
    body->setFont(Typography::body(15, Style::Subheadline));
    QVBoxLayout *layout = m_calendar->body();
    const QFont sub15 = Typography::body(15, Style::Subheadline);

    layout->addWidget(
        text(QStringLiteral("Google Calendar works through the calendar files on this device. Export your "
                            "Google calendar as an .ics file into the Calendars folder first."),
             sub15, Theme::muted(), body));
    m_calendarButton = button<PrimaryButton>(QString(), weighted(sub15, QFont::DemiBold), body);
    // The button takes the full width of the section, so it does not change width when its text
    // does.
    m_calendarButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_calendarButton, &QAbstractButton::clicked, m_content, &SettingsContent::connectCalendar);
    layout->addWidget(m_calendarButton);
    auto *folder = button(QStringLiteral("Open Calendars folder"), weighted(sub15, QFont::Medium), body);
    connect(folder, &QAbstractButton::clicked, m_content, [this] { m_content->openFolder(Folder::Calendars); });
    layout->addWidget(folder, 0, Qt::AlignLeft);
    layout->addWidget(folderNotice(Folder::Calendars, body));
    layout->addWidget(text(m_content->calendarsGuidance(), Typography::body(12, Style::Body), Theme::muted(), body));

    const ErrorLine error = errorLine(body);
    // The row is kept for showing and hiding and the label for the message; refresh sets the two
    // together.
    m_calendarError = error.row;
    m_calendarErrorText = error.text;
    layout->addWidget(m_calendarError);

    // This empty layout holds the place between the error line and the divider.
    // refreshCalendarList adds rows to it later, so they land here and not at the end of the
    // section.
    m_calendarList = new QVBoxLayout;
    m_calendarList->setSpacing(10);
    layout->addLayout(m_calendarList);
    layout->addWidget(divider(body));
    layout->addWidget(new Eyebrow(QStringLiteral("Make room in your day"), body));

    using S = SettingsContent::Stepper;
    // The four rows differ only in which value they change. The buttons pass a direction, -1 or
    // +1, and the content decides how much one step is worth and keeps the value.
    for (S which : {S::Start, S::Finish, S::Length, S::Buffer}) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *label = text(QString(), sub15, Theme::ink(), body, false);
        auto *down = button(QStringLiteral("\u2212"), sub15, body);
        auto *up = button(QStringLiteral("+"), sub15, body);
        // The visible labels are bare signs, which a screen reader may skip or read as
        // punctuation, so both buttons get a spoken name.
        down->setAccessibleName(QStringLiteral("Decrease"));
        up->setAccessibleName(QStringLiteral("Increase"));
        connect(down, &QAbstractButton::clicked, m_content, [this, which] { m_content->step(which, -1); });
        connect(up, &QAbstractButton::clicked, m_content, [this, which] { m_content->step(which, +1); });
        row->addWidget(label, 1);
        row->addWidget(down);
        row->addWidget(up);
        layout->addLayout(row);
        // refresh uses these to write the current value and to disable a button at the end of its
        // range.
        m_steppers[which] = StepperRow{label, down, up};
    }
    m_weekends = checkBox(QStringLiteral("Include weekends"), sub15, body);
    connect(m_weekends, &QCheckBox::toggled, m_content, &SettingsContent::setIncludeWeekends);
    layout->addWidget(m_weekends, 0, Qt::AlignLeft);
    m_timeZone = text(QString(), Typography::body(12, Style::Caption), Theme::muted(), body);
    layout->addWidget(m_timeZone);
}

void SettingsView::buildPrivacy()
{
    m_privacy = new SettingsDisclosure(QStringLiteral("lock.shield"), Theme::accent(),
                                       QStringLiteral("Privacy & automation"), 15, m_column);
    // Set once, since refresh updates the subtitles of the devices and calendar sections but
    // leaves this one and the stored data section alone.
    m_privacy->setSubtitle(QStringLiteral("Your messages stay on your devices"));
    QWidget *body = m_privacy->body()->parentWidget();
    QVBoxLayout *layout = m_privacy->body();
    layout->addWidget(bulletRow(
        QStringLiteral("sparkles"), QStringLiteral("On-device writing"),
        QStringLiteral("A local language model when one is set up. Editable starters when it isn\u2019t."), body));
    layout->addWidget(bulletRow(QStringLiteral("hand.raised"), QStringLiteral("You choose what to send"),
                                QStringLiteral("Replies stay drafts until you send them. Calendar events require your "
                                               "confirmation."),
                                body));
    layout->addWidget(bulletRow(QStringLiteral("square.stack.3d.up"), QStringLiteral("Automatic organization"),
                                QStringLiteral("This computer checks for database changes every 2 seconds, with a full "
                                               "refresh at least every 30 seconds while running. Topic and request "
                                               "detection run locally."),
                                body));
    layout->addWidget(bulletRow(QStringLiteral("lock.shield"), QStringLiteral("No paid AI service"),
                                QStringLiteral("No hosted message service, analytics, or cloud AI fallback."), body));
}

void SettingsView::buildData()
{
    m_data = new SettingsDisclosure(QStringLiteral("externaldrive"), Theme::clay(), QStringLiteral("Stored data"), 15,
                                    m_column);
    m_data->setSubtitle(QStringLiteral("Encrypted and under your control"));
    QWidget *body = m_data->body()->parentWidget();
    QVBoxLayout *layout = m_data->body();
    const QFont sub15 = Typography::body(15, Style::Subheadline);
    layout->addWidget(
        text(QStringLiteral("Tavrune reads up to 5,000 messages from the last six months available on this "
                            "computer. It includes each conversation\u2019s latest message first, then "
                            "fills in earlier messages. Reactions are excluded. Unsupported text and "
                            "attachments appear as unavailable. Group chats are shown for review."),
             sub15, Theme::muted(), body));
    layout->addWidget(text(QStringLiteral("The local cache is encrypted and excluded from backups. Clearing it leaves "
                                          "Messages untouched and stops sync until you reconnect."),
                           sub15, Theme::muted(), body));
    auto *clear = button<DestructiveButton>(QStringLiteral("Clear local cache\u2026"), sub15, body, 44);
    // The button does not clear anything by itself here. confirmClearCache is called from the
    // confirmation box in refreshDialogs, after its destructive button has been pressed.
    connect(clear, &QAbstractButton::clicked, m_content, &SettingsContent::requestClearCache);
    layout->addWidget(clear, 0, Qt::AlignLeft);
}

QWidget *SettingsView::buildDemoCard()
{
    // The handler holds a plain pointer to the view. The card lies inside the view's column and is
    // destroyed with it, so the pointer stays valid as long as the card can be pressed.
    auto *card = new CardButton(Theme::withOpacity(Theme::lilac(), 0.55),
                                [this] { m_content->toggleSampleInbox(); }, m_column);
    // Kept so that refresh can give the card the accessible name that matches its changing title;
    // the title is a separate label, and the focus is on the card.
    m_demoCard = card;
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(symbolLabel(QStringLiteral("sparkles"), Theme::plum(), 20, card), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_demoTitle = text(QString(), weighted(Typography::body(15, Style::Subheadline), QFont::Medium), Theme::ink(), card);
    m_demoSubtitle = text(QString(), Typography::body(12, Style::Caption), Theme::muted(), card);
    texts->addWidget(m_demoTitle);
    texts->addWidget(m_demoSubtitle);
    row->addLayout(texts, 1);
    row->addWidget(symbolLabel(QStringLiteral("arrow.up.right"), Theme::ink(), 15, card), 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    return card;
}

QWidget *SettingsView::buildFooter()
{
    m_footer = new QWidget(m_column);
    auto *layout = new QVBoxLayout(m_footer);
    layout->setContentsMargins(0, 18, 0, 18);
    layout->setSpacing(12);
    layout->addWidget(new BrandWordmark(25, m_footer), 0, Qt::AlignHCenter);
    auto *line = text(QStringLiteral("A little more connected."), Typography::body(12, Style::Caption), Theme::muted(),
                      m_footer, false);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
    return m_footer;
}

// State to widgets ----------------------------------------------------------------------------------

void SettingsView::refresh()
{
    // Rewrites the widgets from the content's full state, without working out what changed. It can
    // run many times in a row, so it must not cause further changes: expanding a section emits
    // nothing, and the check boxes are blocked while they are set.
    AppModel &model = m_content->model();
    const InboxSnapshot &snapshot = model.snapshot();
    // An empty inbox and a finished one are told apart: with no conversations the count is absent,
    // while three conversations with nothing outstanding give 0.
    m_atmosphere->setOutstandingCount(snapshot.conversations.isEmpty() ? std::nullopt
                                                                        : std::optional<int>(model.outstandingCount()));

    m_profileLine->setText(m_content->profileLine());

    const bool signedIn = m_content->showsSignedInRows();
    m_accountLine->setVisible(signedIn);
    // The line is cleared when the rows are hidden, so a former account's details do not stay in
    // the label.
    m_accountLine->setText(signedIn ? m_content->accountLine() : QString());
    m_signOut->setVisible(signedIn);
    m_deleteAccount->setVisible(signedIn);
    // Signing out and deleting are disabled together while the account is busy, so neither can be
    // started from here during the other.
    m_signOut->setEnabled(!m_content->accountBusy());
    m_deleteAccount->setEnabled(!m_content->accountBusy());
    // This has its own condition and is not simply the reverse of signedIn, so do not derive one
    // from the other.
    m_signIn->setVisible(m_content->showsSignInButton());
    m_accountNotice->setText(m_content->accountNotice());
    m_accountNotice->setVisible(!m_content->accountNotice().isEmpty());

    m_devices->setExpanded(m_content->devicesExpanded());
    m_devices->setSubtitle(m_content->devicesSubtitle());
    m_readNow->setEnabled(m_content->readMessagesEnabled());
    {
        // Without the blocker, setChecked would emit toggled and call setRevealKey from within
        // refresh. The braces end the block right after this one box, so later signals are
        // unaffected.
        const QSignalBlocker block(m_revealKey);
        m_revealKey->setChecked(m_content->revealKey());
    }
    m_keyText->setVisible(m_content->revealKey());
    m_keyWarning->setVisible(m_content->revealKey());
    // The model may have no sync service; keyText then receives an empty code, and the pointer is
    // not followed.
    m_keyText->setText(SettingsContent::keyText(model.sync() ? model.sync()->pairingCode() : QString()));
    const ContactsService *contacts = model.contacts();
    const bool contactsConnecting = contacts && contacts->connecting();
    m_contactsButton->setText(SettingsContent::contactsButtonText(contactsConnecting));
    // The label's length differs between the two states, so the layout is told to ask for the
    // button's size again.
    m_contactsButton->updateGeometry();
    m_contactsWaiting->setVisible(contactsConnecting);
    // A missing contacts service counts as not connecting and with no status, which leaves the
    // waiting row hidden and the status line blank.
    m_contactsStatus->setText(contacts ? contacts->status() : QString());

    m_calendar->setExpanded(m_content->calendarExpanded());
    m_calendar->setSubtitle(m_content->calendarSubtitle());
    // Without a calendar service this whole block is skipped, and the button, steppers and list
    // stay as they were. refreshCalendarList is called in here because it needs the service to
    // exist.
    if (const CalendarService *calendar = model.calendar()) {
        m_calendarButton->setText(SettingsContent::calendarButtonText(calendar->connecting(), calendar->authorized()));
        m_calendarButton->updateGeometry();
        m_calendarError->setVisible(calendar->error().has_value());
        m_calendarErrorText->setText(calendar->error().value_or(QString()));
        refreshCalendarList();
        const SchedulingPreferences &preferences = calendar->preferences();
        for (auto &[which, row] : m_steppers) {
            const auto r = SettingsContent::range(which);
            const qint64 v = SettingsContent::value(which, preferences);
            row.label->setText(SettingsContent::stepperLabel(which, preferences));
            // A button is enabled while there is room to move its way. With a range of 0 to 60 and
            // a value of 60, for example, the plus is disabled and the minus stays on.
            row.down->setEnabled(v > r.minimum);
            row.up->setEnabled(v < r.maximum);
        }
        const QSignalBlocker block(m_weekends);
        m_weekends->setChecked(SettingsContent::includesWeekends(preferences));
    }
    for (const auto &[folder, notice] : m_folderNotices) {
        notice->setText(m_content->folderNotice(folder));
        // An empty notice is hidden, not just blank, so it takes up no space in the column.
        notice->setVisible(!notice->text().isEmpty());
    }
    // Read again on each refresh, so a changed system time zone appears with the next update and
    // not only in a new window.
    m_timeZone->setText(SettingsContent::timeZoneLine(QString::fromUtf8(QTimeZone::systemTimeZoneId())));

    m_privacy->setExpanded(m_content->privacyExpanded());
    m_data->setExpanded(m_content->dataExpanded());

    const auto card = SettingsContent::demoCard(model.demo());
    m_demoTitle->setText(card.title);
    m_demoSubtitle->setText(card.subtitle);
    m_demoCard->setAccessibleName(card.title);

    // Left to the end because opening or closing a dialog calls back into the content, and that
    // may lead to another refresh. By now the widgets already show the present state.
    refreshDialogs();
}

void SettingsView::refreshCalendarList()
{
    const CalendarService *calendar = m_content->model().calendar();
    // The list's fingerprint is one entry per calendar, made of its identifier and title. The line
    // break keeps the two apart: without it, "ab" with "c" would look the same as "a" with "bc". A
    // rename or a new order causes a rebuild; a changed selection or read error does not.
    QStringList order;
    for (const auto &c : calendar->calendars())
        order << c.identifier + QLatin1Char('\n') + c.title;
    if (order != m_calendarOrder) {
        // Rebuilt only when the list itself changes, so a toggle is never deleted while
        // it reports its own change.
        for (const CalendarRow &r : std::as_const(m_calendarRows)) {
            // Hiding takes the old row off the page at once, while the deletion waits for the
            // event loop. A row that is still handling an event is therefore not destroyed under
            // its own feet.
            r.row->hide();
            r.row->deleteLater();
        }
        // Emptied before the new rows are added, so no entry points to a widget that is waiting to
        // be deleted.
        m_calendarRows.clear();
        QWidget *body = m_calendar->body()->parentWidget();
        for (const auto &c : calendar->calendars()) {
            auto *row = new QWidget(body);
            auto *rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(2);
            QCheckBox *toggle = checkBox(c.title, Typography::body(15, Style::Subheadline), row);
            // The identifier is copied into the handler, because the service's list may be
            // replaced long before the box is clicked. The connection is made before the box gets
            // its state, which is why the state is set behind a blocker below.
            connect(toggle, &QCheckBox::toggled, m_content,
                    [this, id = c.identifier](bool on) { m_content->setCalendarSelected(id, on); });
            rowLayout->addWidget(toggle, 0, Qt::AlignLeft);
            // Under the toggle's title, so it reads as that calendar's. The toggle stays
            // usable: turning the calendar off is one way out.
            const ErrorLine problem = errorLine(row);
            // The style sheet's padding takes effect when the box is polished, which normally
            // happens at its first showing. Measuring before that would give an indent without the
            // padding.
            toggle->ensurePolished();
            QStyleOptionButton option;
            option.initFrom(toggle);
            option.text = toggle->text();
            // The left edge of the contents area is where the title's text begins. If that is at
            // 27, for example, the problem row gets a left margin of 27 and its symbol lines up
            // under the title.
            const int indent = toggle->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, toggle).left();
            problem.row->setContentsMargins(std::max(0, indent), 0, 0, 0);
            problem.row->hide();
            rowLayout->addWidget(problem.row);
            m_calendarList->addWidget(row);
            m_calendarRows.insert(c.identifier, {row, toggle, problem.row, problem.text});
        }
        m_calendarOrder = order;
    }
    // This second pass runs whether or not the rows were rebuilt, so a new selection or read error
    // reaches rows that already exist.
    for (const auto &c : calendar->calendars()) {
        // value() gives a default entry for an identifier that has no row, and the check after it
        // skips that one. The reference keeps the returned copy alive until the end of the loop
        // body.
        const CalendarRow &r = m_calendarRows.value(c.identifier);
        if (!r.row)
            continue;
        // Setting the box would otherwise emit toggled and report the content's own state back to
        // it as if the user had chosen it.
        const QSignalBlocker block(r.toggle);
        r.toggle->setChecked(calendar->selectedIDs().contains(c.identifier));
        // The error also becomes the toggle's description, so a screen reader gives it along with
        // the calendar's name. An empty error clears the old description.
        r.toggle->setAccessibleDescription(c.readError);
        r.problemText->setText(c.readError);
        r.problem->setVisible(!c.readError.isEmpty());
    }
}

// Opens a window-modal question and returns at once; the answer comes through finished. closed
// runs whatever the answer, and before confirmed, so the content's flag and the view's pointer are
// reset by the time the action starts. An action that causes a refresh then finds no dialog still
// registered.
QMessageBox *SettingsView::confirmation(const QString &title, const QString &message, const QString &action,
                                        std::function<void()> confirmed, std::function<void()> closed)
{
    auto *box = new QMessageBox(this);
    // The box frees itself after closing, so callers must hold it in a pointer that notices its
    // deletion and must not delete it themselves.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    setWindowPalette(box);
    box->setFont(Typography::body(14, Style::Body));
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton *destructive = box->addButton(action, QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Return picks Cancel, so the destructive button has to be chosen deliberately.
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [box, destructive, confirmed, closed] {
        // The answer is taken first, because closed changes the content and may set off a refresh.
        // Escape, or closing the box from code, counts as Cancel and therefore not as acceptance.
        const bool accepted = box->clickedButton() == destructive;
        closed();
        if (accepted)
            confirmed();
    });
    box->open();
    return box;
}

// make is called before this returns, so a caller may capture its own locals by reference in it.
// The dialog is already open when the caller gets it; the caller then connects finished and keeps
// the pointer, while the dialog deletes itself on closing.
QDialog *SettingsView::sheet(const std::function<QWidget *(QWidget *)> &make)
{
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    setWindowPalette(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget *content = make(dialog)) {
        // Content made as a window of its own (a dialog given the sheet as parent) would
        // stay a hidden separate window: it becomes the sheet's child.
        if (content->isWindow() || content->parentWidget() != dialog)
            content->setParent(dialog, Qt::Widget);
        // The layout has no margins, so the content fills the sheet to its edges and the sheet
        // takes its size from it.
        layout->addWidget(content);
    }
    dialog->open();
    return dialog;
}

void SettingsView::refreshDialogs()
{
    // Each of the four blocks compares a flag in the content with a dialog pointer. A set flag
    // without a dialog opens one, a cleared flag with a dialog closes it, and when they agree
    // nothing happens. That is why repeated refreshes do not stack up a second copy.
    if (m_content->confirmAccountDelete() && !m_accountDialog) {
        m_accountDialog = confirmation(
            QStringLiteral("Delete your Tavrune cloud account?"),
            QStringLiteral("This permanently removes your cloud account and profile and clears Tavrune data on this "
                           "device. Your conversations in Messages and your other devices are not touched."),
            QStringLiteral("Permanently delete account"), [this] { m_content->confirmAccountDeletion(); },
            [this] {
                // The pointer is cleared before the content is told. If the setter triggers a
                // refresh, flag and pointer already agree there; in the other order that refresh
                // would try to close this box again.
                m_accountDialog = nullptr;
                m_content->setConfirmAccountDelete(false);
            });
    } else if (!m_content->confirmAccountDelete() && m_accountDialog) {
        // The content withdrew the question. Closing runs the same finished handler, with Cancel
        // as the answer, so the account action is not started.
        m_accountDialog->close();
    }

    if (m_content->confirmErase() && !m_eraseDialog) {
        m_eraseDialog = confirmation(
            QStringLiteral("Clear this device\u2019s Tavrune cache?"),
            QStringLiteral(
                "Messages and Calendar are untouched. The pairing key remains in your keyring; rotate it on this "
                "computer to revoke paired access."),
            QStringLiteral("Clear cache and disconnect"), [this] { m_content->confirmClearCache(); },
            [this] {
                // The order is the same as for the account box: first the pointer, then the flag.
                m_eraseDialog = nullptr;
                m_content->setConfirmErase(false);
            });
    } else if (!m_content->confirmErase() && m_eraseDialog) {
        m_eraseDialog->close();
    }

    if (m_content->showAccountSignIn() && !m_signInSheet) {
        if (!m_env.signInSheet) {
            // With no way to make the sheet, the request is withdrawn; left standing, it would be
            // tried again on each refresh.
            m_content->setShowAccountSignIn(false);
        } else {
            // The callbacks are handed to code that may keep them longer than this view lives. The
            // guarded pointer turns a late call into nothing, where a captured this would dangle.
            QPointer<SettingsView> self(this);
            // The sheet is looked up when dismiss is called, not when it is made. That matters
            // because m_signInSheet is assigned only after the factory has received this callback;
            // called during the making, it does nothing.
            auto dismiss = [self] {
                if (self && self->m_signInSheet)
                    self->m_signInSheet->close();
            };
            auto onSignedIn = [self, dismiss](const OnboardingProfile &profile) {
                if (!self)
                    return;
                // The content takes over the profile while the sheet still exists. If that already
                // closes the sheet through a refresh, the dismiss that follows finds the pointer
                // empty.
                self->m_content->signedIn(profile);
                dismiss();
            };
            const OnboardingProfile local = m_content->model().profile();
            m_signInSheet =
                sheet([&](QWidget *parent) { return m_env.signInSheet(parent, local, onSignedIn, dismiss); });
            // All ways out end here, whether dismiss, Escape or a refresh, so the flag cannot stay
            // set once the sheet has gone.
            connect(m_signInSheet, &QDialog::finished, this, [this] {
                m_signInSheet = nullptr;
                m_content->setShowAccountSignIn(false);
            });
        }
    } else if (!m_content->showAccountSignIn() && m_signInSheet) {
        m_signInSheet->close();
    }

    // Here a missing factory does not withdraw the request as it does for the sign-in; a simple
    // built-in sheet is shown, so the button in the devices section has a result either way.
    if (m_content->showDeletionActivity() && !m_deletionSheet) {
        QPointer<SettingsView> self(this);
        auto dismiss = [self] {
            if (self && self->m_deletionSheet)
                self->m_deletionSheet->close();
        };
        m_deletionSheet = sheet([&](QWidget *parent) -> QWidget * {
            if (m_env.deletionActivitySheet)
                return m_env.deletionActivitySheet(parent, dismiss);
            // Until the review sheet is wired in: a plain sheet with nothing to review.
            auto *content = new QWidget(parent);
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(24, 24, 24, 24);
            layout->setSpacing(14);
            layout->addWidget(text(QStringLiteral("Deletion activity & access"),
                                   weighted(Typography::body(17), QFont::DemiBold), Theme::ink(), content));
            layout->addWidget(text(QStringLiteral("No deletion activity on this device."), Typography::body(14),
                                   Theme::muted(), content));
            auto *close = button<PrimaryButton>(QStringLiteral("Done"), Typography::body(15), content);
            // The content widget is the connection's context, so the link ends when the sheet's
            // content is destroyed.
            connect(close, &QAbstractButton::clicked, content, dismiss);
            layout->addWidget(close, 0, Qt::AlignRight);
            return content;
        });
        connect(m_deletionSheet, &QDialog::finished, this, [this] {
            m_deletionSheet = nullptr;
            m_content->setShowDeletionActivity(false);
        });
    } else if (!m_content->showDeletionActivity() && m_deletionSheet) {
        m_deletionSheet->close();
    }
}

// The returned factory keeps a reference to cloud, not a copy, so cloud must outlive the factory
// and the sign-in views made with it.
SettingsView::SignInFactory SettingsView::accountSignInSheet(ProfileCloud &cloud)
{
    return [&cloud](QWidget *parent, const OnboardingProfile &local,
                    std::function<void(const OnboardingProfile &)> onSignedIn, std::function<void()> dismiss) {
        auto *signIn = new AccountSignInView(std::move(onSignedIn), cloud, parent);
        // Set before the view is handed back, so the local profile is in place when the sheet
        // opens.
        signIn->logic().setLocalProfile(local);
        // Its own closing (a sign-in or Cancel) closes the sheet around it.
        QObject::connect(signIn, &QDialog::finished, parent, [dismiss] { dismiss(); });
        // The view is a dialog and therefore still a window of its own at this point; sheet()
        // turns it into a plain child before adding it to the layout. A sign-in may call dismiss
        // twice, once through onSignedIn and once through finished, and the second call finds no
        // sheet left.
        return signIn;
    };
}

// Gives the account question if it is open, otherwise the cache question, and null when neither
// is. If both were open, only the first would be reported.
QMessageBox *SettingsView::openConfirmation() const
{
    if (m_accountDialog)
        return m_accountDialog;
    return m_eraseDialog;
}

// Follows the same rule for sheets: the sign-in comes before the deletion activity, and null means
// that neither is open.
QDialog *SettingsView::openSheet() const
{
    if (m_signInSheet)
        return m_signInSheet;
    return m_deletionSheet;
}
