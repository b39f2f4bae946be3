/*
 * Shows the setup as a fixed frame around one exchangeable content area, and forwards input to the
 * flow. Each changed() from the flow leads to render(), which compares a key of the present
 * content with the one last built. A different key clears the area and builds the step's widgets
 * anew; updateState() then refreshes the frame and the controls kept in members. Typing leaves the
 * key alone, so the field being edited survives. Showing the view reloads the profile through the
 * flow's resume().
 */
#include "onboarding_settings/OnboardingView.h"

#include "account/AccountSignInView.h"
#include "core/AppModel.h"
#include "inbox_screens/AccessibleDecoration.h"
#include "inbox_screens/Atmosphere.h"
#include "inbox_screens/BrandWordmark.h"
#include "inbox_screens/FocusOrder.h"
#include "inbox_screens/FreshConnectionStatus.h"
#include "inbox_screens/IconButton.h"
#include "inbox_screens/KeyboardKeys.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/SecondaryButton.h"
#include "inbox_screens/Symbols.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"
#include "onboarding_settings/AttentionPreviewCard.h"
#include "onboarding_settings/OnboardingOptionCard.h"
#include "onboarding_settings/StartingViewChip.h"
#include "sync/PeerSync.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
QFont bodyFont(double size, bool semibold = false)
{
    QFont f = Typography::body(size);
    if (semibold)
        f.setWeight(QFont::DemiBold);
    return f;
}

QString hex(const QColor &color)
{
    // HexRgb drops the alpha channel, so a translucent colour would come out opaque in the style
    // sheet.
    return color.name(QColor::HexRgb);
}

// A text with a symbol before it, as one row.
QWidget *symbolLabel(const QString &symbol, const QString &text, const QFont &textFont, const QColor &color,
                     QWidget *parent, QLabel **textLabel = nullptr)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // pointSizeF() is -1 for a font whose size was set in pixels, and the pixel size is used then.
    const double side = Symbols::boxSize(textFont.pointSizeF() > 0 ? textFont.pointSizeF() : textFont.pixelSize());
    auto *icon = new QLabel(row);
    const double ratio = row->devicePixelRatioF();
    QImage image = Symbols::image(symbol, color, side, Symbols::Weight::Regular, ratio);
    // The ratio turns device pixels into logical ones: an image 40 pixels wide at ratio 2 is laid
    // out 20 wide.
    image.setDevicePixelRatio(ratio);
    icon->setPixmap(QPixmap::fromImage(image));
    icon->setFixedSize(int(side), int(side));
    AccessibleDecoration::hide(icon);
    auto *label = new QLabel(text, row);
    label->setFont(textFont);
    // The text can contain an e-mail address from the profile or account, so it must not be read
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(label, 1);
    // A caller that has to change the text later gets the label itself, as buildIdentity does for
    // the signed-in line.
    if (textLabel)
        *textLabel = label;
    return row;
}

QPushButton *defaultButton(const QString &text, double size, bool semibold, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(bodyFont(size, semibold));
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

void clearLayout(QLayout *layout)
{
    // takeAt() hands the item over, so it is deleted here. Deleting an item does not delete its
    // widget, which needs its own handling.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Possibly the button whose click led here: detach now, delete once it returns.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // A nested layout is its own item, so the recursion must empty it before the delete below
        // destroys it.
        if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}
}

