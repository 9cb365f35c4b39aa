#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zorvik {

// partners.cfg in the station directory: who may send traffic into the BBS.
// One partner per line, "ADDRESS [PUBLIC-KEY]"; blank lines and lines
// starting with "#" are ignored. A partner with a key must sign; one without
// is checked by its From address alone.
struct Partner {
    QString address;      // as written; compared without letter case
    QByteArray publicKey; // empty: address only
};

struct PartnerList {
    QList<Partner> partners;
    // No file, or no partner in it: every sender is accepted.
    bool acceptsAll() const { return partners.isEmpty(); }
    const Partner *find(const QString &address) const;
};

inline constexpr char PartnersFileName[] = "partners.cfg";

// The lines of a partners file; raises Failure::settings (FILE:LINE) for a
// line that cannot be used, so nothing runs on a half-read list.
PartnerList ParsePartners(const QStringList &lines, const QString &fileName);
// partners.cfg of the station directory; a missing file gives an empty list.
PartnerList ReadPartners(const QString &stationDir);

} // namespace zorvik
