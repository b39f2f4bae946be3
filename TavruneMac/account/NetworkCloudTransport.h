#pragma once

#include "account/CloudTransport.h"

#include <QHash>
#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

// The transport over Qt's network stack: the request's time-out is a deadline for the
// whole exchange, redirects are never followed (they come back as their status), and a
// reply body larger than maxReplyBytes is cut off and reported as a transport failure.
// Main thread only.
class NetworkCloudTransport final : public QObject, public CloudTransport {
    Q_OBJECT
public:
    static constexpr qint64 maxReplyBytes = 4 << 20;

    explicit NetworkCloudTransport(QObject *parent = nullptr);
    ~NetworkCloudTransport() override;

    Handle send(const Request &request, Done done) override;
    void cancel(Handle handle) override;

    static QString tooLargeText();
    static QString timedOutText();

private:
    struct Pending {
        QNetworkReply *reply = nullptr;
        Done done;
        QByteArray received;
        bool tooLarge = false;
        bool timedOut = false;
    };
    void finish(Handle handle);

    QNetworkAccessManager *m_manager;
    QHash<Handle, Pending> m_pending;
    Handle m_next = 1;
};