// m_flow is a member and also a child of this widget. Members are destroyed before the QWidget
// base, so the flow has left the child list by the time the base deletes its children.
OnboardingView::OnboardingView(AppModel &model, OnboardingCloud &cloud, Notifications &notifications, QWidget *parent)
    : QWidget(parent), m_model(model), m_flow(model, cloud, notifications, this)
{
    setObjectName(QStringLiteral("onboarding"));
    // Children inherit these colours, which keeps the page light whatever palette the system uses.
    // Labels that need another colour change a copy of their own palette.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Theme::ink());
    palette.setColor(QPalette::Text, Theme::ink());
    palette.setColor(QPalette::ButtonText, Theme::ink());
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Button, Theme::paper());
    palette.setColor(QPalette::Highlight, Theme::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, Theme::muted());
    setPalette(palette);
    setAutoFillBackground(true);
    // The placeholders are, in order, the line, ink, paper, muted and accent colours; %1 serves
    // both the field border and the progress track. A new colour has to be added at the end of the
    // arg() list.
    setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid %1; border-radius: 7px; padding: 6px 9px; color: %2; }"
        "QLineEdit:disabled { background: %3; color: %4; }"
        "QProgressBar { background: %1; border: none; border-radius: 3px; }"
        "QProgressBar::chunk { background: %5; border-radius: 3px; }")
                      .arg(hex(Theme::line()), hex(Theme::ink()), hex(Theme::paper()), hex(Theme::muted()),
                           hex(Theme::accent())));

    // Both children go into cell 0,0 and so overlap. The scroll area is created later and lies on
    // top, which is why it and its page must not paint a background over the atmosphere.
    auto *stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_atmosphere = new Atmosphere(m_flow.atmosphereCount(), this);
    stack->addWidget(m_atmosphere, 0, 0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("onboardingScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll, 0, 0);

    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(page);
    column->setMaximumWidth(columnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column takes nearly all the width, about 500 of 510, until it reaches columnWidth.
    // Beyond that the two equal stretches share the rest and keep it centred.
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(page);
    page->setAutoFillBackground(false);   // setWidget turned it on; the background shows through

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    layout->setSpacing(columnSpacing);

    // Header.
    auto *header = new QHBoxLayout;
    m_previous = new IconButton(QStringLiteral("arrow.left"), QStringLiteral("Previous step"), column);
    m_previous->setObjectName(QStringLiteral("previousButton"));
    connect(m_previous, &QAbstractButton::clicked, this, [this] { m_flow.move(-1); });
    m_progress = new QProgressBar(column);
    m_progress->setObjectName(QStringLiteral("progress"));
    // The value is the step plus one, so the first step already shows a tenth and the last one
    // fills the bar.
    m_progress->setRange(0, OnboardingFlow::stepCount);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_counter = new QLabel(column);
    m_counter->setObjectName(QStringLiteral("counter"));
    m_counter->setFont(bodyFont(12));
    header->addWidget(m_previous);
    header->addWidget(m_progress, 1);
    header->addWidget(m_counter);
    layout->addLayout(header);

    // Brand mark.
    auto *mark = new QLabel(column);
    const double ratio = devicePixelRatioF();
    QImage markImage = BrandWordmark::templateImage(QStringLiteral("BrandMark"), Theme::ink(), QSizeF(48, 48), ratio);
    markImage.setDevicePixelRatio(ratio);
    mark->setPixmap(QPixmap::fromImage(markImage));
    mark->setFixedSize(48, 48);
    AccessibleDecoration::hide(mark);
    layout->addWidget(mark);

    m_title = new QLabel(column);
    m_title->setObjectName(QStringLiteral("title"));
    QFont titleFont = Typography::display(34);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_title);

    // Only this layout is emptied and refilled between steps; the widgets around it live as long
    // as the view.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(columnSpacing);
    layout->addLayout(m_content);

    m_notice = new QLabel(column);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setFont(bodyFont(14));
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    QPalette mutedPalette = m_notice->palette();
    mutedPalette.setColor(QPalette::WindowText, Theme::muted());
    m_notice->setPalette(mutedPalette);
    layout->addWidget(m_notice);

    m_continue = new PrimaryButton(QStringLiteral("Continue"), column);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    connect(m_continue, &QAbstractButton::clicked, this, [this] { m_flow.continueSetup(); });
    layout->addWidget(m_continue, 0, Qt::AlignLeft);

    auto *sample = defaultButton(QStringLiteral("Explore sample inbox"), 14, false, column);
    sample->setObjectName(QStringLiteral("sampleButton"));
    connect(sample, &QAbstractButton::clicked, this, [this] { m_flow.exploreSampleInbox(); });
    layout->addWidget(sample, 0, Qt::AlignLeft);

    m_haptics = new QCheckBox(QStringLiteral("Haptic feedback"), column);
    m_haptics->setObjectName(QStringLiteral("hapticsSwitch"));
    m_haptics->setFont(bodyFont(13));
    // toggled also fires when updateState() sets the box from the profile. The comparison stops
    // that from being sent back to the flow as a new edit.
    connect(m_haptics, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_flow.profile().haptics)
            m_flow.setHaptics(on);
    });
    layout->addWidget(m_haptics, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // Until a factory is set, the place step gets the disabled search. It reads the profile once
    // and has no use for the write callback.
    m_placeSearch = [](QWidget *parent, std::function<OnboardingProfile()> read,
                       std::function<void(const OnboardingProfile &)>) {
        return unconfiguredPlaceSearch(parent, read());
    };

    connect(&m_flow, &OnboardingFlow::changed, this, &OnboardingView::render);
    // m_builtKey is still empty here, so this first call always builds the content.
    render();
}

