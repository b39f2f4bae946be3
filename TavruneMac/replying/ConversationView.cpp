/*
 * Builds the reply screen once and then redraws it from the controller's state. The constructor
 * builds the widgets, connects the signals, loads the draft and calls render(); typing and button
 * clicks go to the controller, whose changed signal leads back to render(). Message bubbles and
 * time slots are rebuilt at run time, but just when what they show has changed. Reviews and
 * bookings open as dialogs at the controller's request and report back to it when they finish.
 * leave() saves the edits and does its work once, whichever way the screen is left.
 */
#include "replying/ConversationView.h"
#include "inbox_screens/SheetBar.h"

#include "core/AppModel.h"
#include "core/ContactsService.h"
#include "inbox_screens/Atmosphere.h"
#include "inbox_screens/ContinuousShape.h"
#include "inbox_screens/Eyebrow.h"
#include "inbox_screens/IconButton.h"
#include "inbox_screens/KeyboardKeys.h"
#include "inbox_screens/PersonAvatar.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/ReduceMotion.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/Surface.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"
#include "replying/CalendarService.h"
#include "replying/ConversationPresentation.h"
#include "replying/MacMessageReview.h"
#include "replying/ReplyContext.h"
#include "replying/Scheduler.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace P = ConversationPresentation;
using TS = Typography::TextStyle;

namespace {


// The font is taken by value, so the caller's font keeps its own weight.
QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// Builds a label that shows its text literally. The format is fixed to plain text because Qt's
// automatic detection would treat a message or name that looks like HTML as rich text. Callers
// that need a single line pass false for wrap.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr,
                  bool wrap = true)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(wrap);
    l->setTextFormat(Qt::PlainText);
    SheetChrome::setTextColor(l, color);
    return l;
}

QPixmap symbolPixmap(const QString &name, const QColor &color, double side, Symbols::Weight weight,
                     const QWidget *w, int rotation = 0)
{
    // Without a widget to ask, the pixel ratio falls back to 1.
    const double dpr = w ? w->devicePixelRatioF() : 1.0;
    QImage image = Symbols::image(name, color, side, weight, dpr);
    // A rotation of 90 turns the right-pointing chevron of a closed section into the downward one
    // of an open section. Zero skips the transformation, which would just cost time.
    if (rotation)
        image = image.transformed(QTransform().rotate(rotation), Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    // Set on the finished pixmap, after any rotation. It tells Qt how many device pixels make one
    // logical unit: 24 pixels at a ratio of 2 cover 12 units, while a missing ratio would draw the
    // symbol twice as large.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QLabel *symbolLabel(const QString &name, const QColor &color, double side, QWidget *parent = nullptr,
                    Symbols::Weight weight = Symbols::Weight::Regular)
{
    auto *l = new QLabel(parent);
    l->setPixmap(symbolPixmap(name, color, side, weight, parent));
    // Rounded up so that the symbol isn't cut off: a side of 14.4 gets a box of 15.
    l->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    l->setAccessibleName(QString());
    return l;
}

// A symbol and a text beside it, as a label of the platform draws them.
struct SymbolText {
    // The container is what callers place, show and hide. The icon and the text are its children,
    // so they follow its visibility and are deleted with it.
    QWidget *widget;
    QLabel *icon;
    QLabel *text;
};

SymbolText symbolText(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                      QWidget *parent = nullptr, int gap = 6)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    QLabel *icon = symbolLabel(symbol, color, Symbols::boxSize(font.pointSizeF()), w);
    QLabel *label = textLabel(text, font, color, w);
    // Aligned to the top, so the icon stays beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return {w, icon, label};
}

// A rounded rectangle (continuous corners) filled with one colour behind its children.
class RoundedFill : public QWidget {
public:
    // A radius of 0 is allowed; hairline() uses it for its thin rule.
    RoundedFill(const QColor &fill, double radius, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(fill), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ContinuousShape::roundedRect(QRectF(rect()), m_radius), m_fill);
    }

private:
    QColor m_fill;
    double m_radius;
};

