/*
 * Parses a stored mail with GMime and answers questions about its sender, subject, text and
 * attachments. Loading does the main work in one go: it parses the file, walks the parts to pick
 * the text part and the attachments, then reads the file a second time for the untouched header
 * lines. The getters look only into that result, and the part pointers they use belong to the
 * message held beside them. Reading the subject of a bare header stands apart: it parses from
 * memory and keeps nothing.
 */
#include <gmime/gmime.h>

#include "platform/ReceivedMail.h"

#include "platform/GMimeInit.h"
#include "platform/MimeStreams.h"

#include <QFile>

#include <fcntl.h>

#include <algorithm>

namespace zorvik {

struct ReceivedMail::Data {
    GObjectRef<GMimeMessage> message;
    GMimePart *text = nullptr;      // the text part, when there is one, borrowed from the message
    QList<GMimePart *> attachments; // borrowed from the message
};

namespace {

// A file name alone makes a part an attachment, even when its disposition is inline; without a
// name, Content-Disposition has to say attachment. Multiparts and embedded messages are not
// GMimePart, so they do not count.
bool IsAttachment(GMimeObject *object)
{
    if (!GMIME_IS_PART(object))
        return false;
    GMimePart *part = GMIME_PART(object);
    if (g_mime_part_get_filename(part))
        return true;
    GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// Called by GMime for each part of the walk, with the Data as user pointer. The attachment test
// comes first, so a text/plain part with a file name is saved as a file and not shown as text. Of
// the remaining text/plain parts the first one wins.
void Collect(GMimeObject *, GMimeObject *part, gpointer user)
{
    auto *d = static_cast<ReceivedMail::Data *>(user);
    if (IsAttachment(part)) {
        d->attachments.append(GMIME_PART(part));
        return;
    }
    if (!d->text && GMIME_IS_TEXT_PART(part)) {
        GMimeContentType *type = g_mime_object_get_content_type(part);
        if (g_mime_content_type_is_type(type, "text", "plain"))
            d->text = GMIME_PART(part);
    }
}

// Gives the lines up to the first empty one, with folded continuation lines as entries of their
// own. A file that cannot be opened gives an empty list.
QList<QByteArray> RawHeader(const QString &path)
{
    QList<QByteArray> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // Lines are read through one small buffer: asking Qt for a line of up to
    // 1 MB allocates 1 MB for every line.
    constexpr qsizetype MostPerLine = (1 << 20) - 1;
    char chunk[16 * 1024];
    while (!file.atEnd()) {
        QByteArray line;
        while (line.size() < MostPerLine && !line.endsWith('\n')) {
            // readLine stores a terminating zero within the size it is given, so it reads one byte
            // less; hence the + 1. With 1,048,574 bytes in the line, room is 2 and exactly one
            // more byte is read, which reaches the limit.
            const qsizetype room = std::min<qsizetype>(sizeof chunk, MostPerLine - line.size() + 1);
            const qint64 got = file.readLine(chunk, room);
            if (got <= 0)
                break;
            line.append(chunk, qsizetype(got));
        }
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // The empty line ends the header. A read that fails at once also leaves the line empty, so
        // this break keeps the outer loop from spinning.
        if (line.isEmpty())
            break;
        lines.append(line);
    }
    return lines;
}

} // namespace

// These members are defined here because unique_ptr can destroy Data only where the struct is
// complete.
ReceivedMail::ReceivedMail(std::unique_ptr<Data> data) : d(std::move(data)) {}
ReceivedMail::ReceivedMail(ReceivedMail &&) noexcept = default;
ReceivedMail &ReceivedMail::operator=(ReceivedMail &&) noexcept = default;
ReceivedMail::~ReceivedMail() = default;

ReceivedMail ReceivedMail::fromFile(const QString &path)
{
    EnsureGMime();
    auto data = std::make_unique<Data>();
    data->message = ParseMessage(OpenFileStreamOrThrow(path, O_RDONLY, 0, "cannot read").get());
    // With this empty message in place the getters can use d->message without a null check.
    if (!data->message)
        data->message.reset(g_mime_message_new(TRUE)); // not a message at all: no sender, no text
    g_mime_message_foreach(data->message.get(), Collect, data.get());
    GMimeObject *body = g_mime_message_get_mime_part(data->message.get());
    // The walk accepts only text/plain. When the whole body is a single text part of another
    // subtype, such as text/html, it is taken here; an HTML part inside a multipart is not.
    if (!data->text && body && GMIME_IS_TEXT_PART(body) && !IsAttachment(body))
        data->text = GMIME_PART(body);
    ReceivedMail mail(std::move(data));
    mail.headerLines_ = RawHeader(path);
    return mail;
}

QString ReceivedMail::subjectOfHeader(const QByteArray &header)
{
    EnsureGMime();
    const GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(header.constData(), size_t(header.size())));
    const GObjectRef<GMimeMessage> message = ParseMessage(stream.get());
    return message ? QString::fromUtf8(g_mime_message_get_subject(message.get())) : QString();
}

QString ReceivedMail::from() const
{
    InternetAddressList *list = g_mime_message_get_from(d->message.get());
    if (!list || internet_address_list_length(list) == 0)
        return {};
    const GChars text(internet_address_list_to_string(list, nullptr, FALSE));
    return QString::fromUtf8(text.get());
}

QString ReceivedMail::fromAddress() const
{
    InternetAddressList *list = g_mime_message_get_from(d->message.get());
    if (!list || internet_address_list_length(list) != 1)
        return {};
    InternetAddress *address = internet_address_list_get_address(list, 0);
    // A group counts as one entry of the list, so the length check alone does not prove that there
    // is a mailbox to cast to.
    if (!INTERNET_ADDRESS_IS_MAILBOX(address))
        return {};
    return QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
}

QByteArray ReceivedMail::header(const char *name) const
{
    // GMime returns null for a header that is not there, which QByteArray turns into an empty
    // value.
    return QByteArray(g_mime_object_get_header(GMIME_OBJECT(d->message.get()), name));
}

QString ReceivedMail::subject() const
{
    return QString::fromUtf8(g_mime_message_get_subject(d->message.get()));
}

QList<QString> ReceivedMail::textLines() const
{
    QList<QString> lines;
    if (!d->text || !GMIME_IS_TEXT_PART(d->text))
        return lines;
    const GChars text(g_mime_text_part_get_text(GMIME_TEXT_PART(d->text)));
    if (!text)
        return lines;
    QString all = QString::fromUtf8(text.get());
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // One final newline ends the last line and does not start another: "a\nb\n" gives "a" and "b",
    // where the split would otherwise add an empty third line.
    if (all.endsWith(QLatin1Char('\n')))
        all.chop(1);
    for (const QString &line : all.split(QLatin1Char('\n')))
        lines.append(line);
    return lines;
}

int ReceivedMail::attachmentCount() const
{
    return int(d->attachments.size());
}

QString ReceivedMail::attachmentName(int index) const
{
    // The index has to be below attachmentCount(), since QList::at checks it only in debug builds.
    return QString::fromUtf8(g_mime_part_get_filename(d->attachments.at(index)));
}

bool ReceivedMail::saveAttachment(int index, const QString &path, QString *error) const
{
    QString openError;
    const GObjectRef<GMimeStream> out = OpenFileStream(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, &openError);
    if (!out) {
        if (error)
            *error = openError.isEmpty() ? QStringLiteral("cannot create the file") : openError;
        return false;
    }
    GMimeDataWrapper *content = g_mime_part_get_content(d->attachments.at(index));
    // A part without content counts as zero bytes written, so it yields an empty file and success.
    const ssize_t written = content ? g_mime_data_wrapper_write_to_stream(content, out.get()) : 0;
    // Buffered data may fail to reach the disk only at flush or close, so both belong to the
    // result.
    const bool ok = written >= 0 && g_mime_stream_flush(out.get()) == 0 && g_mime_stream_close(out.get()) == 0;
    if (!ok && error)
        *error = QStringLiteral("cannot write the file");
    return ok;
}

} // namespace zorvik