void OnboardingView::setPlaceSearchFactory(PlaceSearchFactory factory)
{
    // Nothing is rebuilt here: the factory takes effect the next time the place step is built, so
    // it should be set before that step opens.
    m_placeSearch = std::move(factory);
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window
    // returns. Resuming then would replace unsaved typing with the stored profile.
    if (!event->spontaneous())
        m_flow.resume();
}

bool OnboardingView::focusNextPrevChild(bool next)
{
    // The view's own focus order gets the first try, and Qt's default applies only when it does
    // not move the focus.
    if (FocusOrder::stepForFocusChain(this, next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

// The key names the step and the state its builder writes into widgets, as in "3|Evening" or
// "4|cloud". What a builder shows must either be part of the key or be refreshed by updateState(),
// or it goes stale. Text being typed is left out on purpose, since a rebuild at each letter would
// destroy the field and its cursor.
QString OnboardingView::contentKey() const
{
    const OnboardingProfile &profile = m_flow.profile();
    QString key = QString::number(m_flow.step()) + QLatin1Char('|');
    switch (m_flow.step()) {
    case 0:
    case 4:
        // Verified and unverified share one key because both groups are built together and
        // updateState() switches between them.
        key += m_flow.account() == OnboardingFlow::Account::NotConfigured ? QStringLiteral("local") : QStringLiteral("cloud");
        break;
    case 1:
    case 2:
        key += OnboardingProfile::rawValue(profile.focus);
        break;
    case 3:
        key += profile.rhythm;
        break;
    case 5:
        // The manual fields exist only without the place service, so a change in its availability
        // has to rebuild the step.
        key += m_flow.manualEntry() ? QStringLiteral("manual") : QStringLiteral("search");
        break;
    case 8: {
        const auto preview = m_flow.attentionPreview();
        // This step is mostly text computed by the builder, so the key holds the headline, the
        // previewed conversation with its reason, and whether a check-in is offered. A new
        // snapshot that changes none of them leaves the widgets alone.
        key += m_flow.startingHeadline() + QLatin1Char('|') + (preview ? preview->id + m_flow.previewReason(*preview) : QString())
               + QLatin1Char('|') + (m_flow.offersCheckIn() ? QStringLiteral("offer") : QStringLiteral("none"));
        break;
    }
    default:
        break;
    }
    return key;
}

void OnboardingView::render()
{
    const QString key = contentKey();
    if (key != m_builtKey) {
        // The part before the first bar is the step: "1|a" to "1|b" is the same step, "1|a" to
        // "2|a" is not. The empty key of the first build matches no step.
        const bool sameStep = key.section(QLatin1Char('|'), 0, 0) == m_builtKey.section(QLatin1Char('|'), 0, 0);
        // The key is stored before building, so a changed() raised during the build would find it
        // equal and not start a second one.
        m_builtKey = key;
        rebuildContent(sameStep);
    }
    updateState();
}

// Runs after each flow change, with or without a rebuild. The member pointers to step controls are
// null while their step is not shown, so each is tested before use.
void OnboardingView::updateState()
{
    const OnboardingProfile &profile = m_flow.profile();
    m_atmosphere->setOutstandingCount(m_flow.atmosphereCount());
    m_previous->setEnabled(m_flow.previousEnabled());
    m_progress->setValue(m_flow.progressValue());
    m_progress->setAccessibleName(m_flow.progressLabel());
    m_counter->setText(m_flow.counterText());
    m_title->setText(m_flow.title());
    m_notice->setVisible(m_flow.notice().has_value());
    m_notice->setText(m_flow.notice().value_or(QString()));
    m_continue->setEnabled(m_flow.continueEnabled());
    // Setting the box only on a difference avoids a needless toggled signal.
    if (m_haptics->isChecked() != profile.haptics)
        m_haptics->setChecked(profile.haptics);

    // Both groups exist only on the identity step with a configured cloud. The step's text fields
    // are not touched here.
    if (m_verifiedGroup && m_unverifiedGroup) {
        const bool verified = m_flow.account() == OnboardingFlow::Account::Verified;
        m_verifiedGroup->setVisible(verified);
        m_unverifiedGroup->setVisible(!verified);
        if (m_signedInLabel)
            m_signedInLabel->setText(m_flow.signedInLabel());
        if (m_accountSignIn)
            m_accountSignIn->setEnabled(!m_flow.busy());
        if (m_sendCode)
            m_sendCode->setEnabled(m_flow.canSendCode());
        if (m_verify)
            m_verify->setEnabled(m_flow.canVerify());
    }
    if (m_inboxStatus)
        m_inboxStatus->setText(m_flow.inboxStatus());
    // The label stays in the layout while there is no problem and is merely hidden, so an error
    // can appear without a rebuild.
    if (m_inboxProblem) {
        const std::optional<QString> problem = m_flow.inboxProblem();
        m_inboxProblem->setText(problem.value_or(QString()));
        m_inboxProblem->setVisible(problem.has_value());
    }
    // The model may have no sync object, in which case the status keeps the text it was built
    // with.
    if (m_syncStatus && m_model.sync())
        m_syncStatus->setStatus(m_model.sync()->status());
    if (m_checkIn)
        m_checkIn->setEnabled(!m_flow.busy());
}

// Appends a wrapping label to the current step and returns it, so a caller can name it, recolour
// it or keep it for updateState().
QLabel *OnboardingView::addText(const QString &text, double size, bool muted, bool semibold)
{
    auto *label = new QLabel(text);
    label->setFont(bodyFont(size, semibold));
    label->setWordWrap(true);
    // Some of these texts come from the model, such as the inbox error, and must show literally
    // even if they contain markup characters.
    label->setTextFormat(Qt::PlainText);
    if (muted) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Theme::muted());
        label->setPalette(palette);
    }
    m_content->addWidget(label);
    return label;
}

QWidget *OnboardingView::labeledField(const QString &caption, const QString &text, QAbstractButton *submit,
                                      std::function<void(const QString &)> edited, QLineEdit **field)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *label = new QLabel(caption, box);
    label->setFont(bodyFont(13, true));
    auto *edit = new QLineEdit(text, box);
    // The caption serves as object name, placeholder and accessible name. rebuildContent() finds
    // the control to refocus by the accessible name, so captions within one step should differ.
    edit->setObjectName(caption);
    edit->setPlaceholderText(caption);
    edit->setFont(bodyFont(15));
    edit->setAccessibleName(caption);
    // textEdited fires for the user's typing but not for setText(), so text set by code is not
    // written back to the profile.
    connect(edit, &QLineEdit::textEdited, this, [edited](const QString &value) { edited(value); });
    if (submit)
        KeyboardKeys::submits(edit, submit);
    layout->addWidget(label);
    layout->addWidget(edit);
    if (field)
        *field = edit;
    return box;
}

