/*
 * Reads import.cfg straight from disk and returns the first thing left undone as a text for the
 * sysop, or an empty text. The checks follow the order of the lines: download mode, action,
 * directory. Each later check matters only when the earlier ones passed, so at most one text comes
 * back.
 */
#include "config/ImportChoice.h"

#include "config/ImportSettings.h"
#include "core/StationCore.h"
#include "core/FileUtils.h"
#include "core/TextFile.h"

#include <QFileInfo>

namespace zorvik {

QString ImportNotChosen(const StationCore &station)
{
    const QString path = station.inAppDir(QStringLiteral("import.cfg"));
    if (!QFileInfo::exists(path))
        return QStringLiteral("IMPORT was never saved: this station fetches no mail. Choose on the IMPORT tab "
                              "which mail to fetch and what to do with it, then Save.");
    QStringList lines;
    try {
        lines = ReadTextLines(path);
    } catch (const std::exception &) {
        return {}; // the settings check names a file that cannot be read
    }
    bool ok = false;
    const int download = LineAt(lines, 0).trimmed().toInt(&ok);
    // toInt gives 0 for text that is no number, so such a line returns the empty text just as a
    // chosen 0 does; only a readable negative number, the list left on its prompt, gives the
    // message.
    if (!ok || download <= 0)
        return download < 0 ? QStringLiteral("IMPORT: no mail to fetch is chosen. Choose on the IMPORT tab which "
                                             "mail to fetch, then Save.")
                            : QString();
    const QString actionText = LineAt(lines, 1).trimmed();
    const int action = actionText.toInt(&ok);
    // An empty line, -1 and a number past the last entry, such as 3, all count as no action
    // chosen.
    if (actionText.isEmpty() || !ok || action < 0 || action > PositionOf(ImportActionChoice::MailIn))
        return QStringLiteral("IMPORT: no action is chosen for fetched mail, so none reaches the BBS. Choose one on "
                              "the IMPORT tab (for a BBS: UNZIP-files -> Create MAIL.IN -> Put in MAIL.IN-DIR), "
                              "then Save.");
    if (action < PositionOf(ImportActionChoice::MailIn)) {
        const QString dir = LineAt(lines, 2).trimmed();
        if (dir.isEmpty())
            return QStringLiteral("IMPORT: no directory is named for fetched files. Name an existing directory on "
                                  "the IMPORT tab, or choose Create MAIL.IN, then Save.");
        // isDir is also false for a plain file of that name, which therefore gets the same
        // message.
        if (!QFileInfo(dir).isDir())
            return QStringLiteral("IMPORT: the directory for fetched files \"%1\" does not exist. Name an existing "
                                  "directory on the IMPORT tab, or choose Create MAIL.IN, then Save.")
                .arg(dir);
    }
    return {};
}

} // namespace zorvik