// A borderless button: an optional leading symbol and the text in one colour, dimmed
// when disabled.
class PlainButton : public QAbstractButton {
public:
    PlainButton(const QString &text, const QString &symbol, const QFont &font, const QColor &color, int minHeight,
                QWidget *parent = nullptr)
        : QAbstractButton(parent), m_symbol(symbol), m_color(color), m_minHeight(minHeight)
    {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        // Fixed in both directions, so the layout gives the button its sizeHint() and spare width
        // goes to the stretches beside it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Adds up the text width, the symbol with a gap of 6 when there is one, and 8 of spare width.
    // Text of 60 with a symbol of 16 gives 60 + 22 + 8 = 90. paintEvent() repeats the sum without
    // the 8 to centre the content, so the two must be changed together.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        double width = metrics.horizontalAdvance(text());
        if (!m_symbol.isEmpty())
            width += side() + (text().isEmpty() ? 0 : 6);
        // The minimum height keeps the click area large for small text, while a taller font can
        // still make the button grow.
        return {int(std::ceil(width)) + 8, std::max(m_minHeight, int(std::ceil(metrics.height())))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // A symbol whose marks are small (the ellipsis) reads better a little larger.
    void setSymbolSide(double side)
    {
        m_side = side;
        // sizeHint() depends on the side, so the layout has to be told to ask for it again.
        updateGeometry();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = m_color;
        // The factors scale the colour's own alpha, so a translucent colour keeps its character:
        // 0.5 becomes 0.175 when disabled. Disabled is tested first and wins over pressed.
        if (!isEnabled())
            ink.setAlphaF(ink.alphaF() * 0.35);
        else if (isDown())
            ink.setAlphaF(ink.alphaF() * 0.6);
        const QFontMetricsF metrics(font());
        const double textWidth = metrics.horizontalAdvance(text());
        const double total = textWidth + (m_symbol.isEmpty() ? 0 : side() + (text().isEmpty() ? 0 : 6));
        // Centres the symbol and the text as one block. With a width of 90 and a total of 82,
        // drawing starts at 4.
        double x = (width() - total) / 2;
        const double midY = height() / 2.0;
        if (!m_symbol.isEmpty()) {
            Symbols::paint(painter, QRectF(x, midY - side() / 2, side(), side()), m_symbol, ink);
            x += side() + 6;
        }
        painter.setPen(ink);
        painter.setFont(font());
        // The extra unit of width keeps rounding from clipping the last letter.
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    // A side of 0 means that none was set, and the size then follows the font. sizeHint() and
    // paintEvent() both come through here, so measuring and drawing agree.
    double side() const { return m_side > 0 ? m_side : Symbols::boxSize(font().pointSizeF()); }
    double m_side = 0;
    QString m_symbol;
    QColor m_color;
    int m_minHeight;
};

// A tone chip: white on the accent colour when selected, muted on paper otherwise.
class ToneChip : public QAbstractButton {
public:
    ToneChip(const QString &tone, QWidget *parent = nullptr) : QAbstractButton(parent), m_tone(tone)
    {
        setText(P::chipTitle(tone));
        setFont(weighted(Typography::body(12, TS::Caption), QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text());
    }

    // The full tone, kept apart from the shown text because chipTitle() may shorten it. The chip
    // that reads "Decline" still answers "Politely decline" here, and render() compares this value
    // with the controller's tone.
    const QString &tone() const { return m_tone; }
    void setSelected(bool selected)
    {
        // The first call goes on even for false, because the chip isn't checkable yet. Later calls
        // with an unchanged value return without a repaint. setCheckable() has to come before
        // setChecked(), which has no effect on a button that can't be checked.
        if (selected == isChecked() && isCheckable())
            return;
        setCheckable(true);
        setChecked(selected);
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // The text is drawn centred, so the 26 extra units leave 13 on either side of it.
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 26,
                std::max(36, int(std::ceil(metrics.height())))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // QAbstractButton would toggle a checkable button on a click. With an empty body the click
    // just emits its signal, and the selection moves when render() finds that the controller's
    // tone has changed.
    void nextCheckState() override {}   // selection follows the applied tone only
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.5);
        const bool selected = isChecked();
        painter.fillPath(ContinuousShape::capsule(QRectF(rect())), selected ? Theme::accent() : Theme::paper());
        painter.setPen(selected ? QColor(Qt::white) : Theme::muted());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QString m_tone;
};

// A clickable row holding other widgets (the disclosure headers).
class ClickRow : public QAbstractButton {
public:
    explicit ClickRow(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    // Until a layout is set this returns an invalid size, which Qt reads as no recommendation.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton declares paintEvent() pure virtual, so an empty one is needed; the child
    // widgets draw the row.
    void paintEvent(QPaintEvent *) override {}
};

// Wrapped text that asks for the width of its longest line (capped), so a short message
// gets a narrow bubble and a long one wraps only where the column ends.
class FittingLabel : public QLabel {
public:
    FittingLabel(const QString &text, double maxWidth, QWidget *parent) : QLabel(text, parent), m_max(maxWidth)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
    }
    // Measures the lines separately and takes the widest, up to the cap. Lines of 80 and 200 ask
    // for 202; a line of 900 asks for 560 when that is the cap. The height is then worked out for
    // the chosen width, so it covers the wrapped lines as well.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int natural = 0;
        // The 2 spare units keep rounding from wrapping a line that would just fit.
        for (const QString &line : text().split(QLatin1Char('\n')))
            natural = std::max(natural, metrics.horizontalAdvance(line) + 2);
        const int w = std::min(natural, int(m_max));
        return {w, heightForWidth(w)};
    }

private:
    double m_max;
};

// The scrolled column: asks for the height its wrapped text needs at the width it has,
// so the scroll range always reaches the last section.
class ScrollContent : public QWidget {
public:
    QSize minimumSizeHint() const override
    {
        if (!layout() || !layout()->hasHeightForWidth())
            return QWidget::minimumSizeHint();
        // A resizable scroll area keeps its widget at least this high, so the height has to be the
        // one needed at the current width; a smaller value would cut off the end of the page. The
        // width of 0 lets the column shrink with the window instead of forcing its widest child on
        // it.
        return {0, layout()->totalHeightForWidth(width())};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Wrapping depends on the width alone. Reacting to a new height as well would ask for
        // another layout pass after a resize that the layout itself had caused.
        if (event->oldSize().width() != width())
            updateGeometry();
    }
};

// Mouse events pass through the widget and its children to whatever lies beneath. A click on the
// chevron or the title thus counts as a click on the ClickRow that holds them.
void transparentForClicks(QWidget *w)
{
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QWidget *hairline(QWidget *parent)
{
    auto *line = new RoundedFill(Theme::withOpacity(Theme::line(), 0.6), 0, parent);
    line->setFixedHeight(1);
    return line;
}

} // namespace

// -----------------------------------------------------------------------------------------

ConversationView::ConversationView(AppModel &model, QString conversationID, std::optional<QString> targetMessageID,
                                   CalendarService *calendar, MessageComposer &composer, QWidget *parent)
    : QWidget(parent),
      m_controller(model, std::move(conversationID), std::move(targetMessageID), calendar),
      m_composer(composer)
{
    setWindowTitle(navigationTitle);
    setObjectName(QStringLiteral("ConversationView"));
    // Comes before the connections and the first render(), which writes to the widgets without
    // testing whether they exist.
    build();
    QObject::connect(&m_controller, &ConversationController::changed, this, &ConversationView::render);
    // The writer's status label is part of the disclaimer, so a change in availability needs a
    // redraw although the conversation is the same.
    QObject::connect(&model, &AppModel::writerAvailabilityChanged, this, &ConversationView::render);
    QObject::connect(&m_controller, &ConversationController::reviewRequested, this, &ConversationView::openReview);
    QObject::connect(&m_controller, &ConversationController::bookingRequested, this,
                     &ConversationView::openBookingDialog);
    // Takes the same path as the Back button: the edits are saved first, then the owner of the
    // screen is told.
    QObject::connect(&m_controller, &ConversationController::closeRequested, this, [this] {
        leave();
        emit backRequested();
    });
    // Loaded after the signals are connected. The render() that follows draws the first state
    // whether or not loading the draft has reported a change.
    m_controller.loadDraft();
    render();
}

ConversationView::~ConversationView()
{
    // Saving on the way out changes the model; nothing is redrawn any more.
    QObject::disconnect(&m_controller, nullptr, this, nullptr);
    // Runs in the destructor's body, while m_controller and the child widgets still exist. If the
    // screen was already left through Back or closeRequested, m_left makes this call return at
    // once.
    leave();
}

void ConversationView::leave()
{
    if (m_left)
        return;
    // Set before any saving, so that a signal raised by the saving can't run this body a second
    // time.
    m_left = true;
    // Words typed in an open review belong to the draft (the application may be quitting).
    if (m_review)
        m_controller.setDraft(m_review->text());
    // Comes last, so that text taken over from an open review is part of what is saved.
    m_controller.saveEditsOnLeave();
}

// Creates the whole fixed widget tree. Texts, colours and visibility that depend on the state are
// left to render(); the message bubbles and slot rows are left to renderHistory() and
// renderSlots().
void ConversationView::build()
{
    SheetChrome::setTextColor(this, Theme::ink());
    auto *root = new QGridLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_atmosphere = new Atmosphere(std::nullopt, this);
    // Spans both grid rows, so the background lies behind the bar in row 0 and the scroll area in
    // row 1. It is created first and therefore sits lowest in the stacking order.
    root->addWidget(m_atmosphere, 0, 0, 2, 1);

    // The navigation bar: back and the screen's title.
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 10, 14, 4);
    barRow->setSpacing(10);
    auto *back = new IconButton(QStringLiteral("arrow.left"), QStringLiteral("Back"), bar);
    back->setObjectName(QStringLiteral("back"));
    QObject::connect(back, &QAbstractButton::clicked, this, [this] {
        // Saves before the signal goes out, so the edits are stored by the time a receiver acts on
        // it.
        leave();
        emit backRequested();
    });
    barRow->addWidget(back);
    barRow->addWidget(textLabel(navigationTitle, weighted(Typography::body(15, TS::Headline), QFont::DemiBold),
                                Theme::ink(), bar, false));
    barRow->addStretch(1);
    root->addWidget(bar, 0, 0);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which ScrollContent needs in order to work
    // out its wrapped height. With the horizontal bar switched off, text has to wrap instead of
    // running off to the side.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setAutoFillBackground(false);
    // The scroll area and its viewport each have a background of their own. Both must stay
    // unpainted, or they would cover the atmosphere behind them.
    m_scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(m_scroll, 1, 0);
    root->setRowStretch(1, 1);
    // The scroll area was created later and would otherwise stack above the bar.
    bar->raise();

    auto *content = new ScrollContent;
    content->setAutoFillBackground(false);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);

    // Empty state.
    m_unavailable = new QWidget(content);
    m_unavailable->setObjectName(QStringLiteral("unavailable"));
    auto *empty = new QVBoxLayout(m_unavailable);
    empty->setContentsMargins(40, 120, 40, 40);
    empty->setSpacing(10);
    empty->addWidget(symbolLabel(QStringLiteral("bubble.left"), Theme::muted(), 44, m_unavailable), 0,
                     Qt::AlignHCenter);
    QLabel *emptyTitle = textLabel(QStringLiteral("Conversation unavailable"),
                                   weighted(Typography::body(20, TS::Title3), QFont::DemiBold), Theme::ink(),
                                   m_unavailable);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyTitle);
    QLabel *emptyText = textLabel(QStringLiteral("It may have moved outside the current sync window."),
                                  Typography::body(13, TS::Callout), Theme::muted(), m_unavailable);
    emptyText->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyText);
    // Shares the content column with the holder below; render() shows exactly one of the two.
    contentColumn->addWidget(m_unavailable);

    // The column of sections, at most 720 wide and centred.
    auto *holder = new QWidget(content);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(holder);
    m_column->setMaximumWidth(720);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(24);
    centre->addStretch(1);
    // A stretch of 100 against 1 on each side gives the column nearly the whole width until it
    // reaches its maximum of 720. Beyond that the two outer stretches share the rest: a width of
    // 1000 leaves 140 on either side.
    centre->addWidget(m_column, 100);
    centre->addStretch(1);
    contentColumn->addWidget(holder);
    contentColumn->addStretch(1);

    // buildHeader() and buildStatusRow() use m_column as their parent, so it must have been
    // created by now.
    QWidget *header = buildHeader();
    column->addWidget(header);
    column->addWidget(Surface::wrap(buildComposer(), Qt::white, m_column));
    column->addWidget(Surface::wrap(buildHistory(), Qt::white, m_column));
    // Keeps the wrapping surface and not the inner section, so hiding m_scheduling removes the
    // coloured card together with its content. It is also the widget that scrollToScheduling()
    // looks for.
    m_scheduling = Surface::wrap(buildScheduling(), Theme::withOpacity(Theme::lilac(), 0.6), m_column);
    m_scheduling->setObjectName(QStringLiteral("scheduling"));
    column->addWidget(m_scheduling);
    QWidget *status = buildStatusRow();
    column->addWidget(status);
    column->addSpacing(12);
    // Header's extra 8 points above.
    header->setContentsMargins(0, 8, 0, 0);

    // The layout is complete at this point, as Qt wants it to be before setWidget(). The scroll
    // area takes ownership of the content here; until now it had no parent.
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);   // setWidget turns it on; the background shows through
}

