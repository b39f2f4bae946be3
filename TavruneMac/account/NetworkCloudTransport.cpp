#include "account/NetworkCloudTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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

QString NetworkCloudTransport::timedOutText() { return QStringLiteral("The request timed out."); }

CloudTransport::Handle NetworkCloudTransport::send(const Request &request, Done done)
{
    QNetworkRequest r(request.url);
    // A redirect would carry the key, the token and a sign-in body to wherever it points,
    // and let that origin hand out the session: none is followed; the client refuses it.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);

    QNetworkReply *reply = request.body ? m_manager->sendCustomRequest(r, request.method, *request.body)
                                        : m_manager->sendCustomRequest(r, request.method);
    const Handle handle = m_next++;
    m_pending.insert(handle, Pending{reply, std::move(done), {}, false, false});

    // A deadline for the whole request: Qt's transfer time-out restarts with every byte, so
    // a server that trickles could hold a request open for ever.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, handle] {
        auto it = m_pending.find(handle);
        if (it == m_pending.end())
            return;
        it->timedOut = true;
        it->reply->abort();
    });
    deadline->start(request.timeoutMs);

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

    if (pending.timedOut) {
        pending.done(Reply::failed(timedOutText()));
        return;
    }
    if (!pending.tooLarge && reply->bytesAvailable() > 0)
        pending.received += reply->read(maxReplyBytes + 1 - pending.received.size());
    if (pending.tooLarge || pending.received.size() > maxReplyBytes) {
        pending.done(Reply::failed(tooLargeText()));
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt turns most statuses outside 2xx into errors of its own, each with its own text;
    // the client judges every status itself, so any such reply goes back as a status. A
    // success status counts only when the whole body arrived.
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299 || error == QNetworkReply::NoError) {
            pending.done(Reply::http(code, pending.received));
            return;
        }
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
