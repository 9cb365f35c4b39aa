#pragma once

#include <QDialog>

class QPlainTextEdit;
class QTextBrowser;

namespace zorvik {

// A log shown inside the program, read-only, scrolled to its end: for
// desktops where no application opens text files.
class FileViewer : public QDialog {
    Q_OBJECT
public:
    FileViewer(const QString &path, QWidget *parent = nullptr);

    QPlainTextEdit *Text;
};

// The manual shown inside the program, with its links, for desktops where no
// browser opens it; the title names the file.
class ManualViewer : public QDialog {
    Q_OBJECT
public:
    ManualViewer(const QString &path, QWidget *parent = nullptr);

    QTextBrowser *Text;
};

} // namespace zorvik
