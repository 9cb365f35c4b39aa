// ZIP extraction: whatever an archive holds lands in the target folder only.
#include "FuzzInput.h"

#include "platform/ZipArchive.h"

#include <QDir>
#include <QDirIterator>

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString archive = fuzz::WriteInput(QStringLiteral("archive.zip"), fuzz::Bytes(data, size));
    const QString target = fuzz::EmptyFolder(QStringLiteral("target"));
    const ZipExtractResult result = ExtractZip(archive, target);
    // Refusal covers the archive as a whole: no entry may have been written before it.
    if (!result.refused.isEmpty() && !QDir(target).isEmpty())
        fuzz::Broken("a refused archive wrote files");
    // Hidden and System bring in dot files and broken links, which a plain listing would leave
    // out.
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int found = 0;
    while (it.hasNext()) {
        const QFileInfo info(it.nextFileInfo());
        // absolutePath is the folder that holds the entry, so a file in a subfolder fails here, as
        // does the subfolder itself. The link test is separate because isFile follows links.
        if (info.absolutePath() != QDir(target).absolutePath() || !info.isFile() || info.isSymLink())
            fuzz::Broken("extraction wrote something other than a plain file of the target folder");
        ++found;
    }
    // Fewer files than names is accepted.
    if (found > result.extracted.size())
        fuzz::Broken("more files than the result names");
    // Nothing may land beside the target.
    if (QDir(fuzz::Scratch()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() > 4)
        fuzz::Broken("extraction wrote beside its target");
    return 0;
}