void OnboardingView::openSignIn()
{
    // Without a hook the sign-in buttons do nothing.
    if (!m_signIn)
        return;
    // The sheet may answer after this view is gone, so the callback checks the flow first. The
    // sheet is given the profile as it stands, including unsaved edits.
    QPointer<OnboardingFlow> flow(&m_flow);
    m_signIn(this, m_flow.profile(), [flow](const OnboardingProfile &profile) {
        if (flow)
            flow->applySignedInProfile(profile);
    });
}

// The returned hook keeps a reference to the cloud, which therefore has to outlive the hook and
// the sheets it opens.
OnboardingView::SignInHook OnboardingView::accountSignIn(ProfileCloud &cloud)
{
    return [&cloud](QWidget *over, const OnboardingProfile &local,
                    std::function<void(const OnboardingProfile &)> onSignedIn) {
        auto *signIn = new AccountSignInView(std::move(onSignedIn), cloud, over->window());
        signIn->logic().setLocalProfile(local);
        // open() returns at once and nobody here keeps the pointer, so the sheet deletes itself
        // when closed. It blocks only the window it belongs to.
        signIn->setAttribute(Qt::WA_DeleteOnClose);
        signIn->setWindowModality(Qt::WindowModal);
        signIn->open();
    };
}

// The step's own widget holding `w`, if any.
QWidget *OnboardingView::contentHolding(const QWidget *w) const
{
    // A null widget skips the loop and gives null. Items that are not widgets are passed over.
    for (int i = 0; w && i < m_content->count(); ++i)
        if (QWidget *part = m_content->itemAt(i)->widget(); part && (part == w || part->isAncestorOf(w)))
            return part;
    return nullptr;
}

