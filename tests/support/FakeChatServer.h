#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>

// A tiny HTTP/1.1 server on 127.0.0.1 for the local-model tests: records each request
// and answers every one with the configured status and body.
class FakeChatServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    FakeChatServer();
    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const;

    void respondWith(int status, const QByteArray &body, const QByteArray &extraHeaders = {});
    // An answer of chat-completions shape carrying `content`.
    static QByteArray completion(const QString &content);

    QList<Request> requests() const { return m_requests; }

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_extraHeaders;
    QList<Request> m_requests;
};

// Runs `work` on the thread pool while this thread keeps serving, and returns its result.
template <typename Work>
auto runWhileServing(Work work)
{
    auto future = QtConcurrent::run(work);
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.result();
}
