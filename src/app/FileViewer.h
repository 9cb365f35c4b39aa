#pragma once

#include <QDialog>

class QPlainTextEdit;
class QTextBrowser;

namespace zorvik {

// What the two viewers share: the title and the tooltip name the file, the
// view sits above a Close button, the dialog is gone once closed.
class ViewerDialog : public QDialog {
    Q_OBJECT
protected:
    ViewerDialog(const QString &path, const QString &name, QWidget *parent);
    // Puts the view above the Close button and gives the dialog its size.
    void place(QWidget *view, int width, int height);
};

// A log shown inside the program, read-only, scrolled to its end: for
// desktops where no application opens text files.
class FileViewer : public ViewerDialog {
    Q_OBJECT
public:
    FileViewer(const QString &path, QWidget *parent = nullptr);

    QPlainTextEdit *Text;
};

// The manual shown inside the program, with its links, for desktops where no
// browser opens it; the title names the file.
class ManualViewer : public ViewerDialog {
    Q_OBJECT
public:
    ManualViewer(const QString &path, QWidget *parent = nullptr);

    QTextBrowser *Text;
};

} // namespace zorvik
