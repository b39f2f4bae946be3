#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

class QLockFile;

// Keeps one Tavrune per user: two would read the same database and write the same sealed
// files. The first launch owns a lock file in the private data folder (held for the run,
// whoever else is on the bus) and, when there is a session bus, a well-known name on it.
// A later launch hands its request to the owner over the bus and leaves; without a bus it
// is refused with a message.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.wendlow.Tavrune.Application")

public:
    enum class Outcome {
        primary,   // this process runs Tavrune
        handedOver,   // the running Tavrune took the request; leave quietly
        refused,   // another Tavrune runs and could not be asked; see message()
    };

    static inline const QString objectPath = QStringLiteral("/local/wendlow/Tavrune");
    static inline const QString interfaceName = QStringLiteral("local.wendlow.Tavrune.Application");
    static constexpr int handOverTimeoutMs = 1500;
    static const QString runningText;
    static const QString lockFailedText;

    // `lockPath` is the lock file; `bus` may be disconnected (no session bus).
    SingleInstance(QString lockPath, QDBusConnection bus, QString serviceName, QObject *parent = nullptr);
    // The lock file in the private data folder, the session bus and the application's name.
    static std::unique_ptr<SingleInstance> forSession();
    ~SingleInstance() override;

    // Becomes the running Tavrune, or hands `showDemo` to the one that runs.
    Outcome claim(bool showDemo);
    // Why a claim was refused.
    const QString &message() const { return m_message; }

public slots:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Show(bool demo);
    // Called over the bus by the daily check-in's run, which leaves the reminder to this Tavrune.
    Q_SCRIPTABLE void CheckIn();

signals:
    // A later launch asked to see the window, with the sample inbox when `demo`.
    void showRequested(bool demo);
    // The daily check-in is due: show its reminder.
    void checkInRequested();

private:
    bool handOver(bool showDemo);

    QString m_lockPath;
    QDBusConnection m_bus;
    QString m_service;
    std::unique_ptr<QLockFile> m_lock;
    bool m_ownsName = false;
    QString m_message;
};
