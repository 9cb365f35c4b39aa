/*
 * Opens files as GMime streams and parses messages from them, returning owning references so
 * callers need no manual unref. The throwing variant wraps the plain one and turns its null result
 * into a local Failure.
 */
#include "platform/MimeStreams.h"

#include "platform/Failure.h"

#include <QFile>

namespace zorvik {

GObjectRef<GMimeStream> OpenFileStream(const QString &path, int flags, int mode, QString *error)
{
    GError *raw = nullptr;
    GObjectRef<GMimeStream> stream(g_mime_stream_fs_open(QFile::encodeName(path).constData(), flags, mode, &raw));
    // Frees the GError on return; its text is copied into *error before that.
    const GErrorOwner reason(raw);
    if (!stream && error)
        *error = reason ? QString::fromUtf8(reason->message) : QString();
    return stream;
}

GObjectRef<GMimeStream> OpenFileStreamOrThrow(const QString &path, int flags, int mode, const char *verb)
{
    QString error;
    GObjectRef<GMimeStream> stream = OpenFileStream(path, flags, mode, &error);
    if (!stream)
        throw Failure(FailureKind::Local, QStringLiteral("%1 %2: %3").arg(QLatin1String(verb), path, error));
    return stream;
}

GObjectRef<GMimeMessage> ParseMessage(GMimeStream *stream)
{
    const GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    return GObjectRef<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

} // namespace zorvik
