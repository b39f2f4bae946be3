#include "platform/SmsUrlMessageComposer.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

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

SmsUrlMessageComposer::SmsUrlMessageComposer(QObject *parent) : MessageComposer(parent) {}

bool SmsUrlMessageComposer::canCompose(const QString &text) const
{
    Q_UNUSED(text); // any text fits in the address
    return hasSmsHandler();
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
