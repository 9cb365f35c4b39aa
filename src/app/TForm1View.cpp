// The window as the engine's View: memo, panels, progress and boxes.
#include "app/TForm1.h"

#include "app/TabStatus.h"
#include "platform/Failure.h"
#include "core/Log.h"
#include "platform/Advice.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSystemTrayIcon>

namespace zorvik {

void TForm1::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        showMessage(MessageKind::Error, TextOf(error));
    }
}

void TForm1::addMemoLine(const QString &line)
{
    // The Status tab keeps the newest line in view (unless scrolled up).
    tabStatus->Memo1->appendPlainText(line);
    if (!sysopSession_)
        return;
    // The stage a failure line belongs to, so the box says which server failed.
    if (line.contains(QLatin1String("SEND SEQUENSE")))
        failureStage_ = QStringLiteral("SMTP: ");
    else if (line.contains(QLatin1String("RECEIVE SEQUENSE")))
        failureStage_ = QStringLiteral("POP3: ");
    if (FailureCaseOf(line) == FailureCase::None)
        return;
    QString text = line;
    if (text.startsWith(QLatin1String("ERROR: ")))
        text.remove(0, 7);
    text.prepend(failureStage_);
    if (!failureLines_.contains(text))
        failureLines_.append(text);
}

void TForm1::clearMemo()
{
    tabStatus->Memo1->clear();
}

void TForm1::setStatusPanel(int panel, const QString &text)
{
    if (panel == 1) {
        activity_ = text;
        // A stop or a long wait keeps its cue until it is over.
        if (cue_.isEmpty()) {
            StatusPanel[1]->setText(text);
            // The whole text, and what to do about a failure it names.
            const QString advice = AdviceFor(text);
            StatusPanel[1]->setToolTip(advice.isEmpty() ? text : tr("%1\n\nWhat to do: %2").arg(text, advice));
        }
    } else if (panel == 0) {
        StatusPanel[0]->setText(text);
        StatusPanel[0]->setToolTip(text);
    }
    if (panel == 1)
        updateTrayToolTip();
}

void TForm1::setProgress(int percent)
{
    ProgressBar1->setValue(percent);
}

void TForm1::processEvents()
{
    QCoreApplication::processEvents();
}

bool TForm1::askYesNo(const QString &question)
{
    if (schedulerSession_)
        return console_.askYesNo(question);
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TForm1::askOkCancel(const QString &text)
{
    if (schedulerSession_)
        return console_.askOkCancel(text);
    return QMessageBox::information(this, windowTitle(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                    QMessageBox::Ok) == QMessageBox::Ok;
}

void TForm1::showMessage(MessageKind kind, const QString &text)
{
    if (schedulerSession_) {
        // Nobody may be at the station: a box would hold the program until
        // someone clicks. The text goes to the log (unless it is there
        // already), the status line and the tray.
        const QString memo = tabStatus->Memo1->toPlainText();
        if (!memo.contains(text))
            WriteLog(station_, text);
        setStatusPanel(1, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        if (WinTaskbar1->isVisible())
            WinTaskbar1->showMessage(QStringLiteral("ZORVIK"), text,
                                     kind == MessageKind::Information ? QSystemTrayIcon::Information
                                                                      : QSystemTrayIcon::Warning);
        return;
    }
    if (sysopSession_ && kind != MessageKind::Information) {
        // Shown once, with the rest, when the session has ended.
        heldBoxes_.append(text);
        return;
    }
    switch (kind) {
    case MessageKind::Information: QMessageBox::information(this, windowTitle(), text); break;
    case MessageKind::Warning: QMessageBox::warning(this, windowTitle(), text); break;
    case MessageKind::Error: QMessageBox::critical(this, windowTitle(), text); break;
    }
}

} // namespace zorvik
