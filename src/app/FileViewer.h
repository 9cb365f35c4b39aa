#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace zorvik {

// A log shown inside the program, read-only, scrolled to its end: for
// desktops where no application opens text files.
class FileViewer : public QDialog {
    Q_OBJECT
public:
    FileViewer(const QString &path, QWidget *parent = nullptr);

    QPlainTextEdit *Text;
};

} // namespace zorvik
