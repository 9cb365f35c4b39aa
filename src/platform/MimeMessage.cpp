// GMime's GLib headers use `signals`; they come before any Qt header.
#include <gmime/gmime.h>

#include "platform/MimeMessage.h"
#include "platform/GMimeInit.h"

#include <QFile>

#include <fcntl.h>

#include <stdexcept>

namespace zorvik {

namespace {

// Owns one GObject reference.
template <class T>
struct Ref {
    T *p;
    explicit Ref(T *object) : p(object) {}
    ~Ref()
    {
        if (p)
            g_object_unref(p);
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
};

GMimePart *TextPart(const QList<QByteArray> &lines)
{
    QByteArray text;
    bool eightBit = false;
    for (const QByteArray &line : lines) {
        for (const char c : line)
            eightBit = eightBit || static_cast<unsigned char>(c) >= 0x80;
        text += line;
        text += "\r\n";
    }
    GMimePart *part = g_mime_part_new_with_type("text", "plain");
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", eightBit ? "iso-8859-1" : "us-ascii");
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.constData(), text.size()));
    Ref<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.p);
    g_mime_part_set_content_encoding(part, eightBit ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
                                                    : GMIME_CONTENT_ENCODING_7BIT);
    return part;
}

GMimePart *AttachmentPart(const QString &path, const QString &name)
{
    GError *error = nullptr;
    GMimeStream *file = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, &error);
    if (!file) {
        const std::string text = "cannot read " + path.toStdString() + ": " + (error ? error->message : "");
        if (error)
            g_error_free(error);
        throw std::runtime_error(text);
    }
    Ref<GMimeStream> stream(file);
    GMimePart *part = g_mime_part_new_with_type("application", "octet-stream");
    Ref<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.p);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_part_set_filename(part, name.toUtf8().constData());
    return part;
}

void AddMailboxes(GMimeMessage *message, GMimeAddressType type, const QStringList &addresses)
{
    InternetAddressList *list = g_mime_message_get_addresses(message, type);
    for (const QString &address : addresses) {
        InternetAddress *mailbox = internet_address_mailbox_new(nullptr, address.toUtf8().constData());
        internet_address_list_add(list, mailbox);
        g_object_unref(mailbox);
    }
}

QByteArray DomainOf(const QString &address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString domain = at >= 0 ? address.mid(at + 1).trimmed() : QString();
    return domain.isEmpty() ? QByteArrayLiteral("zorvik.invalid") : domain.toUtf8();
}

} // namespace

void WriteMimeMessage(const MailDraft &draft, const QString &outputPath)
{
    EnsureGMime();
    Ref<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.p, GMIME_ADDRESS_TYPE_FROM, draft.fromName.toUtf8().constData(),
                               draft.fromAddress.toUtf8().constData());
    AddMailboxes(message.p, GMIME_ADDRESS_TYPE_TO, draft.to);
    AddMailboxes(message.p, GMIME_ADDRESS_TYPE_CC, draft.cc);
    g_mime_message_set_subject(message.p, draft.subject.toUtf8().constData(), "utf-8");
    g_mime_object_set_header(GMIME_OBJECT(message.p), "X-Mailer", draft.mailer.toUtf8().constData(), "utf-8");
    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message.p, now);
    g_date_time_unref(now);
    char *id = g_mime_utils_generate_message_id(DomainOf(draft.fromAddress).constData());
    g_mime_message_set_message_id(message.p, id);
    g_free(id);

    Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    Ref<GMimePart> text(TextPart(draft.bodyLines));
    g_mime_multipart_add(mixed.p, GMIME_OBJECT(text.p));
    Ref<GMimePart> attachment(AttachmentPart(draft.attachmentPath, draft.attachmentName));
    g_mime_multipart_add(mixed.p, GMIME_OBJECT(attachment.p));
    g_mime_message_set_mime_part(message.p, GMIME_OBJECT(mixed.p));

    GError *error = nullptr;
    GMimeStream *file = g_mime_stream_fs_open(QFile::encodeName(outputPath).constData(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0600, &error);
    if (!file) {
        const std::string text = "cannot write " + outputPath.toStdString() + ": " + (error ? error->message : "");
        if (error)
            g_error_free(error);
        throw std::runtime_error(text);
    }
    Ref<GMimeStream> out(file);
    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(message.p), options, out.p);
    g_mime_format_options_free(options);
    if (written < 0 || g_mime_stream_flush(out.p) != 0)
        throw std::runtime_error("cannot write " + outputPath.toStdString());
}

} // namespace zorvik
