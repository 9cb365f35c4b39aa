#include "platform/SafeName.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace zorvik {

namespace {

// The extension kept in front of a cut: ".zip" of "long name.zip", when it is
// short enough to be one.
constexpr qsizetype MaxExtensionBytes = 16;

// At most `bytes` of the UTF-8 text, never cutting a character in two.
QByteArray CutUtf8(const QByteArray &text, qsizetype bytes)
{
    if (text.size() <= bytes)
        return text;
    qsizetype end = std::max<qsizetype>(bytes, 0);
    while (end > 0 && (uchar(text.at(end)) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

} // namespace

QString SafeFileName(const QString &name)
{
    QString plain = name;
    for (QChar &c : plain)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    const QByteArray stored = plain.toUtf8();
    if (stored.size() <= MaxStoredNameBytes)
        return plain;
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    QByteArray extension;
    const qsizetype dot = stored.lastIndexOf('.');
    if (dot > 0 && stored.size() - dot <= MaxExtensionBytes)
        extension = stored.mid(dot);
    const QByteArray tail = "~" + digest + extension;
    const QByteArray base = CutUtf8(stored.left(stored.size() - extension.size()), MaxStoredNameBytes - tail.size());
    return QString::fromUtf8(base + tail);
}

QString EscapedName(const QString &name)
{
    // Control characters (C0, DEL and C1) and the backslash itself as \xNN of
    // their UTF-8 bytes; every other character stays as it is.
    const QByteArray bytes = name.toUtf8();
    const auto escape = [](uchar byte) { return "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0'); };
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes.at(i));
        const bool c1 =
            c == 0xC2 && i + 1 < bytes.size() && uchar(bytes.at(i + 1)) >= 0x80 && uchar(bytes.at(i + 1)) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c == '\\')
            out += escape(c);
        else if (c1) {
            out += escape(c) + escape(uchar(bytes.at(i + 1)));
            ++i;
        } else
            out += char(c);
    }
    return QString::fromUtf8(out);
}

} // namespace zorvik
