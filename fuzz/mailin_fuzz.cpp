// The MAIL.IN line reader and the BBS text check.
#include "FuzzInput.h"

#include "core/BbsText.h"

#include <QFile>

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString path = fuzz::WriteInput(QStringLiteral("import.txt"), bytes);
    ImportLineReader reader(path);
    reader.open();
    QByteArray line;
    qsizetype total = 0;
    while (reader.next(line)) {
        if (line.contains('\r') || line.contains('\x1a'))
            fuzz::Broken("a line holds its own ending");
        // The answer is not used; the call only has to survive any line.
        EndsBbsMessage(line);
        total += line.size();
        // Lines come without their endings, so together they cannot exceed the input. This also
        // stops a reader that keeps returning the same text.
        if (total > bytes.size())
            fuzz::Broken("more text out than in");
    }
    const QString problem = BbsTextProblem(path);
    // An empty problem text means the file was accepted.
    if (problem.isEmpty() && bytes.contains('\0'))
        fuzz::Broken("text with NUL bytes passed as BBS text");
    // The copy into MAIL.IN: every line ends in CR LF, with and without a filter.
    for (bool filtered : {false, true}) {
        QFile out(fuzz::Scratch() + QStringLiteral("/mail.in"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::Broken("cannot write the copy");
        // The filter changes nothing; it is there to send the same input through the filtering
        // path, whose result must meet the same rule.
        if (filtered)
            CopyImportLines(path, out, [](QByteArray &) {});
        else
            CopyImportLines(path, out);
        // Closing flushes the buffered data before the file is read again.
        out.close();
        QFile copy(out.fileName());
        copy.open(QIODevice::ReadOnly);
        const QByteArray copied = copy.readAll();
        // An empty copy is allowed.
        if (!copied.isEmpty() && !copied.endsWith("\r\n"))
            fuzz::Broken("the copy does not end with CR LF");
    }
    return 0;
}
