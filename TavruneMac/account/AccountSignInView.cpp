/*
 * Builds the sign-in dialog and keeps its widgets in step with the logic object it owns. User
 * edits and clicks go to the logic's setters and actions; the logic answers with changed, and sync
 * then rewrites the widgets from its getters. No widget state is decided elsewhere after
 * construction, so a new control needs a line in sync as well as a connection. Closing also goes
 * through the logic: its dismissRequested signal ends the dialog, with a result that depends on
 * whether a profile was handed over.
 */
#include "account/AccountSignInView.h"

#include "account/CloudFormStyle.h"
#include "inbox_screens/KeyboardKeys.h"
#include "inbox_screens/PrimaryButton.h"
#include "inbox_screens/Theme.h"
#include "inbox_screens/Typography.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *mutedText(const QString &text, double size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Typography::body(size));
    label->setWordWrap(true);
    // Plain text keeps a label from reading markup in its content, which matters for the notice,
    // since that can carry a failure description produced elsewhere.
    label->setTextFormat(Qt::PlainText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Theme::muted());
    label->setPalette(pal);
    return label;
}

// Keeps a field's text in step with the logic without moving the cursor needlessly.
void showText(QLineEdit *field, const QString &text)
{
    // QLineEdit::setText moves the cursor to the end and drops the selection and undo history, so
    // an unconditional call would disturb someone typing in the middle of a word.
    if (field->text() != text)
        field->setText(text);
}

} // namespace

AccountSignInView::AccountSignInView(AccountSignInLogic::SignedIn onSignedIn, ProfileCloud &cloud, QWidget *parent)
    : QDialog(parent), m_logic(
                           [this, onSignedIn = std::move(onSignedIn)](const OnboardingProfile &profile) {
                               // Set before the caller's callback and before the logic asks to
                               // close, so the dismissRequested handler already sees it and
                               // reports Accepted.
                               m_signedIn = true;
                               if (onSignedIn)
                                   onSignedIn(profile);
                           },
                           cloud)
{
    setWindowTitle(tr("Sign in"));
    setMinimumSize(320, 450);
    CloudFormStyle::lightBackground(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Toolbar: "Cancel" in the cancellation place, the title in the middle.
    auto *toolbar = new QWidget(this);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 10, 12, 10);
    m_cancel = new QPushButton(tr("Cancel"), toolbar);
    m_cancel->setFont(Typography::body(13));
    auto *title = new QLabel(tr("Sign in"), toolbar);
    QFont titleFont = Typography::body(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_cancel);
    bar->addWidget(title, 1);
    // An empty space as wide as the Cancel button balances it on the right, so the title is
    // centred in the whole bar and not just in the space left over.
    bar->addSpacing(m_cancel->sizeHint().width());
    outer->addWidget(toolbar);
    auto *rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::line().name()));
    outer->addWidget(rule);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);

    // Created without a parent because QScrollArea::setWidget takes ownership of it below.
    auto *page = new QWidget;
    CloudFormStyle::lightBackground(page);
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(page);
    column->setMaximumWidth(520);
    // The column takes the width up to its maximum; the two stretches centre it beyond.
    pageLayout->addStretch(1);
    // With factors 1, 1000 and 1, a page 1002 pixels wide would offer the column 1000; it stops at
    // 520, and the other 482 are split into 241 on each side.
    pageLayout->addWidget(column, 1000);
    pageLayout->addStretch(1);
    scroll->setWidget(page);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);

    auto *welcome = new QLabel(tr("Welcome back."), column);
    QFont display = Typography::display(32);
    display.setWeight(QFont::DemiBold);
    welcome->setFont(display);
    layout->addWidget(welcome);

    m_email = new QLineEdit(column);
    m_email->setPlaceholderText(tr("Email address"));
    m_email->setAccessibleName(tr("Email address"));
    CloudFormStyle::textField(m_email);
    // Adds to the hints textField has just set; assigning without the old value would turn
    // predictive text and automatic capitals back on.
    m_email->setInputMethodHints(m_email->inputMethodHints() | Qt::ImhEmailCharactersOnly);
    layout->addWidget(m_email);

    auto *picker = new QWidget(column);
    picker->setAccessibleName(tr("Sign-in method"));
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_passwordWay = new QPushButton(tr("Password"), picker);
    m_codeWay = new QPushButton(tr("Email code"), picker);
    CloudFormStyle::segment(m_passwordWay, true);
    CloudFormStyle::segment(m_codeWay, false);
    // The exclusive group keeps one segment checked at a time and unchecks the other on a click.
    // It belongs to the picker and is freed with it.
    auto *ways = new QButtonGroup(picker);
    ways->setExclusive(true);
    ways->addButton(m_passwordWay);
    ways->addButton(m_codeWay);
    pickerLayout->addWidget(m_passwordWay, 1);
    pickerLayout->addWidget(m_codeWay, 1);
    layout->addWidget(picker);

    // Everything for the password way sits in one container, so sync can show or hide it with a
    // single call. The code way below has the same arrangement.
    m_passwordGroup = new QWidget(column);
    auto *passwordLayout = new QVBoxLayout(m_passwordGroup);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(18);
    m_password = new QLineEdit(m_passwordGroup);
    m_password->setPlaceholderText(tr("Password"));
    m_password->setAccessibleName(tr("Password"));
    CloudFormStyle::textField(m_password);
    m_password->setEchoMode(QLineEdit::Password);
    // Echo mode only hides the characters on screen; these hints also ask an input method not to
    // store or reveal what is typed.
    m_password->setInputMethodHints(m_password->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhHiddenText);
    passwordLayout->addWidget(m_password);
    passwordLayout->addWidget(mutedText(tr("Use your account email and password."), 14, m_passwordGroup));
    m_signIn = new PrimaryButton(tr("Sign in"), m_passwordGroup);
    passwordLayout->addWidget(m_signIn, 0, Qt::AlignLeft);
    layout->addWidget(m_passwordGroup);

    m_codeGroup = new QWidget(column);
    auto *codeLayout = new QVBoxLayout(m_codeGroup);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(18);
    m_sendCode = new QPushButton(tr("Email me a code"), m_codeGroup);
    m_sendCode->setFont(Typography::body(13));
    codeLayout->addWidget(m_sendCode, 0, Qt::AlignLeft);
    m_code = new QLineEdit(m_codeGroup);
    m_code->setPlaceholderText(tr("Verification code"));
    m_code->setAccessibleName(tr("Verification code"));
    CloudFormStyle::textField(m_code);
    codeLayout->addWidget(m_code);
    m_verify = new PrimaryButton(tr("Verify and continue"), m_codeGroup);
    codeLayout->addWidget(m_verify, 0, Qt::AlignLeft);
    layout->addWidget(m_codeGroup);

    m_progress = new QProgressBar(column);
    // An equal minimum and maximum of 0 makes QProgressBar show a moving busy indicator, as the
    // requests report no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    QPalette progressPalette = m_progress->palette();
    progressPalette.setColor(QPalette::Highlight, Theme::accent());
    progressPalette.setColor(QPalette::Base, Theme::mist());
    m_progress->setPalette(progressPalette);
    layout->addWidget(m_progress);

    // Starts empty and is filled by sync with either a failure or the confirmation that a code was
    // sent.
    m_notice = mutedText(QString(), 14, column);
    layout->addWidget(m_notice);

    layout->addWidget(mutedText(tr("Your account profile syncs separately from your messages. This computer still "
                                   "needs to be paired with your iPhone."),
                                13, column));
    layout->addStretch(1);

    // Return in a field signs in the way that is shown, once its button can be pressed.
    KeyboardKeys::submits(m_email, m_signIn);
    // The e-mail field is tied to both buttons. Switching ways empties the password and the code,
    // so the button of the hidden way stays disabled and Return reaches just the visible one.
    KeyboardKeys::submits(m_email, m_verify);
    KeyboardKeys::submits(m_password, m_signIn);
    KeyboardKeys::submits(m_code, m_verify);

    connect(m_cancel, &QPushButton::clicked, this, &AccountSignInView::reject);
    // textEdited fires for user edits but not for setText, so the texts sync writes back don't
    // return to the logic as new input.
    connect(m_email, &QLineEdit::textEdited, &m_logic, &AccountSignInLogic::setEmail);
    connect(m_password, &QLineEdit::textEdited, &m_logic, &AccountSignInLogic::setPassword);
    connect(m_code, &QLineEdit::textEdited, &m_logic, &AccountSignInLogic::setCode);
    // Clicking the segment already in use changes nothing, because setUsePassword returns early
    // when the value is the same.
    connect(m_passwordWay, &QAbstractButton::clicked, this, [this] { m_logic.setUsePassword(true); });
    connect(m_codeWay, &QAbstractButton::clicked, this, [this] { m_logic.setUsePassword(false); });
    connect(m_signIn, &QAbstractButton::clicked, &m_logic, &AccountSignInLogic::signInWithPassword);
    connect(m_sendCode, &QPushButton::clicked, &m_logic, &AccountSignInLogic::sendCode);
    connect(m_verify, &QAbstractButton::clicked, &m_logic, &AccountSignInLogic::verifyCode);
    connect(&m_logic, &AccountSignInLogic::changed, this, &AccountSignInView::sync);
    // Calls QDialog::done directly, since reject is overridden here to go back to the logic: done
    // closes the dialog, while reject only asks. After a sign-in the logic is still busy at this
    // point, so a route through cancel would be refused.
    connect(&m_logic, &AccountSignInLogic::dismissRequested, this,
            [this] { QDialog::done(m_signedIn ? QDialog::Accepted : QDialog::Rejected); });
    // Nothing has emitted changed yet, so this first call hides the code group, the progress bar
    // and the empty notice and disables the buttons whose fields are empty.
    sync();
}

