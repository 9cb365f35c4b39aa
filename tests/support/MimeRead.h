#pragma once

#include <QByteArray>
#include <QString>

namespace zorvik::test {

// What a test looks at in a mail, read with GMime: a text part and one attachment.
struct Parsed {
    QString subject, from, to, cc, mailer, date, messageId, textType, attachmentName;
    QByteArray text, attachment;
};

Parsed Parse(const QByteArray &bytes);

} // namespace zorvik::test