// Lays out the avatar, the name and the state line with placeholder values. The blue, the muted
// colour and the empty texts are replaced once render() has a conversation to show.
QWidget *ConversationView::buildHeader()
{
    auto *header = new QWidget(m_column);
    auto *row = new QHBoxLayout(header);
    row->setSpacing(15);
    m_avatar = new PersonAvatar(QString(), Theme::blue(), 62, std::nullopt, header);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(7);
    QFont nameFont = Typography::display(29, TS::Title);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    m_name = textLabel(QString(), nameFont, Theme::ink(), header);
    m_name->setObjectName(QStringLiteral("name"));
    texts->addWidget(m_name);
    auto *stateRow = new QHBoxLayout;
    stateRow->setSpacing(5);
    m_stateIcon = new QLabel(header);
    // Fixed to the size at which render() draws the state symbol, so a change of state doesn't
    // shift the text beside it.
    m_stateIcon->setFixedSize(int(std::ceil(Symbols::boxSize(12))), int(std::ceil(Symbols::boxSize(12))));
    m_stateText = textLabel(QString(), Typography::body(12, TS::Caption), Theme::muted(), header, false);
    m_stateText->setObjectName(QStringLiteral("state"));
    stateRow->addWidget(m_stateIcon);
    stateRow->addWidget(m_stateText);
    stateRow->addStretch(1);
    texts->addLayout(stateRow);
    row->addLayout(texts, 1);
    return header;
}

