#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace zorvik {

// A received message, parsed with GMime from a file (its content stays in the
// file until an attachment is saved).
class ReceivedMail {
public:
    // Raises std::runtime_error when the file cannot be read.
    static ReceivedMail fromFile(const QString &path);
    // Only the header (from POP3 TOP): the subject is what mode 2 needs.
    static QString subjectOfHeader(const QByteArray &header);

    ReceivedMail(ReceivedMail &&) noexcept;
    ReceivedMail &operator=(ReceivedMail &&) noexcept;
    ~ReceivedMail();

    QString from() const;
    // The bare address of the one From mailbox; empty when the message names
    // none, a group, or more than one.
    QString fromAddress() const;
    // The first header of that name, unfolded; empty when there is none.
    QByteArray header(const char *name) const;
    QString subject() const;
    // The text part's lines, decoded to text.
    QList<QString> textLines() const;
    // The header lines exactly as they stand in the message.
    QList<QByteArray> headerLines() const { return headerLines_; }

    // Attachments in the order the message holds them; a name may be empty.
    int attachmentCount() const;
    QString attachmentName(int index) const;
    // Writes the decoded content to the file; false with a reason when it cannot.
    bool saveAttachment(int index, const QString &path, QString *error) const;

    struct Data;

private:
    explicit ReceivedMail(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d;
    QList<QByteArray> headerLines_;
};

} // namespace zorvik
