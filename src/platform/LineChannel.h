#pragma once

#include "platform/LineTransport.h"

#include <QDeadlineTimer>

#include <functional>
#include <memory>

class QSslSocket;

namespace zorvik {

// The real line transport: TCP, TLS from the start or after STARTTLS, over
// QSslSocket. It waits in a local event loop, so the window, its timers and
// clicks go on while the server answers. What it holds from the server is
// bounded: the socket buffers at most a few lines' worth.
class LineChannel : public LineTransport {
public:
    LineChannel();
    ~LineChannel() override;

    void open(const Endpoint &endpoint, int idleMs, qint64 sessionMs) override;
    void startTls() override;
    QByteArray readPart(qsizetype maxBytes, bool &complete) override;
    void write(const QByteArray &bytes) override;
    bool lineWaiting() override;
    void setStepDeadline(qint64 ms, const QString &step) override;
    void extendMessageDeadline(qint64 ms) override;
    void close() override;
    void abort() override;
    bool isOpen() const override;
    bool hostNotFound() const override;
    QString peer() const override { return peer_; }

private:
    void waitFor(const std::function<bool()> &done, const char *what);

    std::unique_ptr<QSslSocket> socket_;
    QString peer_;
    int idleMs_ = 60000;
    qint64 sessionMs_ = 0;
    QDeadlineTimer session_ = QDeadlineTimer::Forever;
    qint64 messageMs_ = -1; // what the current step may take in all; -1: no step
    QString step_;
    QDeadlineTimer message_ = QDeadlineTimer::Forever;
    bool hostNotFound_ = false;
    QByteArray lineBuffer_; // reused by readPart: asking Qt for a line of up to 1 MB allocates 1 MB each time
};

} // namespace zorvik