// Builds the reply card from top to bottom. Alternatives are created side by side and chosen by
// render(): the target block or the follow-up note, and one of three trailing elements in the
// title row. The card has no parent yet; build() passes it to Surface::wrap().
QWidget *ConversationView::buildComposer()
{
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // 1. The message being answered.
    m_targetBlock = new QWidget(card);
    m_targetBlock->setObjectName(QStringLiteral("target"));
    auto *target = new QVBoxLayout(m_targetBlock);
    target->setContentsMargins(0, 0, 0, 2);
    target->setSpacing(9);
    m_targetEyebrow = new Eyebrow(QString(), m_targetBlock);
    target->addWidget(m_targetEyebrow);
    m_targetDate = textLabel(QString(), Typography::body(12, TS::Caption), Theme::muted(), m_targetBlock);
    target->addWidget(m_targetDate);
    m_targetText = textLabel(QString(), Typography::body(15, TS::Subheadline), Theme::ink(), m_targetBlock);
    // Lets the user select and copy the message, which a label doesn't allow by default.
    m_targetText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    target->addWidget(m_targetText);
    target->addSpacing(9);
    target->addWidget(hairline(m_targetBlock));
    column->addWidget(m_targetBlock);

    // 2. Nothing to answer.
    m_followUp = textLabel(P::followUpNote, Typography::body(12, TS::Caption), Theme::muted(), card);
    m_followUp->setObjectName(QStringLiteral("followUp"));
    column->addWidget(m_followUp);

    // 3. Title row with its trailing element.
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(textLabel(QStringLiteral("Your reply"), Typography::display(24, TS::Title2), Theme::ink(),
                                  card, false));
    titleRow->addStretch(1);
    auto *progress = new QProgressBar(card);
    // A range from 0 to 0 makes the bar a busy indicator, since there is no known amount of work
    // to measure.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(36, 6);
    progress->setObjectName(QStringLiteral("writing"));
    m_progress = progress;
    titleRow->addWidget(m_progress, 0, Qt::AlignVCenter);
    auto *findTimes = new PlainButton(QStringLiteral("Find times"), QStringLiteral("calendar"),
                                      weighted(Typography::body(12, TS::Caption), QFont::Medium), Theme::plum(), 40,
                                      card);
    findTimes->setObjectName(QStringLiteral("findTimesShortcut"));
    QObject::connect(findTimes, &QAbstractButton::clicked, this, &ConversationView::scrollToScheduling);
    m_findTimes = findTimes;
    titleRow->addWidget(m_findTimes, 0, Qt::AlignVCenter);
    m_sparkles = symbolLabel(QStringLiteral("sparkles"), Theme::plum(), Symbols::boxSize(17), card);
    titleRow->addWidget(m_sparkles, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    // 4. The editor on its paper backing.
    auto *backing = new RoundedFill(Theme::withOpacity(Theme::paper(), 0.8), 18, card);
    auto *backingLayout = new QVBoxLayout(backing);
    backingLayout->setContentsMargins(12, 12, 12, 12);
    m_editor = new QTextEdit(backing);
    m_editor->setObjectName(QStringLiteral("editor"));
    m_editor->setAcceptRichText(false);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(Typography::body(17, TS::Body));
    // The editor needs no scroll bars of its own, because fitEditor() makes it as tall as its text
    // and the page around it scrolls.
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Without a document margin the measured height is that of the text alone; the padding comes
    // from the 12 units around the editor in its backing.
    m_editor->document()->setDocumentMargin(0);
    m_editor->setAccessibleName(QStringLiteral("Edit your reply draft"));
    m_editor->setMinimumHeight(112);
    KeyboardKeys::tabLeaves(m_editor);
    SheetChrome::setTextColor(m_editor, Theme::ink());
    backingLayout->addWidget(m_editor);
    // Sends each edit to the controller, which holds the draft. When this leads to a redraw,
    // render() finds equal texts and leaves the editor alone, so the cursor stays where the user
    // is typing.
    QObject::connect(m_editor, &QTextEdit::textChanged, this,
                     [this] { m_controller.setDraft(m_editor->toPlainText()); });
    // Covers more than typing: a narrower window wraps the text into more lines, which changes the
    // document's size although the draft is the same.
    QObject::connect(m_editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                     &ConversationView::fitEditor);
    column->addWidget(backing);

    // 5. Tone chips.
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const QString &tone : ConversationController::tones()) {
        auto *chip = new ToneChip(tone, card);
        chip->setObjectName(QStringLiteral("tone:") + tone);
        // The tone is captured by value, because the loop's reference is gone by the time the chip
        // is clicked.
        QObject::connect(chip, &QAbstractButton::clicked, this, [this, tone] { m_controller.applyTone(tone); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    // 6. New draft and Copy.
    auto *actions = new QHBoxLayout;
    const QFont actionFont = Typography::body(15, TS::Subheadline);
    auto *newDraft = new PlainButton(QStringLiteral("New draft"), QStringLiteral("arrow.trianglehead.2.clockwise.rotate.90"),
                                     actionFont, Theme::ink(), 40, card);
    newDraft->setObjectName(QStringLiteral("newDraft"));
    QObject::connect(newDraft, &QAbstractButton::clicked, this, [this] { m_controller.newDraft(); });
    m_newDraft = newDraft;
    auto *copy = new PlainButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), actionFont, Theme::ink(), 40,
                                 card);
    copy->setObjectName(QStringLiteral("copy"));
    // Looks the conversation up at the time of the click, since it may have gone after the last
    // redraw, in which case nothing happens. The flag tells the two uses of useDraft() apart:
    // false here for copying, true for the review button below.
    QObject::connect(copy, &QAbstractButton::clicked, this, [this] {
        if (const auto shown = m_controller.conversation())
            m_controller.useDraft(*shown, false);
    });
    m_copy = copy;
    actions->addWidget(m_newDraft);
    actions->addStretch(1);
    actions->addWidget(m_copy);
    column->addLayout(actions);

    // 7. Review & send.
    auto *send = new PrimaryButton(QStringLiteral("Review & send"), card);
    send->setTrailingSymbol(QStringLiteral("arrow.up.right"));
    send->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    send->setObjectName(QStringLiteral("reviewAndSend"));
    QObject::connect(send, &QAbstractButton::clicked, this, [this] {
        if (const auto shown = m_controller.conversation())
            m_controller.useDraft(*shown, true);
    });
    m_send = send;
    column->addWidget(m_send);

    // 8, 9. Error and notice lines.
    const SymbolText errorLine = symbolText(QStringLiteral("exclamationmark.circle"), QString(),
                                            Typography::body(12, TS::Caption), Theme::clay(), card);
    // The container is kept for hiding the icon and text together, the label for setting the
    // message. The notice line below is handled in the same way.
    m_errorLine = errorLine.widget;
    m_errorText = errorLine.text;
    m_errorText->setObjectName(QStringLiteral("error"));
    column->addWidget(m_errorLine);
    const SymbolText noticeLine = symbolText(QStringLiteral("checkmark.circle"), QString(),
                                             Typography::body(12, TS::Caption), Theme::accent(), card);
    m_noticeLine = noticeLine.widget;
    m_noticeText = noticeLine.text;
    m_noticeText->setObjectName(QStringLiteral("notice"));
    column->addWidget(m_noticeLine);

    // 10. Sending note.
    const SymbolText note = symbolText(QStringLiteral("lock"), QString(), Typography::body(11, TS::Caption2),
                                       Theme::muted(), card, 5);
    // Just the label is kept, because this line stays in place and its words alone depend on demo
    // mode.
    m_sendingNote = note.text;
    m_sendingNote->setObjectName(QStringLiteral("sendingNote"));
    column->addWidget(note.widget);

    // 11. About this draft.
    auto *aboutSection = new QWidget(card);
    auto *aboutColumn = new QVBoxLayout(aboutSection);
    aboutColumn->setContentsMargins(0, 0, 0, 0);
    aboutColumn->setSpacing(8);
    auto *about = new ClickRow(aboutSection);
    about->setObjectName(QStringLiteral("aboutToggle"));
    about->setAccessibleName(QStringLiteral("About this draft"));
    auto *aboutRow = new QHBoxLayout(about);
    aboutRow->setContentsMargins(0, 0, 0, 0);
    aboutRow->setSpacing(6);
    m_aboutChevron = new QLabel(about);
    m_aboutChevron->setFixedSize(int(std::ceil(Symbols::boxSize(12))), int(std::ceil(Symbols::boxSize(12))));
    aboutRow->addWidget(m_aboutChevron);
    aboutRow->addWidget(textLabel(QStringLiteral("About this draft"), Typography::body(12, TS::Caption), Theme::muted(),
                                  about, false));
    aboutRow->addStretch(1);
    // Must come after the row's last child has been added, since later ones would miss the
    // attribute and take the clicks themselves. children() also lists the layout, which the cast
    // filters out.
    for (QObject *child : about->children())
        if (auto *w = qobject_cast<QWidget *>(child))
            transparentForClicks(w);
    m_aboutToggle = about;
    aboutColumn->addWidget(about);
    m_disclaimer = textLabel(QString(), Typography::body(12, TS::Caption), Theme::muted(), aboutSection);
    m_disclaimer->setObjectName(QStringLiteral("disclaimer"));
    m_disclaimer->setVisible(false);
    QObject::connect(about, &QAbstractButton::clicked, this, [this] {
        // Whether this part is open is held in the label's own visibility and not in the
        // controller. No changed signal follows, so render() is called directly; it reads the new
        // visibility to turn the chevron.
        m_disclaimer->setVisible(!m_disclaimer->isVisible());
        render();
    });
    aboutColumn->addWidget(m_disclaimer);
    column->addWidget(aboutSection);
    return card;
}

// Builds the foldable history: a header row that stays visible and a body that renderHistory()
// opens or closes. The texts and the bubbles are filled in later.
QWidget *ConversationView::buildHistory()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toggle = new ClickRow(section);
    toggle->setObjectName(QStringLiteral("historyToggle"));
    toggle->setAccessibleName(QStringLiteral("Conversation context"));
    auto *row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_historyChevron = new QLabel(toggle);
    m_historyChevron->setFixedSize(int(std::ceil(Symbols::boxSize(13))), int(std::ceil(Symbols::boxSize(13))));
    row->addWidget(m_historyChevron);
    const SymbolText title = symbolText(QStringLiteral("text.bubble"), QStringLiteral("Conversation context"),
                                        weighted(Typography::body(15, TS::Subheadline), QFont::Medium), Theme::ink(),
                                        toggle);
    // symbolText() makes its label wrap by default; this heading has to stay on one line beside
    // the message count.
    title.text->setWordWrap(false);
    row->addWidget(title.widget);
    row->addStretch(1);
    m_historyCount = textLabel(QString(), Typography::body(12, TS::Caption), Theme::muted(), toggle, false);
    m_historyCount->setObjectName(QStringLiteral("messageCount"));
    row->addWidget(m_historyCount);
    for (QObject *child : toggle->children())
        if (auto *w = qobject_cast<QWidget *>(child))
            transparentForClicks(w);
    // The open state lives in the controller, unlike that of the part about the draft.
    // renderHistory() reads it back to set the body and the chevron.
    QObject::connect(toggle, &QAbstractButton::clicked, this,
                     [this] { m_controller.setShowHistory(!m_controller.showHistory()); });
    m_historyToggle = toggle;
    column->addWidget(toggle);

    m_historyBody = new QWidget(section);
    auto *body = new QVBoxLayout(m_historyBody);
    body->setContentsMargins(0, 12, 0, 0);
    body->setSpacing(14);
    m_reason = textLabel(QString(), Typography::body(12, TS::Caption), Theme::muted(), m_historyBody);
    m_reason->setObjectName(QStringLiteral("reason"));
    body->addWidget(m_reason);
    // A nested layout of its own, so renderHistory() can empty it without touching the reason
    // above or the note below.
    m_bubbles = new QVBoxLayout;
    m_bubbles->setSpacing(14);
    body->addLayout(m_bubbles);
    body->addWidget(textLabel(QStringLiteral("Based on messages synced to this computer. Calls and conversations "
                                             "elsewhere may change what still needs a reply."),
                              Typography::body(11, TS::Caption2), Theme::muted(), m_historyBody));
    column->addWidget(m_historyBody);
    return section;
}

