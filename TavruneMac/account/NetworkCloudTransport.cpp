#include "account/NetworkCloudTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

NetworkCloudTransport::NetworkCloudTransport(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

NetworkCloudTransport::~NetworkCloudTransport()
{
    for (auto &pending : m_pending) {
        pending.reply->disconnect(this);
        pending.reply->abort();
        pending.reply->deleteLater();
    }
}

QString NetworkCloudTransport::tooLargeText() { return QStringLiteral("The service's reply was too large."); }

CloudTransport::Handle NetworkCloudTransport::send(const Request &request, Done done)
{
    QNetworkRequest r(request.url);
    r.setTransferTimeout(request.timeoutMs);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);

    QNetworkReply *reply = request.body ? m_manager->sendCustomRequest(r, request.method, *request.body)
                                        : m_manager->sendCustomRequest(r, request.method);
    const Handle handle = m_next++;
    m_pending.insert(handle, Pending{reply, std::move(done), {}, false});

    connect(reply, &QNetworkReply::readyRead, this, [this, handle] {
        auto it = m_pending.find(handle);
        if (it == m_pending.end() || it->tooLarge)
            return;
        it->received += it->reply->read(maxReplyBytes + 1 - it->received.size());
        if (it->received.size() > maxReplyBytes) {
            it->tooLarge = true;
            it->reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, handle] { finish(handle); });
    return handle;
}

void NetworkCloudTransport::finish(Handle handle)
{
    auto it = m_pending.find(handle);
    if (it == m_pending.end())
        return;
    Pending pending = std::move(*it);
    m_pending.erase(it);
    QNetworkReply *reply = pending.reply;
    reply->deleteLater();

    if (!pending.tooLarge && reply->bytesAvailable() > 0)
        pending.received += reply->read(maxReplyBytes + 1 - pending.received.size());
    if (pending.tooLarge || pending.received.size() > maxReplyBytes) {
        pending.done(Reply::failed(tooLargeText()));
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt reports HTTP error statuses as errors too (content and server groups); only
    // failures below the HTTP layer, or a reply without a status, are transport errors.
    const bool httpLevel = error == QNetworkReply::NoError
                           || (error >= QNetworkReply::ContentAccessDenied && error < QNetworkReply::ProtocolUnknownError)
                           || error >= QNetworkReply::InternalServerError;
    if (status.isValid() && httpLevel) {
        pending.done(Reply::http(status.toInt(), pending.received));
        return;
    }
    // A reply without an HTTP status and without an error carries neither; the client
    // judges it as a refused request.
    pending.done(Reply::failed(error == QNetworkReply::NoError ? QString() : reply->errorString()));
}

void NetworkCloudTransport::cancel(Handle handle)
{
    auto it = m_pending.find(handle);
    if (it == m_pending.end())
        return;
    QNetworkReply *reply = it->reply;
    m_pending.erase(it);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}
