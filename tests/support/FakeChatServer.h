#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

// A tiny HTTP/1.1 server on 127.0.0.1 for the local-model tests: records each request
// and answers every one with the configured status and body, or stalls: never answers,
// or drips an endless answer one byte at a time.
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
    // Reads each request and never answers.
    void stall() { m_mode = Mode::Stall; }
    // Sends the headers of a long answer, then one byte every `intervalMs`, for ever.
    void drip(int intervalMs)
    {
        m_mode = Mode::Drip;
        m_dripMs = intervalMs;
    }
    // An answer of chat-completions shape carrying `content`.
    static QByteArray completion(const QString &content);

    QList<Request> requests() const { return m_requests; }

private:
    void serve(class QTcpSocket *socket);

    enum class Mode { Answer, Stall, Drip };
    QTcpServer m_server;
    Mode m_mode = Mode::Answer;
    int m_dripMs = 0;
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

// The same, giving up (and returning none) when the work is still running after
// `patienceMs`; the work is then left to finish on its own.
template <typename Work> auto runWhileServingAtMost(int patienceMs, Work work) -> std::optional<decltype(work())>
{
    auto future = QtConcurrent::run(work);
    QElapsedTimer waited;
    waited.start();
    while (!future.isFinished() && waited.elapsed() < patienceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished())
        return std::nullopt;
    return future.result();
}