// Builds two alternative parts, one with the search and its results and one that offers to connect
// a calendar. render() shows one of them depending on whether access is authorized; the sample
// note below them depends on demo mode alone.
QWidget *ConversationView::buildScheduling()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(17);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *iconBacking = new RoundedFill(Theme::withOpacity(Qt::white, 0.7), 14, section);
    iconBacking->setFixedSize(44, 44);
    auto *iconLayout = new QVBoxLayout(iconBacking);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(symbolLabel(QStringLiteral("calendar"), Theme::plum(), 22, iconBacking,
                                      Symbols::Weight::Light),
                          0, Qt::AlignCenter);
    titleRow->addWidget(iconBacking);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(QStringLiteral("Find your moment."), Typography::display(24, TS::Title2), Theme::ink(),
                                section));
    titles->addWidget(textLabel(QStringLiteral("Free times, ready for your reply."), Typography::body(12, TS::Caption),
                                Theme::muted(), section));
    titleRow->addLayout(titles, 1);
    column->addLayout(titleRow);

    // With calendar access.
    m_authorizedPart = new QWidget(section);
    auto *authorized = new QVBoxLayout(m_authorizedPart);
    authorized->setContentsMargins(0, 0, 0, 0);
    authorized->setSpacing(17);
    auto *stepper = new QHBoxLayout;
    m_minutes = textLabel(QString(), Typography::body(15, TS::Subheadline), Theme::ink(), m_authorizedPart, false);
    m_minutes->setObjectName(QStringLiteral("meetingLength"));
    stepper->addWidget(m_minutes);
    stepper->addStretch(1);
    const QFont stepFont = weighted(Typography::body(17, TS::Body), QFont::Medium);
    auto *minus = new PlainButton(QStringLiteral("\u2212"), QString(), stepFont, Theme::ink(), 32, m_authorizedPart);
    minus->setObjectName(QStringLiteral("shorter"));
    minus->setAccessibleName(QStringLiteral("Shorter"));
    minus->setFixedWidth(36);
    auto *plus = new PlainButton(QStringLiteral("+"), QString(), stepFont, Theme::ink(), 32, m_authorizedPart);
    plus->setObjectName(QStringLiteral("longer"));
    plus->setAccessibleName(QStringLiteral("Longer"));
    plus->setFixedWidth(36);
    // The handler has no bound of its own. render() disables this button once the minimum is
    // reached, and the plus button at the maximum.
    QObject::connect(minus, &QAbstractButton::clicked, this, [this] {
        m_controller.setMeetingMinutes(m_controller.meetingMinutes() - ConversationController::meetingStepMinutes);
    });
    QObject::connect(plus, &QAbstractButton::clicked, this, [this] {
        m_controller.setMeetingMinutes(m_controller.meetingMinutes() + ConversationController::meetingStepMinutes);
    });
    auto *stepBacking = new RoundedFill(Theme::withOpacity(Qt::white, 0.8), 10, m_authorizedPart);
    auto *stepRow = new QHBoxLayout(stepBacking);
    stepRow->setContentsMargins(2, 0, 2, 0);
    stepRow->setSpacing(0);
    stepRow->addWidget(minus);
    stepRow->addWidget(plus);
    m_minus = minus;
    m_plus = plus;
    stepper->addWidget(stepBacking);
    authorized->addLayout(stepper);

    auto *find = new SecondaryButton(QStringLiteral("Find times \u00B7 next 7 days"), m_authorizedPart);
    find->setLeadingSymbol(QStringLiteral("sparkles"));
    find->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    find->setObjectName(QStringLiteral("findTimes"));
    QObject::connect(find, &QAbstractButton::clicked, this, [this] { m_controller.findFreeTimes(); });
    authorized->addWidget(find);

    // Starts empty and stays in place between the search button and the add button; renderSlots()
    // replaces its rows.
    m_slotRows = new QVBoxLayout;
    m_slotRows->setSpacing(10);
    authorized->addLayout(m_slotRows);

    auto *add = new PrimaryButton(QStringLiteral("Add times to my reply"), m_authorizedPart);
    add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    add->setObjectName(QStringLiteral("addTimes"));
    QObject::connect(add, &QAbstractButton::clicked, this, [this] { m_controller.addTimesToReply(); });
    m_addTimes = add;
    authorized->addWidget(add);
    authorized->addWidget(textLabel(QStringLiteral("Confirm the intended week and time zone. These are your free "
                                                   "times; the other person still needs to agree."),
                                    Typography::body(11, TS::Caption2), Theme::muted(), m_authorizedPart));
    column->addWidget(m_authorizedPart);

    // Without access.
    m_connectPart = new QWidget(section);
    auto *connectColumn = new QVBoxLayout(m_connectPart);
    connectColumn->setContentsMargins(0, 0, 0, 0);
    connectColumn->setSpacing(17);
    connectColumn->addWidget(textLabel(QStringLiteral("Connect the calendars on this device to suggest times that work "
                                                      "for you, including your synced Google Calendar."),
                                       Typography::body(15, TS::Subheadline), Theme::muted(), m_connectPart));
    auto *connect = new PrimaryButton(QStringLiteral("Connect Calendar"), m_connectPart);
    connect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect->setObjectName(QStringLiteral("connectCalendar"));
    QObject::connect(connect, &QAbstractButton::clicked, this, [this] { m_controller.connectCalendar(); });
    m_connect = connect;
    connectColumn->addWidget(connect);
    column->addWidget(m_connectPart);

    // Shown with and without access: the sample inbox books nothing.
    m_sampleNote = textLabel(QStringLiteral("Calendar actions are off in the sample inbox."),
                             Typography::body(11, TS::Caption2), Theme::muted(), section);
    m_sampleNote->setObjectName(QStringLiteral("sampleNote"));
    column->addWidget(m_sampleNote);
    return section;
}

