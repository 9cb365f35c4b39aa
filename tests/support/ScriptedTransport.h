#pragma once

#include "platform/LineTransport.h"

#include <QStringList>

namespace zorvik::test {

// A line transport that plays the server side of a transcript and records
// the dialogue as it really went, in the same notation, so a test compares
// the two lists. No socket, no waiting: time is counted, not spent.
//   "C: line"          the client sends this line
//   "S: line"          the server sends this line; "S+N: line" after N ms
//   "C: <open>"        the client connects; "C: <open tls>" with TLS from the start
//   "S: <refused>"     (right after the open) the connection is refused
//   "S: <not found>"   (right after the open) the server's name is not found
//   "C: <starttls>"    the client turns on TLS
//   "S: <drop>"        the server closes the connection
//   "S: <silence>"     the server says nothing more
//   "<n>" in a client line stands for any number (the size of a BDAT chunk)
//   "C: <chunk>"       the client sends the bytes a "BDAT n" line announced
//   "C: <message>"     the client sends the lines of a message up to and with
//                      the closing "." (after DATA); the transcript holds this
// A client that waits for an answer where the script has it send a line
// first finds the server silent, as a real one would be.
class ScriptedTransport : public zorvik::LineTransport {
public:
    explicit ScriptedTransport(QStringList script) : script_(std::move(script)) {}

    QStringList transcript;
    QList<QByteArray> chunks; // the bytes of each BDAT chunk, as sent
    qint64 now = 0;           // ms since the connection was opened

    void open(const Endpoint &endpoint, int idleMs, qint64 sessionMs) override;
    void startTls() override;
    QByteArray readPart(qsizetype maxBytes, bool &complete) override;
    void write(const QByteArray &bytes) override;
    // Where the script has the server speak next without a delay.
    bool lineWaiting() override;
    void setStepDeadline(qint64 ms, const QString &step) override;
    void extendMessageDeadline(qint64 ms) override;
    void close() override { open_ = false; }
    void abort() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool hostNotFound() const override { return hostNotFound_; }
    QString peer() const override { return peer_; }

private:
    void clientSays(const QString &entry);
    // Counts the wait, or fails as the first limit it runs into.
    void timeOut(qint64 waitedMs);

    QStringList script_;
    qsizetype next_ = 0;
    bool open_ = false;
    bool hostNotFound_ = false;
    QString peer_;
    int idleMs_ = 0;
    qint64 sessionMs_ = 0;
    qint64 messageEnd_ = -1;
    qint64 messageMs_ = 0;
    QString step_;
    QByteArray written_; // what the client wrote after its last line end
    QByteArray serving_; // the rest of a server line read in parts
    bool inLine_ = false;
    bool inMessage_ = false; // within the lines a "C: <message>" stands for
    qint64 chunkLeft_ = 0;   // bytes of a BDAT chunk still to come
};

} // namespace zorvik::test
