#pragma once

#include "account/CloudTransport.h"

#include <QJsonObject>
#include <QList>
#include <functional>
#include <optional>

// Transport double: records every request and holds it until the test answers it, or
// answers at once (on the next turn of the event loop) through a scripted responder.
class FakeCloudTransport final : public CloudTransport {
public:
    struct Sent {
        Handle handle = 0;
        Request request;
        Done done;
        bool answered = false;
        bool cancelled = false;

        QString path() const { return request.url.path(); }
        QString query(const QString &name) const;
        QByteArray header(const QByteArray &name) const;   // empty when absent
        bool hasHeader(const QByteArray &name) const;
        QJsonObject json() const;                           // the body as an object
    };

    // Answers every later request at once while set; null holds them for answer().
    std::function<Reply(const Sent &)> responder;

    Handle send(const Request &request, Done done) override;
    void cancel(Handle handle) override;

    // Answers the oldest held request to `path` (any path when empty).
    void answer(const QString &path, const Reply &reply);
    void answerAt(qsizetype index, const Reply &reply);

    QList<Sent> sent;
    qsizetype count(const QString &path) const;
    qsizetype heldCount() const;
    const Sent &last() const { return sent.last(); }

private:
    Handle m_next = 1;
};
