/*
 * Reads partners.cfg into the list of senders and looks addresses up in it. ReadPartners fetches
 * the lines and ParsePartners checks them one by one, raising at the first bad line, so a caller
 * gets a complete list or none. The list's own find serves the duplicate check as well.
 */
#include "config/Partners.h"

#include "core/TextFile.h"
#include "platform/Failure.h"
#include "platform/StationKey.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace zorvik {

namespace {

// local@domain, no blanks, no brackets: the bare address of a From line.
bool IsAddress(const QString &text)
{
    // The test for 0 or less covers both a missing "@" (-1) and an empty local part; "x@" fails
    // for its empty domain.
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == text.size() - 1)
        return false;
    // Leaves printable ASCII without the blank; an address with other letters is refused.
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(',') ||
            c == QLatin1Char(';') || c.unicode() >= 0x7f)
            return false;
    return true;
}

} // namespace

// The pointer leads into partners and holds only while that list is neither changed nor destroyed;
// it is null when nobody matches.
const Partner *PartnerList::find(const QString &address) const
{
    const QString wanted = address.trimmed();
    for (const Partner &partner : partners)
        if (partner.address.compare(wanted, Qt::CaseInsensitive) == 0)
            return &partner;
    return nullptr;
}

PartnerList ParsePartners(const QStringList &lines, const QString &fileName)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    PartnerList list;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        // A remark after the key counts as further fields, so "ADDRESS KEY # note" is an error.
        if (fields.size() > 2)
            throw Failure::settings(fileName, i + 1, QStringLiteral("one address and at most one key per line"));
        Partner partner;
        partner.address = fields.at(0);
        if (!IsAddress(partner.address))
            throw Failure::settings(fileName, i + 1,
                                    QStringLiteral("\"%1\" is not an e-mail address").arg(partner.address));
        // Compares without letter case. A second entry would go unseen, since find stops at the
        // first, and its key would have no effect.
        if (list.find(partner.address))
            throw Failure::settings(fileName, i + 1, QStringLiteral("%1 is listed twice").arg(partner.address));
        if (fields.size() == 2) {
            const std::optional<QByteArray> key = ParsePublicKeyText(fields.at(1));
            if (!key)
                throw Failure::settings(
                    fileName, i + 1,
                    QStringLiteral("\"%1\" is not a public key (ed25519: and base64)").arg(fields.at(1)));
            partner.publicKey = *key;
        }
        list.partners.append(partner);
    }
    return list;
}

PartnerList ReadPartners(const QString &stationDir)
{
    const QString path = stationDir + QStringLiteral("/") + QLatin1String(PartnersFileName);
    // A file that is there but cannot be read stops the session: it must
    // never count as "no partners", which would accept every sender.
    if (!QFileInfo::exists(path))
        return {};
    QStringList lines;
    try {
        lines = ReadTextLines(path);
    } catch (const Failure &e) {
        throw Failure::settings(QLatin1String(PartnersFileName), 0, e.text());
    }
    return ParsePartners(lines, QLatin1String(PartnersFileName));
}

} // namespace zorvik
