#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace zorvik {

// An outgoing mail: a text body and one file attachment.
struct MailDraft {
    QString fromName;
    QString fromAddress;
    QStringList to;
    QStringList cc;
    QString subject;
    QString mailer;              // X-Mailer
    QList<QByteArray> bodyLines; // 8-bit text, sent unchanged
    QString attachmentPath;
    QString attachmentName;
    // Further header fields (name, value), written as they stand.
    QList<std::pair<QByteArray, QByteArray>> extraHeaders;
};

// Writes the draft as a MIME 1.0 multipart/mixed message with CR LF line ends:
// text/plain (us-ascii, or iso-8859-1 quoted-printable when a line holds 8-bit
// bytes), then the attachment as application/octet-stream in base64. Adds
// Date and Message-ID. Raises a local Failure naming the file when the
// attachment cannot be read or the message cannot be written.
void WriteMimeMessage(const MailDraft &draft, const QString &outputPath);

} // namespace zorvik
