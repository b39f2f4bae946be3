#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QLockFile;

// Keeps one Tavrune per user: two would read the same database and write the same sealed
// files. The first launch owns a lock file in the private data folder (held for the run,
// whoever else is on the bus) and, when there is a session bus, the application's name on
// it, where it answers the desktop's org.freedesktop.Application interface. A later launch
// hands its request to the owner over the bus and leaves; without a bus it is refused with
// a message.
class SingleInstance final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    enum class Outcome {
        primary,   // this process runs Tavrune
        handedOver,   // the running Tavrune took the request; leave quietly
        refused,   // another Tavrune runs and could not be asked; see message()
    };

    // The object path the desktop derives from the application's id.
    static inline const QString objectPath = QStringLiteral("/local/wendlow/Tavrune");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Application");
    static constexpr int handOverTimeoutMs = 1500;
    // "--demo": the sample inbox.
    static inline const QString demoAction = QStringLiteral("demo");
    // The daily check-in's run found this Tavrune running: the reminder shows from here.
    static inline const QString checkInAction = QStringLiteral("daily-check-in");
    // The actions a launch can ask of the running Tavrune.
    static inline const QStringList actions = {demoAction, checkInAction};
    static const QString runningText;
    static const QString lockFailedText;

    // `lockPath` is the lock file; `bus` may be disconnected (no session bus).
    SingleInstance(QString lockPath, QDBusConnection bus, QString serviceName, QObject *parent = nullptr);
    // The lock file in the private data folder, the session bus and the application's name.
    static std::unique_ptr<SingleInstance> forSession();
    ~SingleInstance() override;

    // Becomes the running Tavrune, or hands the request to the one that runs: `action`
    // (one of `actions`, or empty to show the window) with the launch's `platformData`
    // (its startup identity, as org.freedesktop.Application carries it). After a hand-over
    // this process no longer holds that identity in its environment.
    Outcome claim(const QString &action, const QVariantMap &platformData);
    // Why a claim was refused.
    const QString &message() const { return m_message; }

public slots:
    // org.freedesktop.Application, called over the bus by a later launch or the desktop.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    // Tavrune opens no files: it shows its window.
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &name, const QVariantList &parameter,
                                     const QVariantMap &platformData);

signals:
    // A launch asked for `action` (empty: just the window), with its platform data.
    void activationRequested(const QString &action, const QVariantMap &platformData);
    // The daily check-in is due: show its reminder, and leave the window as it is.
    void checkInRequested();

private:
    bool handOver(const QString &action, const QVariantMap &platformData);

    QString m_lockPath;
    QDBusConnection m_bus;
    QString m_service;
    std::unique_ptr<QLockFile> m_lock;
    bool m_ownsName = false;
    QString m_message;
};
