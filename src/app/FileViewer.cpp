/*
 * Two dialogs that show a file inside the program, one as plain text and one as linked pages. Each
 * constructor has the base class set title and tooltip, then creates and fills its own view, and
 * last hands it to place(), which builds the layout around it.
 */
#include "app/FileViewer.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace zorvik {

namespace {

// Logs can grow to megabytes; the newest part is what the sysop wants.
constexpr qint64 ShownBytes = 2'000'000;

} // namespace

ViewerDialog::ViewerDialog(const QString &path, const QString &name, QWidget *parent) : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(tr("%1 - ZORVIK").arg(QFileInfo(path).fileName()));
    setToolTip(QDir::toNativeSeparators(path));
    // Closing deletes the dialog, so it has to be created with new, and a pointer kept by the
    // caller is dangling afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
}

// Call it once per dialog, after the view exists: it installs the dialog's only layout, which also
// takes over the view's geometry.
void ViewerDialog::place(QWidget *view, int width, int height)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so it arrives as rejected(), and reject() also
    // triggers the deletion on close.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(width, height);
}

FileViewer::FileViewer(const QString &path, QWidget *parent) : ViewerDialog(path, QStringLiteral("FileViewer"), parent)
{
    Text = new QPlainTextEdit(this);
    Text->setObjectName(QStringLiteral("FileViewerText"));
    Text->setReadOnly(true);
    Text->setAccessibleName(QDir::toNativeSeparators(path));
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // A file of 5,000,000 bytes is read from offset 3,000,000. The cut can fall inside a line,
        // so the first line shown may be incomplete.
        if (file.size() > ShownBytes)
            file.seek(file.size() - ShownBytes);
        // Logs are Latin-1 with CR LF line ends.
        Text->setPlainText(QString::fromLatin1(file.readAll()).remove(QLatin1Char('\r')));
    } else {
        // The reason takes the place of the text, so the dialog still opens when the file cannot
        // be read.
        Text->setPlainText(tr("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    Text->verticalScrollBar()->setValue(Text->verticalScrollBar()->maximum());
    place(Text, 640, 420);
}

ManualViewer::ManualViewer(const QString &path, QWidget *parent)
    : ViewerDialog(path, QStringLiteral("ManualViewer"), parent)
{
    Text = new QTextBrowser(this);
    Text->setObjectName(QStringLiteral("ManualViewerText"));
    Text->setAccessibleName(tr("ZORVIK manual"));
    // Links inside the manual move within it; nothing is fetched from outside.
    Text->setOpenLinks(true);
    Text->setOpenExternalLinks(false);
    // Relative links in the manual are resolved against this file URL, so the pages they name are
    // looked for beside it.
    Text->setSource(QUrl::fromLocalFile(path));
    place(Text, 640, 480);
}

} // namespace zorvik