void OnboardingView::rebuildContent(bool sameStep)
{
    // A choice rebuilds its own step: the keyboard stays on the control it chose with.
    QString focusedName;
    // The name has to be read before the content is cleared, since the focused control goes with
    // it. On a change of step, or with the focus in the frame, it stays empty and the focus is not
    // moved.
    if (QWidget *focused = QApplication::focusWidget(); sameStep && contentHolding(focused))
        focusedName = focused->accessibleName();
    clearLayout(m_content);
    // The old widgets are deleted only later, so these pointers would still lead to detached
    // controls. Clearing them all makes updateState() touch only what the new step creates.
    m_verifiedGroup = nullptr;
    m_unverifiedGroup = nullptr;
    m_signedInLabel = nullptr;
    m_sendCode = nullptr;
    m_verify = nullptr;
    m_accountSignIn = nullptr;
    m_inboxStatus = nullptr;
    m_inboxProblem = nullptr;
    m_checkIn = nullptr;
    m_syncStatus = nullptr;
    // The last step has no content of its own; its title and the Continue button are enough.
    switch (m_flow.step()) {
    case 0: buildWelcome(); break;
    case 1: buildFocus(); break;
    case 2: buildStartingView(); break;
    case 3: buildRhythm(); break;
    case 4: buildIdentity(); break;
    case 5: buildPlace(); break;
    case 6: buildConnect(); break;
    case 7: buildFamiliar(); break;
    case 8: buildStartingPoint(); break;
    default: break;
    }
    if (focusedName.isEmpty())
        return;
    // The first control with the same name that accepts tab focus gets the keyboard. After
    // choosing "Evening", the old card is gone and the new "Evening" card takes over.
    for (int i = 0; i < m_content->count(); ++i) {
        QWidget *part = m_content->itemAt(i)->widget();
        if (!part)
            continue;
        QList<QWidget *> candidates = part->findChildren<QWidget *>();
        // A choice card is itself an entry of the content layout and would not appear among its
        // own children, so it is added to the list.
        candidates.prepend(part);
        for (QWidget *control : std::as_const(candidates))
            if (control->accessibleName() == focusedName && (control->focusPolicy() & Qt::TabFocus)) {
                control->setFocus(Qt::OtherFocusReason);
                return;
            }
    }
}

void OnboardingView::buildWelcome()
{
    addText(QStringLiteral("Find conversations that need you. Make plans. Leave a little less unsaid."), 18);
    // The row needs no parent here, because adding it to the layout gives it one.
    m_content->addWidget(symbolLabel(QStringLiteral("laptopcomputer.and.iphone"),
                                     QStringLiteral("Requires an iPhone and a computer"), bodyFont(15, true),
                                     Theme::ink(), nullptr));
    addText(QStringLiteral("A few personal choices, then we’ll connect your devices. Your computer must be awake and "
                           "running Tavrune for fresh messages."),
            15);
    // Uses the same test as contentKey(), so the button appears or goes when the cloud's
    // configuration changes.
    if (m_flow.account() != OnboardingFlow::Account::NotConfigured) {
        auto *signIn = defaultButton(QStringLiteral("Sign in with email and password"), 15, true, nullptr);
        signIn->setObjectName(QStringLiteral("welcomeSignIn"));
        connect(signIn, &QAbstractButton::clicked, this, &OnboardingView::openSignIn);
        m_content->addWidget(signIn, 0, Qt::AlignLeft);
    }
}

void OnboardingView::buildFocus()
{
    addText(QStringLiteral("Choose your biggest pain. You can change this later."), 15);
    for (const auto focus : OnboardingProfile::allFocuses()) {
        auto *card = new OnboardingOptionCard(OnboardingProfile::title(focus), m_flow.profile().focus == focus);
        // Choosing another focus changes the key, so this card is replaced while its own clicked
        // signal is still running. That is why clearLayout() only schedules the deletion.
        connect(card, &QAbstractButton::clicked, this, [this, focus] { m_flow.chooseFocus(focus); });
        m_content->addWidget(card);
    }
}

void OnboardingView::buildStartingView()
{
    addText(OnboardingFlow::focusMessage(m_flow.profile().focus), 15);
    auto *row = new QWidget;
    // The row carries the chosen view in words, so the choice does not depend on how the chips
    // look.
    row->setAccessibleName(QStringLiteral("Your starting view: ") + OnboardingProfile::defaultTab(m_flow.profile().focus));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(-StartingViewChip::glow / 2, 0, 0, 0);
    layout->setSpacing(0);
    for (const QString &label : OnboardingFlow::startingViewLabels())
        layout->addWidget(new StartingViewChip(label, m_flow.isStartingView(label), row));
    layout->addStretch(1);
    m_content->addWidget(row);
    addText(QStringLiteral("Waiting means you’ve replied and are waiting to hear back."), 13, true);
}

