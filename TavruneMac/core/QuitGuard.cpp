#include "core/QuitGuard.h"

#include "core/AppModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

// What the user would lose with each file.
QString lostWith(const QString &file)
{
    if (file == QLatin1String("drafts.enc"))
        return QStringLiteral("your reply drafts");
    if (file == QLatin1String("inbox.enc"))
        return QStringLiteral("the statuses you set on conversations");
    return file;
}

}   // namespace

QuitGuard::QuitGuard(AppModel &model, QWidget *window, std::function<void()> showWindow, std::function<void()> quit,
                     QObject *parent)
    : QObject(parent),
      m_model(model),
      m_window(window),
      m_showWindow(std::move(showWindow)),
      m_quit(quit ? std::move(quit) : [] { QCoreApplication::quit(); })
{
    if (m_window)
        m_window->installEventFilter(this);
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { sessionEnding(); });
    // Every way out, a logout's included, tries once more.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_model.saveUnsaved())
            logUnsaved("at quit");
    });
}

void QuitGuard::requestQuit()
{
    if (m_question) {
        m_question->raise();
        m_question->activateWindow();
        return;
    }
    if (!finalTry()) {
        if (m_showWindow)
            m_showWindow();
        ask();
        return;
    }
    m_approved = true;
    m_quit();
}

void QuitGuard::sessionEnding()
{
    if (!m_model.saveUnsaved())
        logUnsaved("as the session ends");
}

bool QuitGuard::finalTry()
{
    // A cache the next start reads again from Messages is no reason to ask.
    m_model.saveUnsaved();
    return m_model.unsavedWork().isEmpty();
}

QString QuitGuard::questionText(const QStringList &files)
{
    QStringList lost;
    for (const QString &file : files)
        lost << lostWith(file);
    QString text = lost.join(QStringLiteral(" and ")) + QStringLiteral(" are not saved yet.");
    text[0] = text[0].toUpper();
    return text;
}

QString QuitGuard::detailText(const QStringList &reasons)
{
    return QStringLiteral("If you quit now, they are lost. While Tavrune keeps running, it saves them as soon as it "
                          "can.\n\n")
        + reasons.join(QLatin1Char('\n'));
}

void QuitGuard::ask()
{
    const QStringList files = m_model.unsavedWork();
    QStringList reasons;
    for (const QString &file : files) {
        const QString reason = m_model.unsavedReason(file);
        if (!reasons.contains(reason))
            reasons << reason;
    }
    auto *box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Quit Tavrune?"));
    box->setText(questionText(files));
    box->setInformativeText(detailText(reasons));
    // The paths can be long; they stay selectable for copying.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton *quit = box->addButton(quitAnyway, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Enter and Escape both keep Tavrune running; quitting takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, quit] {
        if (box->clickedButton() != quit)
            return;
        m_approved = true;
        m_quit();
    });
    m_question = box;
    box->open();
}

void QuitGuard::logUnsaved(const char *when) const
{
    for (const QString &file : m_model.unsavedFiles())
        std::fprintf(stderr, "Tavrune: %s not saved %s: %s\n", qPrintable(file), when,
                     qPrintable(m_model.unsavedReason(file)));
}

bool QuitGuard::eventFilter(QObject *watched, QEvent *event)
{
    // A quit that did not come through requestQuit (the session manager's, the platform's)
    // closes the windows on its way: none of those closes asks. Should the quit be called
    // off, closing the window is the user's again.
    if (watched == qApp && event->type() == QEvent::Quit && !m_approved) {
        m_appQuitting = true;
        QTimer::singleShot(0, this, [this] { m_appQuitting = false; });
    }
    if (watched == m_window && event->type() == QEvent::Close) {
        // Only a close that ends the application is a quit; with a tray item it is not.
        const bool endsApplication = QApplication::quitOnLastWindowClosed();
        if (m_approved || m_appQuitting || !endsApplication || qApp->isSavingSession())
            return false;
        if (m_question) {
            event->ignore();
            m_question->raise();
            return true;
        }
        if (finalTry())
            return false;
        event->ignore();
        ask();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
