#pragma once

#include <QByteArray>
#include <QList>

namespace zorvik::test {

// One attachment: the parameter text of its Content-Disposition (say
// `filename="a.zip"`, or an RFC 2231 form) and its content.
struct FixtureAttachment {
    QByteArray disposition;
    QByteArray content;
};

// A raw message with CR LF line ends: a text part (when text is not null)
// and the attachments in base64.
inline QByteArray FixtureMail(const QByteArray &subject, const char *text,
                              const QList<FixtureAttachment> &attachments = {},
                              const QByteArray &from = "Station B <bob@localhost>")
{
    QByteArray m = "From: " + from + "\r\nTo: alice@localhost\r\nSubject: " + subject +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n";
    if (text) {
        m += "--XYZ\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        m += QByteArray(text) + "\r\n";
    }
    for (const FixtureAttachment &a : attachments) {
        m += "--XYZ\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; " +
             a.disposition + "\r\n\r\n";
        const QByteArray encoded = a.content.toBase64();
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            m += encoded.mid(i, 76) + "\r\n";
    }
    m += "--XYZ--\r\n";
    return m;
}

} // namespace zorvik::test
