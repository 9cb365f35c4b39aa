// GMime's GLib headers use `signals`; they come before any Qt header.
#include <gmime/gmime.h>

#include "platform/MimeMessage.h"
#include "platform/GMimeInit.h"
#include "platform/Failure.h"
#include "platform/MimeStreams.h"

#include <QFile>

#include <fcntl.h>

namespace zorvik {

namespace {

// The wrapper and the part each take their own reference, so the caller may release the stream
// after this. DEFAULT says the stream holds plain, not yet encoded data; the part's encoding is
// applied when the message is written.
void SetContent(GMimePart *part, GMimeStream *stream)
{
    const GObjectRef<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
}

// One byte from 0x80 up in any line switches the whole part: 0xE9 makes it iso-8859-1 and goes out
// as =E9, while pure ASCII stays 7bit.
GObjectRef<GMimePart> TextPart(const QList<QByteArray> &lines)
{
    QByteArray text;
    bool eightBit = false;
    for (const QByteArray &line : lines) {
        for (const char c : line)
            eightBit = eightBit || static_cast<unsigned char>(c) >= 0x80;
        text += line;
        text += "\r\n";
    }
    GObjectRef<GMimePart> part(g_mime_part_new_with_type("text", "plain"));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", eightBit ? "iso-8859-1" : "us-ascii");
    // The memory stream copies the buffer, so text may end with this function.
    const GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.constData(), size_t(text.size())));
    SetContent(part.get(), stream.get());
    g_mime_part_set_content_encoding(part.get(),
                                     eightBit ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE : GMIME_CONTENT_ENCODING_7BIT);
    return part;
}

// Only opens the file: its bytes are read and encoded when WriteMimeMessage writes the message, so
// the file must stay unchanged until then.
GObjectRef<GMimePart> AttachmentPart(const QString &path, const QString &name)
{
    const GObjectRef<GMimeStream> stream = OpenFileStreamOrThrow(path, O_RDONLY, 0, "cannot read");
    GObjectRef<GMimePart> part(g_mime_part_new_with_type("application", "octet-stream"));
    SetContent(part.get(), stream.get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    g_mime_part_set_filename(part.get(), name.toUtf8().constData());
    return part;
}

// The list belongs to the message and is not released here; it takes its own reference to each
// mailbox.
void AddMailboxes(GMimeMessage *message, GMimeAddressType type, const QStringList &addresses)
{
    InternetAddressList *list = g_mime_message_get_addresses(message, type);
    for (const QString &address : addresses) {
        const GObjectRef<InternetAddress> mailbox(internet_address_mailbox_new(nullptr, address.toUtf8().constData()));
        internet_address_list_add(list, mailbox.get());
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
    const GObjectRef<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, draft.fromName.toUtf8().constData(),
                               draft.fromAddress.toUtf8().constData());
    AddMailboxes(message.get(), GMIME_ADDRESS_TYPE_TO, draft.to);
    AddMailboxes(message.get(), GMIME_ADDRESS_TYPE_CC, draft.cc);
    g_mime_message_set_subject(message.get(), draft.subject.toUtf8().constData(), "utf-8");
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "X-Mailer", draft.mailer.toUtf8().constData(), "utf-8");
    // Setting a header replaces one of the same name, so an entry here overrides the fields above,
    // while Date and Message-ID, set below, override it.
    for (const auto &[name, value] : draft.extraHeaders)
        g_mime_object_set_header(GMIME_OBJECT(message.get()), name.constData(), value.constData(), nullptr);
    const std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> now(g_date_time_new_now_local(), g_date_time_unref);
    g_mime_message_set_date(message.get(), now.get());
    const GChars id(g_mime_utils_generate_message_id(DomainOf(draft.fromAddress).constData()));
    g_mime_message_set_message_id(message.get(), id.get());

    const GObjectRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    const GObjectRef<GMimePart> text = TextPart(draft.bodyLines);
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
    const GObjectRef<GMimePart> attachment = AttachmentPart(draft.attachmentPath, draft.attachmentName);
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(attachment.get()));
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));

    // Opened after the attachment, so an unreadable attachment throws before O_TRUNC empties an
    // existing output file. Mode 0600 lets only the owner read a newly created file.
    const GObjectRef<GMimeStream> out =
        OpenFileStreamOrThrow(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0600, "cannot write");
    const std::unique_ptr<GMimeFormatOptions, decltype(&g_mime_format_options_free)> options(
        g_mime_format_options_new(), g_mime_format_options_free);
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options.get(), out.get());
    // The flush is checked as well, since a write error may surface only there. After a failure
    // the partial file is left in place.
    if (written < 0 || g_mime_stream_flush(out.get()) != 0)
        throw Failure(FailureKind::Local, QStringLiteral("cannot write ") + outputPath);
}

} // namespace zorvik
