/*
 * Parses the raw bytes of a mail with GMime and copies what tests compare into a Parsed of Qt
 * values. Headers are read from any message that parses; text and attachment are filled only for a
 * multipart of exactly two parts, the first taken as the text and the second as the attachment.
 */
#include <gmime/gmime.h>

#include "support/MimeRead.h"

#include "platform/GMimeInit.h"
#include "platform/MimeStreams.h"

namespace zorvik::test {

Parsed Parse(const QByteArray &bytes)
{
    EnsureGMime();
    Parsed p;
    const GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    const GObjectRef<GMimeMessage> message = ParseMessage(stream.get());
    // Bytes that give no message return a Parsed with every field empty.
    if (!message)
        return p;
    // GMime returns null for a missing header, which becomes an empty QString.
    const auto header = [&](const char *name) {
        return QString::fromUtf8(g_mime_object_get_header(GMIME_OBJECT(message.get()), name));
    };
    p.subject = QString::fromUtf8(g_mime_message_get_subject(message.get()));
    p.from = header("From");
    p.to = header("To");
    p.cc = header("Cc");
    p.mailer = header("X-Mailer");
    p.date = header("Date");
    p.messageId = header("Message-Id");
    GMimeObject *body = g_mime_message_get_mime_part(message.get());
    if (GMIME_IS_MULTIPART(body) && g_mime_multipart_get_count(GMIME_MULTIPART(body)) == 2) {
        for (int i = 0; i < 2; ++i) {
            GMimePart *part = GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(body), i));
            const GObjectRef<GMimeStream> out(g_mime_stream_mem_new());
            // Writing the content out undoes the transfer encoding, so a base64 attachment arrives
            // as its original bytes. The charset is not converted.
            g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), out.get());
            // The array belongs to the stream, so its bytes are copied before out goes away.
            GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
            const QByteArray data(reinterpret_cast<const char *>(array->data), qsizetype(array->len));
            if (i == 0) {
                const GChars type(
                    g_mime_content_type_get_mime_type(g_mime_object_get_content_type(GMIME_OBJECT(part))));
                // Only the charset's value is appended, for example "text/plain; utf-8".
                p.textType = QString::fromUtf8(type.get()) + QStringLiteral("; ") +
                             QString::fromUtf8(g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"));
                p.text = data;
            } else {
                p.attachmentName = QString::fromUtf8(g_mime_part_get_filename(part));
                p.attachment = data;
            }
        }
    }
    return p;
}

} // namespace zorvik::test