// Rewrites all the changing widgets from the logic each time, whichever field changed. It can run
// repeatedly without side effects, as it calls no setter of the logic.
void AccountSignInView::sync()
{
    showText(m_email, m_logic.email());
    // Matters after a switch of ways or a finished sign-in, when the logic has emptied the
    // password and the field must follow.
    showText(m_password, m_logic.password());
    showText(m_code, m_logic.code());
    // Sets both segments from the one flag, so the picker can't disagree with the group shown
    // below it.
    m_passwordWay->setChecked(m_logic.usePassword());
    m_codeWay->setChecked(!m_logic.usePassword());
    m_passwordWay->setEnabled(m_logic.canSwitchWay());
    m_codeWay->setEnabled(m_logic.canSwitchWay());
    m_passwordGroup->setVisible(m_logic.usePassword());
    m_codeGroup->setVisible(!m_logic.usePassword());
    m_signIn->setEnabled(m_logic.canSignIn());
    m_sendCode->setEnabled(m_logic.canSendCode());
    m_verify->setEnabled(m_logic.canVerify());
    m_cancel->setEnabled(m_logic.canCancel());
    m_progress->setVisible(m_logic.busy());
    m_notice->setText(m_logic.notice());
    // Hiding the empty label also removes its layout spacing, so no gap is left above the text
    // that follows.
    m_notice->setVisible(!m_logic.notice().isEmpty());
}

void AccountSignInView::reject()
{
    // Escape and "Cancel" alike: not while an action runs.
    m_logic.cancel();
}
