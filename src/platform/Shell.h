#pragma once

#include <QString>
#include <QStringList>

namespace zorvik {

// What the program asks of the desktop and the operating system: the trash,
// starting programs, opening documents and the bell.
class Shell {
public:
    enum class TrashResult { Trashed, NoTrash, Failed };

    virtual ~Shell() = default;

    // Moves a file or folder into the desktop trash.
    virtual TrashResult moveToTrash(const QString &absolutePath) = 0;
    // Starts a program and waits for its end without a time limit. False when
    // it could not be started.
    virtual bool runAndWait(const QString &program, const QStringList &arguments) = 0;
    // Starts a program and returns at once.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
    // Opens a file, folder or link (mailto:, https:) with the desktop's default application.
    virtual bool openWithDefaultApp(const QString &fileOrUrl) = 0;
    virtual void beep() = 0;
};

class SystemShell final : public Shell {
public:
    TrashResult moveToTrash(const QString &absolutePath) override;
    bool runAndWait(const QString &program, const QStringList &arguments) override;
    bool startDetached(const QString &program, const QStringList &arguments) override;
    bool openWithDefaultApp(const QString &fileOrUrl) override;
    void beep() override;
    static SystemShell &instance();
};

} // namespace zorvik
