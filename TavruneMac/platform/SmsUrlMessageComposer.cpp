#include "platform/SmsUrlMessageComposer.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace {

// The desktop's registered handler of the scheme, asked through xdg-utils.
bool hasSmsHandler()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return false;
    QProcess query;
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/sms")});
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(500);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
           && !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

// The last answer of the handler query, kept between queries that run on the thread pool:
// asking xdg-mime can take seconds, and the answer is read on the main thread.
struct SmsUrlMessageComposer::HandlerProbe {
    std::atomic<int> answer{-1};   // -1: not known yet; otherwise 0 or 1
    std::atomic<bool> running{false};
    QElapsedTimer age;
};

SmsUrlMessageComposer::SmsUrlMessageComposer(QObject *parent)
    : MessageComposer(parent), m_probe(std::make_shared<HandlerProbe>())
{
    probe();
}

SmsUrlMessageComposer::~SmsUrlMessageComposer() = default;

void SmsUrlMessageComposer::probe() const
{
    if (m_probe->running.exchange(true))
        return;
    m_probe->age.start();
    // The probe holds its own reference, so a composer gone before it ends is no matter.
    (void)QtConcurrent::run([probe = m_probe] {
        probe->answer = hasSmsHandler() ? 1 : 0;
        probe->running = false;
    });
}

bool SmsUrlMessageComposer::canCompose(const QString &text) const
{
    Q_UNUSED(text); // any text fits in the address
    // A handler installed or removed while Tavrune runs is seen by the next hand-off.
    if (m_probe->age.hasExpired(refreshAfterMs))
        probe();
    // Until the first query answers, nothing is known to take the address.
    return m_probe->answer.load() == 1;
}

void SmsUrlMessageComposer::compose(const QStringList &recipients, const QString &text, OutcomeCallback done)
{
    Outcome outcome;
    outcome.submitted = QDesktopServices::openUrl(smsUrl(recipients, text));
    if (!outcome.submitted)
        outcome.errorDescription = QStringLiteral("The messaging app could not be opened.");
    QMetaObject::invokeMethod(this, [done = std::move(done), outcome] { done(outcome); }, Qt::QueuedConnection);
}

QUrl SmsUrlMessageComposer::smsUrl(const QStringList &recipients, const QString &text)
{
    QByteArrayList encoded;
    for (const QString &r : recipients)
        encoded.append(QUrl::toPercentEncoding(r, "+@"));
    const QByteArray address = "sms:" + encoded.join(',') + "?body=" + QUrl::toPercentEncoding(text);
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}
