#include "platform/LocalChatCompletionsModel.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTcpSocket>

namespace {

QSettings userDefaults() { return QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")); }

} // namespace

bool LocalChatCompletionsModel::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (!address.setAddress(host))
        return false;   // a name other than localhost could resolve anywhere
    if (address.isLoopback())
        return true;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);   // ::ffff:127.x.y.z
    return mapped && (v4 >> 24) == 127;
}

std::optional<QUrl> LocalChatCompletionsModel::endpoint(QString *why)
{
    const auto fail = [why](const char *reason) -> std::optional<QUrl> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    const QString text = userDefaults().value(QStringLiteral("localModelURL")).toString().trimmed();
    if (text.isEmpty())
        return fail("No local model address is set.");
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail("The local model address is not a valid URL.");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return fail("The local model address must use http or https.");
    if (!isLoopbackHost(url.host()))
        return fail("The local model address must be on this machine.");
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return fail("The local model address must be a plain base address.");
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/chat/completions"));
    return url;
}

bool LocalChatCompletionsModel::isAvailable() const
{
    const auto url = endpoint();
    if (!url)
        return false;
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(url->host(), quint16(url->port(url->scheme().toLower() == QLatin1String("https") ? 443 : 80)));
    const bool reachable = socket.waitForConnected(connectProbeMs);
    socket.abort();
    return reachable;
}

LanguageModel::Answer LocalChatCompletionsModel::respond(const QString &instructions, const QString &prompt,
                                                         double temperature) const
{
    QString why;
    const auto url = endpoint(&why);
    if (!url)
        return {std::nullopt, why};

    const QString model = userDefaults().value(QStringLiteral("localModelName"), QStringLiteral("local")).toString();
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), instructions}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}}},
        {QStringLiteral("temperature"), temperature},
        {QStringLiteral("stream"), false},
    };

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);

    QEventLoop loop;
    QByteArray received;
    bool tooLarge = false;
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        received += reply->read(maxAnswerBytes + 1 - received.size());
        if (received.size() > maxAnswerBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (!tooLarge && reply->bytesAvailable() > 0)
        received += reply->read(maxAnswerBytes + 1 - received.size());
    tooLarge = tooLarge || received.size() > maxAnswerBytes;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();

    if (tooLarge)
        return {std::nullopt, QStringLiteral("The local model's answer is too large.")};
    if (error != QNetworkReply::NoError)
        return {std::nullopt, errorText};
    if (status != 200)
        return {std::nullopt, QStringLiteral("The local model answered with HTTP status %1.").arg(status)};

    const std::optional<QString> text = parseAnswer(received);
    if (!text)
        return {std::nullopt, QStringLiteral("The local model's answer is not a chat completion.")};
    return {*text, QString()};
}

std::optional<QString> LocalChatCompletionsModel::parseAnswer(const QByteArray &body)
{
    if (body.size() > maxAnswerBytes)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue content = document.object()
                                   .value(QStringLiteral("choices")).toArray().at(0).toObject()
                                   .value(QStringLiteral("message")).toObject()
                                   .value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}
