/*
 * Keeps each request in one list, with its callback and its answered and cancelled flags, so tests
 * can inspect traffic and decide when replies arrive. A request is held while neither flag is set,
 * and both manual answers and the responder end in answerAt(). Entries are not removed here, so
 * indices stay valid as the list grows.
 */
#include "support/FakeCloudTransport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>
#include <stdexcept>

QString FakeCloudTransport::Sent::query(const QString &name) const
{
    return QUrlQuery(request.url).queryItemValue(name, QUrl::FullyDecoded);
}

QByteArray FakeCloudTransport::Sent::header(const QByteArray &name) const
{
    // Names are compared case-sensitively, and the first match wins.
    for (const auto &[n, v] : request.headers)
        if (n == name)
            return v;
    return {};
}

bool FakeCloudTransport::Sent::hasHeader(const QByteArray &name) const
{
    for (const auto &[n, v] : request.headers)
        if (n == name)
            return true;
    return false;
}

QJsonObject FakeCloudTransport::Sent::json() const
{
    // A missing body, invalid JSON or a JSON array all give an empty object.
    return request.body ? QJsonDocument::fromJson(*request.body).object() : QJsonObject();
}

CloudTransport::Handle FakeCloudTransport::send(const Request &request, Done done)
{
    const Handle handle = m_next++;
    sent.append(Sent{handle, request, std::move(done)});
    if (responder) {
        // The reply is computed right away, but delivered from the event loop, so the caller has
        // its handle before the callback runs. The request is then found again by handle and
        // skipped if it was cancelled or answered meanwhile.
        const Reply reply = responder(sent.last());
        QTimer::singleShot(0, QCoreApplication::instance(), [this, handle, reply] {
            for (qsizetype i = 0; i < sent.size(); ++i)
                if (sent[i].handle == handle && !sent[i].answered && !sent[i].cancelled)
                    answerAt(i, reply);
        });
    }
    return handle;
}

void FakeCloudTransport::cancel(Handle handle)
{
    // Only marks the entry; the callback is not called.
    for (auto &s : sent)
        if (s.handle == handle)
            s.cancelled = true;
}

void FakeCloudTransport::answerAt(qsizetype index, const Reply &reply)
{
    Sent &s = sent[index];
    if (s.answered || s.cancelled)
        throw std::logic_error("request already answered or cancelled");
    // Set before the callback runs, so a nested answer() passes over this request.
    s.answered = true;
    Done done = s.done;   // the callback may send more requests and grow the list
    done(reply);
}

void FakeCloudTransport::answer(const QString &path, const Reply &reply)
{
    // Matches by the end of the path, so "/token" also finds "/v1/token".
    for (qsizetype i = 0; i < sent.size(); ++i)
        if (!sent[i].answered && !sent[i].cancelled && (path.isEmpty() || sent[i].path().endsWith(path))) {
            answerAt(i, reply);
            return;
        }
    throw std::logic_error(("no held request to " + path).toStdString());
}

qsizetype FakeCloudTransport::count(const QString &path) const
{
    // Includes answered and cancelled requests.
    return std::count_if(sent.begin(), sent.end(), [&](const Sent &s) { return s.path().endsWith(path); });
}

qsizetype FakeCloudTransport::heldCount() const
{
    return std::count_if(sent.begin(), sent.end(), [](const Sent &s) { return !s.answered && !s.cancelled; });
}
