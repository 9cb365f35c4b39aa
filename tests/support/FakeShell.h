#pragma once

#include "platform/Shell.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QStringList>

namespace zorvik::test {

// Records what the program asked of the desktop. The trash is a folder of the
// test's own; runAndWait really runs the program (tests need batch files run).
class FakeShell : public Shell {
public:
    QString trashDir; // empty: the system has no trash
    bool trashFails = false;
    QStringList trashed;  // absolute paths moved to the trash
    QStringList detached; // program + arguments, joined by " "
    QStringList opened;
    int beeps = 0;
    bool refuseToStart = false;
    bool openFails = false; // no desktop application opens anything

    TrashResult moveToTrash(const QString &absolutePath) override
    {
        if (trashDir.isEmpty())
            return TrashResult::NoTrash;
        if (trashFails)
            return TrashResult::Failed;
        const QString target = trashDir + QStringLiteral("/") + QString::number(trashed.size()) + QStringLiteral("-") +
                               QFileInfo(absolutePath).fileName();
        if (!QDir().rename(absolutePath, target))
            return TrashResult::Failed;
        trashed.append(absolutePath);
        return TrashResult::Trashed;
    }
    bool runAndWait(const QString &program, const QStringList &arguments) override
    {
        ran.append((QStringList{program} + arguments).join(QLatin1Char(' ')));
        if (refuseToStart)
            return false;
        return real.runAndWait(program, arguments);
    }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        detached.append((QStringList{program} + arguments).join(QLatin1Char(' ')));
        return true;
    }
    bool openWithDefaultApp(const QString &fileOrUrl) override
    {
        opened.append(fileOrUrl);
        return !openFails;
    }
    void beep() override { ++beeps; }

    QStringList ran;

private:
    SystemShell real;
};

} // namespace zorvik::test