void OnboardingView::buildRhythm()
{
    for (const QString &rhythm : OnboardingFlow::rhythmOptions()) {
        auto *card = new OnboardingOptionCard(rhythm, m_flow.profile().rhythm == rhythm);
        connect(card, &QAbstractButton::clicked, this, [this, rhythm] { m_flow.chooseRhythm(rhythm); });
        m_content->addWidget(card);
    }
    // The picker is left out for "Throughout the day", which has no fixed time.
    if (m_flow.showsTimePicker()) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(QStringLiteral("Check-in time"), row);
        label->setFont(bodyFont(15));
        // The time is passed at construction, before the connection below, so building the step
        // does not write it back to the flow. Later changes are not part of the key, so the picker
        // stays in place while it is being edited.
        auto *picker = new QTimeEdit(m_flow.reminderTime(), row);
        picker->setObjectName(QStringLiteral("checkInTime"));
        picker->setDisplayFormat(QStringLiteral("h:mm AP"));
        picker->setFont(bodyFont(15));
        picker->setAccessibleName(QStringLiteral("Check-in time"));
        connect(picker, &QTimeEdit::timeChanged, this, [this](const QTime &time) { m_flow.setReminderTime(time); });
        layout->addWidget(label);
        layout->addWidget(picker);
        layout->addStretch(1);
        m_content->addWidget(row);
    }
    addText(QStringLiteral("We’ll offer a daily check-in after setup. Live incoming-message alerts aren’t available yet."),
            13, true);
}

// The name and address fields come first in both configurations, and Return in them works through
// the Continue button. The account controls follow only with a configured cloud.
void OnboardingView::buildIdentity()
{
    const OnboardingProfile &profile = m_flow.profile();
    m_content->addWidget(
        labeledField(QStringLiteral("First name"), profile.firstName, m_continue, [this](const QString &value) {
            m_flow.edit([&](OnboardingProfile &p) { p.firstName = value; });
        }));
    m_content->addWidget(
        labeledField(QStringLiteral("Last name"), profile.lastName, m_continue,
                     [this](const QString &value) { m_flow.edit([&](OnboardingProfile &p) { p.lastName = value; }); }));
    m_content->addWidget(
        labeledField(QStringLiteral("Email address"), profile.email, m_continue,
                     [this](const QString &value) { m_flow.edit([&](OnboardingProfile &p) { p.email = value; }); }));
    if (m_flow.account() == OnboardingFlow::Account::NotConfigured) {
        addText(QStringLiteral("Your profile is encrypted on this device. Cloud accounts are awaiting Supabase "
                               "configuration."),
                13, true);
        // Returning here leaves both group pointers null, and updateState() then skips the account
        // controls altogether.
        return;
    }
    QLabel *signedIn = nullptr;
    // Both groups are always created at this point, and the updateState() that follows shows one
    // of them. Changing the address by a letter can then switch between them without rebuilding
    // the fields.
    m_verifiedGroup = symbolLabel(QStringLiteral("checkmark.circle.fill"), m_flow.signedInLabel(), bodyFont(14),
                                  Theme::accent(), nullptr, &signedIn);
    m_signedInLabel = signedIn;
    m_content->addWidget(m_verifiedGroup);

    auto *group = new QWidget;
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);
    auto *signIn = new SecondaryButton(QStringLiteral("Sign in with email and password"), group);
    signIn->setObjectName(QStringLiteral("accountSignIn"));
    connect(signIn, &QAbstractButton::clicked, this, &OnboardingView::openSignIn);
    m_accountSignIn = signIn;
    layout->addWidget(signIn, 0, Qt::AlignLeft);
    auto *explain = new QLabel(QStringLiteral("Verify your email to save your name, selected place, and preferences to "
                                              "Tavrune’s Supabase account service. Message content stays on your devices."),
                               group);
    explain->setFont(bodyFont(13));
    explain->setWordWrap(true);
    layout->addWidget(explain);
    m_sendCode = defaultButton(QStringLiteral("Email me a code"), 15, false, group);
    m_sendCode->setObjectName(QStringLiteral("sendCode"));
    connect(m_sendCode, &QAbstractButton::clicked, this, [this] { m_flow.sendEmailCode(); });
    layout->addWidget(m_sendCode, 0, Qt::AlignLeft);
    // The field is created before its button to keep the visual order, so it starts without a
    // submit button and is tied to "Verify email" once that exists.
    QLineEdit *code = nullptr;
    layout->addWidget(labeledField(
        QStringLiteral("Verification code"), m_flow.emailCode(), nullptr,
        [this](const QString &value) { m_flow.setEmailCode(value); }, &code));
    m_verify = defaultButton(QStringLiteral("Verify email"), 15, false, group);
    KeyboardKeys::submits(code, m_verify);
    m_verify->setObjectName(QStringLiteral("verifyEmail"));
    connect(m_verify, &QAbstractButton::clicked, this, [this] { m_flow.verifyEmail(); });
    layout->addWidget(m_verify, 0, Qt::AlignLeft);
    m_unverifiedGroup = group;
    m_content->addWidget(group);
}

