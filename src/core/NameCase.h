#pragma once

#include <QString>

namespace zorvik {

class StationCore;

// The path of the entry in a directory whose name equals the given one
// ignoring letter case, as the BBS's documentation and a case-insensitive
// file system treat names: GATE.OUT finds the BBS's gate.out. An exact match
// wins; of several others the first in name order is taken and the choice is
// logged once. Without any match the name is joined as it stands.
QString ResolveName(StationCore &station, const QString &directory, const QString &name);

// The same for a name that may hold folder parts below the directory.
QString ResolvePath(StationCore &station, const QString &directory, const QString &relative);

} // namespace zorvik