// Builds the last row of the page. Marking as handled has a button of its own, while the other
// status changes share a menu; both end in the controller's setStatus() with a different action.
QWidget *ConversationView::buildStatusRow()
{
    using Action = ConversationController::StatusAction;
    auto *rowWidget = new QWidget(m_column);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *handled = new SecondaryButton(QStringLiteral("Mark handled"), rowWidget);
    handled->setLeadingSymbol(QStringLiteral("checkmark"));
    handled->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    handled->setObjectName(QStringLiteral("markHandled"));
    QObject::connect(handled, &QAbstractButton::clicked, this,
                     [this] { m_controller.setStatus(Action::MarkHandled); });
    row->addWidget(handled, 1, Qt::AlignVCenter);

    auto *menuButton = new PlainButton(QStringLiteral("Snooze / status"), QStringLiteral("ellipsis"),
                                       Typography::body(12, TS::Caption), Theme::ink(), 44, rowWidget);
    menuButton->setObjectName(QStringLiteral("statusMenuButton"));
    menuButton->setSymbolSide(22);
    auto *menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("statusMenu"));
    const std::pair<const char *, Action> entries[] = {
        {"Snooze until tomorrow", Action::SnoozeUntilTomorrow}, {"Snooze for a week", Action::SnoozeForAWeek},
        {"Waiting on them", Action::WaitingOnThem},             {"Needs my reply", Action::NeedsMyReply},
        {"Make a plan", Action::MakeAPlan}};
    for (const auto &[title, action] : entries) {
        QAction *entry = menu->addAction(QString::fromUtf8(title));
        entry->setObjectName(QString::fromUtf8(title));
        // The lambda has to own its value, because the array of entries is local and gone by the
        // time the user picks one.
        const Action chosen = action;
        QObject::connect(entry, &QAction::triggered, this, [this, chosen] { m_controller.setStatus(chosen); });
    }
    // popup() returns at once, so no nested event loop runs while the menu is open. The point (0,
    // height) is the button's lower left corner, which places the menu right below it.
    QObject::connect(menuButton, &QAbstractButton::clicked, this, [menuButton, menu] {
        menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    row->addWidget(menuButton, 0, Qt::AlignVCenter);
    return rowWidget;
}

// -----------------------------------------------------------------------------------------

void ConversationView::fitEditor()
{
    // Rounds the text height up and adds 4 units of slack: 150.3 gives 155. Shorter text keeps the
    // minimum of 112 that buildComposer() also sets. The width isn't touched, so the wrapping that
    // led to this height stays valid.
    const int height = int(std::ceil(m_editor->document()->size().height())) + 4;
    m_editor->setFixedHeight(std::max(112, height));
}

// Brings the widgets in line with the controller and the model. It runs after each reported
// change, so a repeated call with the same state must do no harm: the editor, the bubbles and the
// slot rows are rewritten just when their content differs. A new step here must not change the
// controller, or it could start another redraw from within this one.
void ConversationView::render()
{
    AppModel &model = m_controller.model();
    const auto shown = m_controller.conversation();
    // An empty snapshot passes no count at all instead of 0, which keeps having no data apart from
    // having nothing left to answer.
    m_atmosphere->setOutstandingCount(model.snapshot().conversations.isEmpty()
                                          ? std::nullopt
                                          : std::optional<int>(model.outstandingCount()));
    m_unavailable->setVisible(!shown);
    // The column's parent is the holder made in build(). Its visibility is the opposite of the
    // empty state's, and the return below keeps the missing conversation from being read.
    m_column->parentWidget()->setVisible(bool(shown));
    if (!shown)
        return;
    const Conversation &conversation = *shown;
    const Assessment assessment = model.assessment(conversation);
    const QColor tone = Theme::tone(assessment.state);
    // An empty list means that there is no message to answer. The follow-up note then replaces the
    // target block, and hasTarget below turns off the tone chips and New draft.
    const QList<Message> targets = ReplyContext::targetMessages(conversation, m_controller.targetMessageID());

    // Header.
    m_avatar->setName(conversation.name);
    m_avatar->setColor(tone);
    // Demo mode and a missing contacts service both lead to no photo. The null test has to stand
    // before the call to photo().
    m_avatar->setPhoto(model.demo() || !model.contacts() ? std::nullopt : model.contacts()->photo(conversation));
    m_name->setText(conversation.name);
    m_stateIcon->setPixmap(symbolPixmap(Theme::symbol(assessment.state), tone, Symbols::boxSize(12),
                                        Symbols::Weight::Regular, this));
    m_stateText->setText(AttentionStates::title(assessment.state));
    SheetChrome::setTextColor(m_stateText, tone);

    // Composer.
    m_targetBlock->setVisible(!targets.isEmpty());
    m_followUp->setVisible(targets.isEmpty());
    // first() needs a list that isn't empty. If there are several targets, the block still shows
    // the date and text of the first one alone.
    if (!targets.isEmpty()) {
        m_targetEyebrow->setEyebrowText(P::targetEyebrow(m_controller.targetMessageID().has_value()));
        m_targetDate->setText(P::dateTimeText(targets.first().date));
        m_targetText->setText(targets.first().text);
    }
    // The three elements are compared with one value, so exactly one of them is visible. While a
    // draft is being written this is the progress bar, even in the Scheduling state.
    const P::Trailing trailing = P::trailing(m_controller.writing(), assessment.state);
    m_progress->setVisible(trailing == P::Trailing::Progress);
    m_findTimes->setVisible(trailing == P::Trailing::FindTimes);
    m_sparkles->setVisible(trailing == P::Trailing::Sparkles);

    // Replaces the text just when it differs. setPlainText() resets the cursor and the undo
    // history, so doing it on each redraw would disturb the user in the middle of typing.
    if (m_editor->toPlainText() != m_controller.draft()) {
        // Keeps textChanged from sending this text straight back to setDraft(), as if the user had
        // typed it.
        const QSignalBlocker block(m_editor);
        m_editor->setPlainText(m_controller.draft());
        fitEditor();
    }

    P::Inputs inputs;
    // Known to be true here, because render() has already returned if there was no conversation.
    inputs.found = true;
    inputs.hasTarget = !targets.isEmpty();
    inputs.writing = m_controller.writing();
    inputs.demo = model.demo();
    inputs.draft = m_controller.draft();
    inputs.draftRevision = m_controller.draftRevision();
    // When this differs from the draft's revision, controls() disables the tone chips; the draft
    // itself stays in the editor.
    inputs.revision = conversation.revision();
    const P::Controls controls = P::controls(inputs);
    // buildComposer() puts nothing but ToneChip objects into m_chips, and the unchecked cast
    // relies on that. A widget of another type in the list would be undefined behaviour.
    for (QWidget *w : m_chips) {
        auto *chip = static_cast<ToneChip *>(w);
        chip->setSelected(chip->tone() == m_controller.tone());
        chip->setEnabled(controls.toneChips);
    }
    m_newDraft->setEnabled(controls.newDraft);
    m_copy->setEnabled(controls.copy);
    m_send->setEnabled(controls.reviewAndSend);
    // Without an error the line is hidden and its text emptied, so no old message is left behind
    // in the label. The notice works in the same way.
    m_errorLine->setVisible(m_controller.error().has_value());
    m_errorText->setText(m_controller.error().value_or(QString()));
    m_noticeLine->setVisible(m_controller.notice().has_value());
    m_noticeText->setText(m_controller.notice().value_or(QString()));
    m_sendingNote->setText(P::sendingNote(model.demo()));
    m_disclaimer->setText(P::disclaimer(model.writer() ? model.writer()->statusLabel() : QString()));
    m_aboutChevron->setPixmap(symbolPixmap(QStringLiteral("chevron.right"), Theme::muted(), Symbols::boxSize(12),
                                           Symbols::Weight::Regular, this, m_disclaimer->isVisible() ? 90 : 0));

    // History.
    renderHistory(conversation);
    m_reason->setText(assessment.reason);

    // Scheduling.
    const bool scheduling = P::showsScheduling(assessment.state, m_controller.timeSlots());
    m_scheduling->setVisible(scheduling);
    const CalendarService &calendar = m_controller.calendar();
    m_authorizedPart->setVisible(calendar.authorized());
    m_connectPart->setVisible(!calendar.authorized());
    const int minutes = m_controller.meetingMinutes();
    m_minutes->setText(QStringLiteral("%1 minutes").arg(minutes));
    m_minus->setEnabled(minutes > ConversationController::minMeetingMinutes);
    m_plus->setEnabled(minutes < ConversationController::maxMeetingMinutes);
    renderSlots();
    // Has to follow renderSlots(), which may just have created these buttons. It also runs when
    // the rows were kept, so a change of demo mode reaches them too. The buttons are found by the
    // object name given in renderSlots(); the two names must stay equal.
    for (QAbstractButton *add : m_authorizedPart->findChildren<QAbstractButton *>(QStringLiteral("addSlot")))
        add->setEnabled(!model.demo());
    m_addTimes->setVisible(!m_controller.timeSlots().isEmpty());
    m_connect->setEnabled(!model.demo());
    m_sampleNote->setVisible(model.demo());
}

// Updates the fold state and the count on each call, but rebuilds the bubbles just when their
// content has changed. Keeping the widgets preserves a text selection in a bubble across unrelated
// redraws.
void ConversationView::renderHistory(const Conversation &conversation)
{
    const bool open = m_controller.showHistory();
    // Set before the comparison with the key, because opening or closing the section doesn't
    // change the key and would otherwise be skipped.
    m_historyBody->setVisible(open);
    m_historyChevron->setPixmap(symbolPixmap(QStringLiteral("chevron.right"), Theme::muted(), Symbols::boxSize(13),
                                             Symbols::Weight::Regular, this, open ? 90 : 0));
    const QList<Message> window = P::messageWindow(conversation);
    m_historyCount->setText(P::messageCountText(window.size()));

    // Gathers what the bubbles are made from into one string: the name, the participants and the
    // fields of the messages in the window. The control characters mark where parts end, so
    // participants "ab" and "c" give another key than "a" and "bc". Anything new that a bubble
    // shows must be added here, or a change in it won't be drawn.
    QString key = conversation.name + QChar(0x1F) + conversation.participants.join(QChar(0x1E));
    // The date is written with 17 significant digits, enough to tell two different double values
    // apart, so a small change in time isn't lost.
    for (const Message &m : window)
        key += QChar(0x1F) + m.id + QChar(0x1E) + m.text + QChar(0x1E) + QString::number(m.date, 'g', 17) +
               (m.isFromMe ? QStringLiteral("1") : QStringLiteral("0")) + m.sender;
    if (key == m_bubblesKey)
        return;
    m_bubblesKey = key;
    // takeAt() removes the item from the layout and leaves it to the caller to delete. The widget
    // belongs to its parent and not to the item, so it needs a deletion of its own.
    while (QLayoutItem *item = m_bubbles->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const Message &message : window) {
        auto *row = new QWidget(m_historyBody);
        row->setObjectName(QStringLiteral("message:") + message.id);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        auto *bubble = new RoundedFill(message.isFromMe ? Theme::mist() : Theme::paper(), 18, row);
        auto *column = new QVBoxLayout(bubble);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(7);
        QLabel *sender = textLabel(P::senderLine(conversation, message),
                                   weighted(Typography::body(11, TS::Caption2), QFont::Medium), Theme::muted(), bubble);
        sender->setObjectName(QStringLiteral("sender"));
        column->addWidget(sender);
        // The cap of 560 applies to the text. With margins of 14 on both sides, a long message
        // makes its bubble ask for 588.
        auto *text = new FittingLabel(message.text, 560, bubble);
        text->setFont(Typography::body(15, TS::Subheadline));
        SheetChrome::setTextColor(text, Theme::ink());
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
        column->addWidget(textLabel(P::dateTimeText(message.date), Typography::body(11, TS::Caption2), Theme::muted(),
                                    bubble, false));
        // The bubble takes the width its text needs; at least 24 stay free on the far side.
        bubble->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Own messages sit on the right and the others on the left, with the gap on the opposite
        // side. The bubble has a stretch factor of 0, so spare width goes to the stretch and a
        // short message stays narrow.
        if (message.isFromMe) {
            rowLayout->addSpacing(24);
            rowLayout->addStretch(1);
            rowLayout->addWidget(bubble, 0);
        } else {
            rowLayout->addWidget(bubble, 0);
            rowLayout->addStretch(1);
            rowLayout->addSpacing(24);
        }
        m_bubbles->addWidget(row);
    }
}

// Rebuilds the rows of free times when the slots or their booked marks differ from what was last
// drawn. The widgets are then made anew from the list, in its order, one row for each slot.
void ConversationView::renderSlots()
{
    const QList<TimeSlot> &slotList = m_controller.timeSlots();
    // Holds one flag per slot at the same index, which the row loop reads as added[i]. The flags
    // are compared as well, because a booking changes a row without changing the list.
    QList<bool> added;
    for (const TimeSlot &slot : slotList)
        added.append(m_controller.isAdded(slot));
    // m_slotsShown tells whether an earlier call exists to compare with; without it, the empty
    // starting lists could pass for a drawn state.
    if (m_slotsShown && slotList == m_shownSlots && added == m_shownAdded)
        return;
    m_slotsShown = true;
    m_shownSlots = slotList;
    m_shownAdded = added;
    // The redraw may run inside the click handler of a button in one of these rows. deleteLater()
    // lets that button outlive its own signal, which an immediate delete would not.
    while (QLayoutItem *item = m_slotRows->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QByteArray zone = Scheduler::defaultTimeZone();
    for (qsizetype i = 0; i < slotList.size(); ++i) {
        const TimeSlot &slot = slotList[i];
        auto *rowWidget = new RoundedFill(Theme::withOpacity(Qt::white, 0.8), 18, m_authorizedPart);
        rowWidget->setObjectName(QStringLiteral("slot"));
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(14);
        auto *badge = new QWidget(rowWidget);
        // A fixed width lines the times up below each other, whatever the width of the weekday or
        // the number.
        badge->setFixedWidth(43);
        auto *badgeColumn = new QVBoxLayout(badge);
        badgeColumn->setContentsMargins(0, 0, 0, 0);
        badgeColumn->setSpacing(3);
        QLabel *weekday = textLabel(P::weekdayBadge(slot.start), weighted(Typography::body(9), QFont::DemiBold),
                                    Theme::plum(), badge, false);
        weekday->setAlignment(Qt::AlignHCenter);
        QLabel *day = textLabel(P::dayOfMonth(slot.start), weighted(Typography::body(25), QFont::Light), Theme::plum(),
                                badge, false);
        day->setAlignment(Qt::AlignHCenter);
        badgeColumn->addWidget(weekday);
        badgeColumn->addWidget(day);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel *time = textLabel(P::timeText(slot.start),
                                 weighted(Typography::body(15, TS::Subheadline), QFont::Medium), Theme::ink(),
                                 rowWidget, false);
        time->setObjectName(QStringLiteral("slotTime"));
        texts->addWidget(time);
        QLabel *length = textLabel(P::slotLengthLine(slot, zone), Typography::body(11, TS::Caption2), Theme::muted(),
                                   rowWidget, false);
        length->setObjectName(QStringLiteral("slotLength"));
        texts->addWidget(length);
        row->addLayout(texts, 1);
        // A booked slot gets a mark in the place of the button. This branch adds the finished row
        // itself and then continues, so no second booking is offered for the slot.
        if (added[i]) {
            // Booked: the row says so where the user just confirmed it.
            const SymbolText done =
                symbolText(QStringLiteral("checkmark"), QStringLiteral("Added"),
                           weighted(Typography::body(12, TS::Caption), QFont::Medium), Theme::plum(), rowWidget, 4);
            done.widget->setObjectName(QStringLiteral("slotAdded"));
            done.widget->setMinimumHeight(44);
            done.widget->setAccessibleName(ConversationController::booked);
            done.widget->setToolTip(ConversationController::booked);
            // symbolText() aligns its icon to the top to suit wrapped text. In a row at least 44
            // high the single word is centred, so the check mark has to be centred too.
            done.widget->layout()->setAlignment(done.icon, Qt::AlignVCenter);
            row->addWidget(done.widget, 0, Qt::AlignVCenter);
            m_slotRows->addWidget(rowWidget);
            continue;
        }
        auto *add = new PlainButton(QStringLiteral("Add\u2026"), QString(),
                                    weighted(Typography::body(12, TS::Caption), QFont::Medium), Theme::plum(), 44,
                                    rowWidget);
        add->setObjectName(QStringLiteral("addSlot"));
        add->setAccessibleName(QStringLiteral("Confirm agreement and add this time to your calendar"));
        // The capture copies the slot. The reference points into the controller's list, which a
        // new search may replace before the click.
        QObject::connect(add, &QAbstractButton::clicked, this, [this, slot] { m_controller.startBooking(slot); });
        row->addWidget(add, 0, Qt::AlignVCenter);
        m_slotRows->addWidget(rowWidget);
    }
}

void ConversationView::scrollToScheduling()
{
    // A hidden section has no useful position to scroll to.
    if (!m_scheduling->isVisible())
        return;
    // The position is measured within the scrolled content and not the viewport, so it can be used
    // directly as a scroll bar value.
    scrollTo(m_scheduling->mapTo(m_scroll->widget(), QPoint(0, 0)).y());
}

// Moves the page to the given offset, with a short animation unless reduced motion is on.
void ConversationView::scrollTo(int value)
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Limits the target to what the bar can reach: with a range of 0 to 800, a section at 950
    // leads to 800. An end value outside the range would let the animation run on after the page
    // had stopped.
    const int target = std::clamp(value, bar->minimum(), bar->maximum());
    if (ReduceMotion::enabled()) {
        bar->setValue(target);
        return;
    }
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(350);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation deletes itself when it ends. If the view goes away earlier, it goes with it as
    // its child.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ConversationView::showBookingOutcome(const TimeSlot &slot, bool added)
{
    // The line that tells the outcome sits with the composer, often above the fold, while
    // the user is looking at the row they booked. Once the rebuilt row is laid out, bring
    // the line into view, and the row with it when both fit; when they do not, the row
    // stays in view, since it shows the booking itself.
    QPointer<ConversationView> self(this);
    // A delay of 0 runs this once control is back in the event loop, after the dialog's handler
    // has finished. By then the view may be gone or already left, which the first test covers.
    QTimer::singleShot(0, this, [self, slot, added] {
        if (!self || self->m_left)
            return;
        // Carries out the waiting layout requests now. Otherwise the positions read below could
        // still be those from before the rows were rebuilt.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QWidget *content = self->m_scroll->widget();
        QWidget *line = added ? self->m_noticeLine : self->m_errorLine;
        if (!line->isVisible())
            return;
        constexpr int margin = 16;
        const int top = line->mapTo(content, QPoint()).y() - margin;
        int bottom = line->mapTo(content, QPoint(0, line->height())).y() + margin;
        // The index in the list is also the index of the row, because renderSlots() adds one row
        // per slot in the same order. A slot that is no longer listed gives -1, and the notice
        // line alone is then brought into view.
        const qsizetype index = self->m_controller.timeSlots().indexOf(slot);
        if (added && index >= 0 && index < self->m_slotRows->count()) {
            if (QWidget *row = self->m_slotRows->itemAt(int(index))->widget())
                bottom = row->mapTo(content, QPoint(0, row->height())).y() + margin;
        }
        const int height = self->m_scroll->viewport()->height();
        const int value = self->m_scroll->verticalScrollBar()->value();
        // The range doesn't fit into the viewport. After a failure the error line alone matters,
        // so the page goes to its top. After a success the page stays put, which leaves the row
        // the user has just booked where it was.
        if (bottom - top > height) {
            if (!added)
                self->scrollTo(top);
            return;
        }
        // Scrolls no further than needed. In a viewport 600 high at offset 400, a range from 300
        // to 850 moves the page to 300. A range from 500 to 1050 moves it to 450, where its lower
        // end meets the lower edge. A range already in view moves nothing.
        if (top < value)
            self->scrollTo(top);
        else if (bottom > value + height)
            self->scrollTo(bottom - height);
    });
}

void ConversationView::openReview()
{
    const auto &payload = m_controller.composerPayload();
    if (!payload)
        return;
    if (m_review) {
        // The qualified call runs QDialog's own done() and bypasses an override in the review
        // class. It emits finished, so the handler connected for the older review reports that one
        // as closed.
        m_review->QDialog::done(QDialog::Rejected);
        m_review->deleteLater();
    }
    // The review's callbacks go through a guarded pointer. If the controller no longer exists, the
    // check answers false and a late result is dropped.
    QPointer<ConversationController> controller(&m_controller);
    auto *review = new MacMessageReview(
        payload->name, payload->recipients, payload->text,
        [controller] { return controller && controller->reviewIsCurrent(); },
        [controller](const MessageReviewResult &result, const QString &text) {
            if (controller)
                controller->reviewFinished(result, text);
        },
        m_composer, this);
    review->setObjectName(QStringLiteral("review"));
    // A copy, because the payload belongs to the controller and may have changed when the dialog
    // finishes. The handler thus names the review that has ended and not whichever is current.
    const QUuid id = payload->id;
    QObject::connect(review, &QDialog::finished, this, [this, review, id] {
        m_controller.reviewClosed(id);
        review->deleteLater();
    });
    // Kept for two later uses: leave() takes over the words typed in the dialog, and the next
    // openReview() closes it.
    m_review = review;
    review->open();
}

// Asks for confirmation before a time goes into the calendar. The pending slot stays in the
// controller while the question is open; the answer either confirms or cancels it there. Without a
// pending slot, or with a question already open, the request is ignored.
void ConversationView::openBookingDialog()
{
    if (!m_controller.booking())
        return;
    if (m_bookingDialog)
        return;
    auto *dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("booking"));
    dialog->setWindowTitle(QStringLiteral("Has this time been agreed?"));
    // Message boxes on macOS don't show a window title, so the question has to stand in the text
    // as well.
    dialog->setText(QStringLiteral("Has this time been agreed?"));
    dialog->setInformativeText(QStringLiteral("Creates a personal event in your default calendar. It does not send an "
                                              "invitation or mark the conversation resolved."));
    dialog->setWindowModality(Qt::WindowModal);
    QPushButton *yes = dialog->addButton(QStringLiteral("Yes \u2014 add to my calendar"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("confirmBooking"));
    dialog->addButton(QMessageBox::Cancel);
    QObject::connect(dialog, &QDialog::finished, this, [this, dialog, yes] {
        // Just the confirming button counts as a yes. Cancel, Escape or another way of closing the
        // dialog drops the pending booking.
        if (dialog->clickedButton() == yes) {
            // Read before confirmBooking(), which may clear the pending slot; showBookingOutcome()
            // needs it afterwards to find the row.
            const std::optional<TimeSlot> slot = m_controller.booking();
            const bool added = m_controller.confirmBooking();
            if (slot)
                showBookingOutcome(*slot, added);
        } else
            m_controller.cancelBooking();
        // This runs inside the dialog's own signal, so the deletion has to wait until the handler
        // has returned.
        dialog->deleteLater();
    });
    m_bookingDialog = dialog;
    // open() returns at once, and the answer arrives later through finished. Code placed after
    // this call would run before the user has decided.
    dialog->open();
}