// Stands in for the city search while none is available: the field is disabled and cannot change
// the profile. A place chosen earlier is still confirmed with a line of its own.
QWidget *OnboardingView::unconfiguredPlaceSearch(QWidget *parent, const OnboardingProfile &profile)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("citySearch"));
    field->setPlaceholderText(QStringLiteral("Search your city"));
    field->setFont(bodyFont(15));
    field->setEnabled(false);
    layout->addWidget(field);
    auto *notice = new QLabel(
        QStringLiteral("Google Places is awaiting backend configuration. Your existing location is preserved."), box);
    notice->setFont(bodyFont(13));
    notice->setWordWrap(true);
    layout->addWidget(notice);
    if (profile.googlePlaceID)
        layout->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("City selected"),
                                      bodyFont(14), Theme::accent(), box));
    return box;
}

void OnboardingView::buildPlace()
{
    addText(QStringLiteral("Choose your actual home city from the search results, then confirm its time zone."), 15);
    // A search may answer after the view is gone. Reading then gives an empty profile, and writing
    // does nothing.
    QPointer<OnboardingFlow> flow(&m_flow);
    QWidget *search = m_placeSearch(
        nullptr, [flow] { return flow ? flow->profile() : OnboardingProfile(); },
        [flow](const OnboardingProfile &written) {
            // The written profile replaces the whole edited one, so the search has to start from a
            // recent read() or it would undo other edits.
            if (flow)
                flow->edit([&](OnboardingProfile &p) { p = written; });
        });
    // A factory may return null, and the step then goes without a search.
    if (search)
        m_content->addWidget(search);

    if (m_flow.manualEntry()) {
        addText(QStringLiteral("Manual entry is available while cloud setup is pending."), 13);
        const OnboardingProfile &profile = m_flow.profile();
        m_content->addWidget(
            labeledField(QStringLiteral("City"), profile.city, m_continue,
                         [this](const QString &value) { m_flow.edit([&](OnboardingProfile &p) { p.city = value; }); }));
        m_content->addWidget(
            labeledField(QStringLiteral("State / region"), profile.region, m_continue, [this](const QString &value) {
                m_flow.edit([&](OnboardingProfile &p) { p.region = value; });
            }));
        m_content->addWidget(
            labeledField(QStringLiteral("Country"), profile.country, m_continue, [this](const QString &value) {
                m_flow.edit([&](OnboardingProfile &p) { p.country = value; });
            }));
    }

    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("Time zone"), row);
    label->setFont(bodyFont(15));
    auto *picker = new QComboBox(row);
    picker->setObjectName(QStringLiteral("timeZonePicker"));
    picker->setAccessibleName(QStringLiteral("Time zone"));
    picker->setFont(bodyFont(15));
    const QStringList zones = OnboardingFlow::timeZoneIdentifiers();
    for (const QString &zone : zones)
        picker->addItem(OnboardingFlow::timeZoneLabel(zone), zone);
    // An identifier that is not in the list gives index -1, which shows no selection and leaves
    // the profile's zone as it is. Selecting before the connection below keeps this from counting
    // as an edit.
    picker->setCurrentIndex(int(zones.indexOf(m_flow.profile().timeZone)));
    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker](int index) {
        if (index < 0)
            return;
        // The profile gets the identifier stored with the item, not the label with its spaces.
        const QString zone = picker->itemData(index).toString();
        m_flow.edit([&](OnboardingProfile &p) { p.timeZone = zone; });
    });
    layout->addWidget(label);
    layout->addWidget(picker, 1);
    m_content->addWidget(row);
    addText(QStringLiteral("Search is powered by Google Places when configured; no GPS tracking. Scheduling uses your "
                           "device’s calendar time zone."),
            13, true);
}

