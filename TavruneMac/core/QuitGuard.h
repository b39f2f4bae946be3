#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class AppModel;
class QWidget;

// Quitting while the model still owes writes to its sealed files. Every quit tries them
// once more. When they still fail, hold what the user did, and the user asked to quit
// ("Quit Tavrune", or closing the window when that ends the application), a window-modal
// question names what would be lost; the end of the session and any other quit never
// wait for an answer: what is not saved is written to stderr.
class QuitGuard final : public QObject {
    Q_OBJECT

public:
    static inline const QString quitAnyway = QStringLiteral("Quit anyway");

    // showWindow brings the window forward for the question; quit ends the application
    // (QCoreApplication::quit when empty).
    QuitGuard(AppModel &model, QWidget *window, std::function<void()> showWindow, std::function<void()> quit = {},
              QObject *parent = nullptr);

    // The user's "Quit Tavrune".
    void requestQuit();
    // The session ends or is saved (logout, shutdown): one try, and a line on stderr.
    void sessionEnding();
    // The open question, if any.
    QMessageBox *question() const { return m_question; }

    // The question's texts for the files that are not saved.
    static QString questionText(const QStringList &files);
    static QString detailText(const QStringList &reasons);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the quit may go on without asking.
    bool finalTry();
    void ask();
    void logUnsaved(const char *when) const;

    AppModel &m_model;
    QPointer<QWidget> m_window;
    std::function<void()> m_showWindow;
    std::function<void()> m_quit;
    QPointer<QMessageBox> m_question;
    bool m_approved = false;   // this quit goes on, whatever closes on the way
    bool m_appQuitting = false;   // a quit that did not come from the user's request
};
