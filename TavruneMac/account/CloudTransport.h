#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

// How the cloud client reaches the service: send one request, get one reply. The
// client builds and judges requests; a transport only carries them.
class CloudTransport {
public:
    struct Request {
        QByteArray method;                                  // "GET", "POST"
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers;   // in sending order
        std::optional<QByteArray> body;                     // none: no body at all
        int timeoutMs = 20000;
    };

    struct Reply {
        // None when no HTTP reply arrived: then `transportError` says why, in the
        // network stack's own words.
        std::optional<int> status;
        QByteArray body;
        QString transportError;

        static Reply http(int status, QByteArray body = {}) { return {status, std::move(body), {}}; }
        static Reply failed(QString error) { return {std::nullopt, {}, std::move(error)}; }
    };

    using Handle = quint64;
    using Done = std::function<void(const Reply &)>;

    virtual ~CloudTransport() = default;

    // Sends the request; `done` runs once, later, on the main thread — never from
    // inside send(), and never after cancel() of the handle has returned.
    virtual Handle send(const Request &request, Done done) = 0;
    virtual void cancel(Handle handle) = 0;
};
