/*
 * Serves canned HTTP answers from the event loop of the thread that owns it, so that loop must run
 * while a client waits. Each connection gathers bytes until a whole request is there, records it,
 * and then answers, stays silent or drips, depending on the mode.
 */
#include "support/FakeChatServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

FakeChatServer::FakeChatServer()
{
    // Port 0 lets the system pick a free port, which baseUrl() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, hence the loop.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QString FakeChatServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeChatServer::respondWith(int status, const QByteArray &body, const QByteArray &extraHeaders)
{
    // Read when a request is complete, so this also affects requests still arriving. Each extra
    // header must end with its own CRLF, because Content-Length is written straight after them.
    m_status = status;
    m_body = body;
    m_extraHeaders = extraHeaders;
}

QByteArray FakeChatServer::completion(const QString &content)
{
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    const QJsonObject choice{{"index", 0}, {"message", message}, {"finish_reason", "stop"}};
    return QJsonDocument(QJsonObject{{"object", "chat.completion"}, {"choices", QJsonArray{choice}}}).toJson();
}

void FakeChatServer::serve(QTcpSocket *socket)
{
    // Shared with the readyRead handler, because a request may arrive in several pieces.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        qsizetype length = 0;
        // Without this header the body counts as empty. The name and its colon take 15 characters,
        // and trimming also drops the trailing carriage return.
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank-line separator: with headerEnd at 100 and a body of 20, 124 bytes are
        // needed.
        if (buffer->size() < headerEnd + 4 + length)
            return;
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        // Recorded before the mode is checked, so stalled and dripped requests show up in
        // requests() too.
        m_requests.append({start.value(0), start.value(1), buffer->mid(headerEnd + 4, length)});
        buffer->clear();
        if (m_mode == Mode::Stall)
            return;
        if (m_mode == Mode::Drip) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n");
            // The socket owns the timer, so dripping ends when the socket is deleted.
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(m_dripMs);
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Type: application/json\r\n"
                      + m_extraHeaders + "Content-Length: " + QByteArray::number(m_body.size())
                      + "\r\nConnection: close\r\n\r\n" + m_body);
        // Closes only after the pending bytes are written.
        socket->disconnectFromHost();
    });
}