void OnboardingView::buildConnect()
{
    addText(QStringLiteral("Open Tavrune on your computer. Let your account read the Messages database, then pair your "
                           "iPhone from Messages & devices."),
            15);
    auto *setup = new SecondaryButton(QStringLiteral("Open connection setup"));
    setup->setObjectName(QStringLiteral("connectionSetup"));
    // The view does not open the settings itself; it emits a request naming the section, and its
    // owner acts on it.
    connect(setup, &QAbstractButton::clicked, this, [this] { emit settingsRequested(devicesSection); });
    m_content->addWidget(setup, 0, Qt::AlignLeft);
    PeerSync *sync = m_model.sync();
    m_syncStatus = new FreshConnectionStatus(sync ? sync->status() : QString());
    // The status widget is the context, so the connection ends when the widget is deleted with its
    // step. The text follows the sync directly, without waiting for the flow to change.
    if (sync)
        connect(sync, &PeerSync::statusChanged, m_syncStatus.data(),
                [status = m_syncStatus.data(), sync] { status->setStatus(sync->status()); });
    m_content->addWidget(m_syncStatus);
    auto *check = new SecondaryButton(QStringLiteral("Check for fresh messages"));
    check->setObjectName(QStringLiteral("checkFresh"));
    connect(check, &QAbstractButton::clicked, this, [this] { m_flow.checkForFreshMessages(); });
    m_content->addWidget(check, 0, Qt::AlignLeft);
    // Kept in a member because the key of this step never changes while it is open; updateState()
    // supplies the new text.
    m_inboxStatus = addText(m_flow.inboxStatus(), 14);
    // Why no inbox has come yet, in the reader's words: where the database is expected and
    // what it needs. The sample inbox stays the way on meanwhile.
    m_inboxProblem = addText(m_flow.inboxProblem().value_or(QString()), 14);
    m_inboxProblem->setObjectName(QStringLiteral("inboxProblem"));
    QPalette problemPalette = m_inboxProblem->palette();
    problemPalette.setColor(QPalette::WindowText, Theme::clay());
    m_inboxProblem->setPalette(problemPalette);
    // addText() has already placed the label on the page, so showing it here cannot open it as a
    // window of its own.
    m_inboxProblem->setVisible(m_flow.inboxProblem().has_value());
}

// Neither button needs a member: the outcome arrives as the flow's notice, shown below the
// content, and the step is not rebuilt while it is open.
void OnboardingView::buildFamiliar()
{
    addText(QStringLiteral("Contacts add familiar names and photos. Calendar access lets you find open times. Both "
                           "are optional."),
            15);
    auto *contacts = new SecondaryButton(QStringLiteral("Connect Contacts"));
    contacts->setObjectName(QStringLiteral("connectContacts"));
    connect(contacts, &QAbstractButton::clicked, this, [this] { m_flow.connectContacts(); });
    m_content->addWidget(contacts, 0, Qt::AlignLeft);
    auto *calendar = new SecondaryButton(QStringLiteral("Connect Calendar"));
    calendar->setObjectName(QStringLiteral("connectCalendar"));
    connect(calendar, &QAbstractButton::clicked, this, [this] { m_flow.connectCalendar(); });
    m_content->addWidget(calendar, 0, Qt::AlignLeft);
}

// The texts are written once, since a change in the headline, the preview or the offer changes the
// key and builds the step again.
void OnboardingView::buildStartingPoint()
{
    addText(m_flow.startingHeadline(), 20, false, true)->setObjectName(QStringLiteral("startingHeadline"));
    // When no conversation needs attention, the headline stands without a card.
    if (const auto preview = m_flow.attentionPreview()) {
        auto *card = new AttentionPreviewCard(preview->name, m_flow.previewReason(*preview));
        card->setObjectName(QStringLiteral("attentionPreview"));
        m_content->addWidget(card);
    }
    // The offer follows the same rule as the time picker on the rhythm step, so a reminder is
    // offered only where a time could be chosen. The button is kept so that it can be disabled
    // while the flow is busy.
    if (m_flow.offersCheckIn()) {
        auto *checkIn = new SecondaryButton(QStringLiteral("Enable my daily check-in"));
        checkIn->setObjectName(QStringLiteral("enableCheckIn"));
        connect(checkIn, &QAbstractButton::clicked, this, [this] { m_flow.scheduleDailyCheckIn(); });
        m_checkIn = checkIn;
        m_content->addWidget(checkIn, 0, Qt::AlignLeft);
        addText(QStringLiteral("A gentle reminder to open Tavrune, not a claim that new messages have arrived."), 13,
                true);
    }
}
