/*
 * Checks the main window as its user meets it: controls, captions and sizes, start-up in empty and
 * prepared station directories, exit and hide, the layout of every tab, and the summary and push
 * texts on the Status tab. Every test builds its own WindowFixture, which holds the form and a
 * temporary station directory, so no state passes between tests. Station files are written before
 * FormCreate, because start-up turns them into what the window shows; tests that skip FormCreate
 * look at the form as constructed. AnswerNextBox is armed before the click that opens a question.
 */
#include "app/TForm1.h"
#include "app/TabSettings.h"
#include "app/TabStatus.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace zorvik;

using test::AnswerNextBox;
using test::DialUpAt;
using test::Row;
using test::WindowFixture;

// FormCreate is not called, so the controls have to exist once the form is constructed.
TEST(Window, EveryNamedControlOfTheSevenTabsIsThere)
{
    WindowFixture w;
    // These are Qt object names, which findChild looks up at any depth, so a control may move to
    // another tab but not change its name.
    const char *const names[] = {
        "PageControl1",
        "TabStatus",
        "TabSettings",
        "TabExport",
        "TabIMPORT",
        "TabAutoDial",
        "TabReport",
        "TabExtra",
        "Memo1",
        "Button3",
        "Button4",
        "Edit1",
        "Edit2",
        "Edit10",
        "Edit11",
        "Edit3",
        "Edit4",
        "Edit5",
        "Edit6",
        "Edit7",
        "Edit8",
        "ButtonSaveSettings",
        "ButtonInclude",
        "ExportGrid",
        "ButtonSave2",
        "ButtonDeleteConfig",
        "ButtonGAdd",
        "ButtonGEdit",
        "ButtonGDelete",
        "ComboDownload",
        "ComboDO",
        "Label24",
        "MaskEdit1",
        "Button2",
        "ComboUseAutoDial",
        "ComboConType",
        "ComboTime",
        "ComboDialup",
        "ButtonNewDialup",
        "ButtonSaveAutoDial",
        "CheckTime1",
        "CheckTime8",
        "MaskTime1",
        "MaskTime8",
        "EditSname",
        "EditSCall",
        "EditSBBS",
        "CheckListBox1",
        "ButtonSaveReport",
        "UpDown1",
        "StaticText1",
        "SpinEdit1",
        "Label44",
        "Button7",
        "ButtonBackup",
        "ButtonRestore",
        "Button8",
        "ButtonTray",
        "GO",
        "ButtonHide",
        "ButtonLog",
        "Button5",
        "ButtonExit",
        "ProgressBar1",
        "StatusBar1",
        "MainMenu1",
    };
    // EXPECT rather than ASSERT lets one run report every missing name.
    for (const char *name : names)
        EXPECT_NE(w.form->findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;
    // The table holds only the first and last of the numbered time controls; this loop covers 1 to
    // 8.
    for (int n = 1; n <= 8; ++n) {
        EXPECT_NE(w.form->findChild<QWidget *>(QStringLiteral("CheckTime%1").arg(n)), nullptr);
        EXPECT_NE(w.form->findChild<QWidget *>(QStringLiteral("MaskTime%1").arg(n)), nullptr);
    }
    // Menu entries are QAction objects, not widgets, so they need a lookup of their own type.
    for (const char *action : {"About1", "Credits1", "Manual1", "Help1"})
        EXPECT_NE(w.form->findChild<QAction *>(QString::fromLatin1(action)), nullptr) << action;
}

TEST(Window, TabsCaptionsAndMinimumSize)
{
    WindowFixture w;
    QStringList captions;
    // The mnemonic mark is dropped from a copy of the caption, so moving a keyboard shortcut does
    // not break the comparison below.
    for (int i = 0; i < w.form->PageControl1->count(); ++i)
        captions.append(w.form->PageControl1->tabText(i).remove(QLatin1Char('&')));
    EXPECT_EQ(captions, (QStringList{"Status", "Settings", "EXPORT", "IMPORT", "AutoDIAL", "REPORT", "EXTRA"}));
    // Here the mark is kept: the shortcut letters, G and E, are part of what is checked.
    EXPECT_EQ(w.form->GO->text(), QStringLiteral("&GO!"));
    EXPECT_EQ(w.form->ButtonExit->text(), QStringLiteral("&Exit"));
    // It opens at the classic size, which is also its smallest; it can grow.
    EXPECT_EQ(w.form->width(), 410);
    // The menu bar's height depends on style and font, so only the rest is fixed. With a menu bar
    // of 22 pixels the window is 331 high, and so is its minimum.
    EXPECT_EQ(w.form->height() - w.form->menuBar()->sizeHint().height(), 309);
    EXPECT_EQ(w.form->minimumSize(), QSize(410, 309 + w.form->menuBar()->sizeHint().height()));
    // A fixed-size window would have its maximum equal to its minimum and fail here.
    EXPECT_GT(w.form->maximumWidth(), 2000);
    EXPECT_GT(w.form->maximumHeight(), 2000);
}

// Every control the keyboard reaches is named by its label or in words.
TEST(Window, ControlsWithoutLabelHaveAnAccessibleName)
{
    WindowFixture w;
    // A label names a control by being its buddy; text that merely stands beside the control does
    // not count.
    QSet<QWidget *> labelled;
    for (QLabel *label : w.form->findChildren<QLabel *>())
        if (label->buddy())
            labelled.insert(label->buddy());
    for (QWidget *widget : w.form->findChildren<QWidget *>()) {
        // Buttons and labels carry their own text, and the "qt_" names belong to parts inside Qt's
        // own widgets. A new control needs an object name that does not start with "Tab", or this
        // check passes it by.
        if (widget->objectName().isEmpty() || qobject_cast<QAbstractButton *>(widget) ||
            qobject_cast<QLabel *>(widget) || widget->objectName().startsWith(QStringLiteral("Tab")) ||
            widget->objectName().startsWith(QStringLiteral("qt_")) || widget->focusPolicy() == Qt::NoFocus ||
            qobject_cast<QTabWidget *>(widget) || qobject_cast<QMenuBar *>(widget))
            continue;
        const bool named = labelled.contains(widget) || !widget->accessibleName().isEmpty();
        EXPECT_TRUE(named) << widget->objectName().toStdString();
    }
}

TEST(Window, StartUpInAnEmptyDirectory)
{
    WindowFixture w;
    w.form->FormCreate();
    const QDir station(w.dir.path());
    for (const char *name : {"atm", "workdir1", "workdir2", "backup", "mes", "mpart"})
        EXPECT_TRUE(station.exists(QString::fromLatin1(name))) << name;
    // The title names the station.
    EXPECT_EQ(w.form->windowTitle(), QStringLiteral("ZORVIK - station ") + QDir::toNativeSeparators(w.dir.path()) +
                                         QStringLiteral(" - FBB <> Email Forward Build #297"));
    // A path below the home directory is shortened with a tilde, so home plus "/st" becomes
    // "~/st".
    EXPECT_EQ(StationTitle(QDir::homePath() + QStringLiteral("/st")),
              QStringLiteral("ZORVIK - station ~/st - FBB <> Email Forward Build #297"));
    // No AutoDIAL: the link is permanent, nothing is dialled.
    EXPECT_EQ(w.form->StatusPanel[0]->text(), QStringLiteral("ONLINE"));
    // Nothing is set up yet: the window opens where that is done.
    EXPECT_EQ(w.form->currentPage(), Page::Settings);
    // The window is never shown here, so isVisible would be false whatever the label's state;
    // isVisibleTo asks whether it would appear together with its tab.
    EXPECT_TRUE(w.form->tabSettings->LabelFirstRun->isVisibleTo(w.form->tabSettings));
    EXPECT_EQ(w.form->station().AppDir, w.dir.path());
    EXPECT_FALSE(w.form->sessions().lastEnded().isValid());
    const QString memo = w.form->tabStatus->Memo1->toPlainText();
    // The date is a literal, so the test relies on a fixed clock. The prefix also pins the order:
    // the date line comes first, then the AutoDial step.
    EXPECT_TRUE(memo.startsWith(QStringLiteral("   Mon, 5 Jun 2000 14:05:09  123\nReading AutoDial Config\n")))
        << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("Creating Directory MPART for Multipart Message-files")));
    EXPECT_TRUE(station.exists(QStringLiteral("zorvik.log")));
    EXPECT_FALSE(w.form->exitRequested());
}

TEST(Window, StartUpRotatesAnOversizedLogIntoTheMemo)
{
    WindowFixture w;
    QFile log(w.dir.filePath(QStringLiteral("connect.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // Resizing gives the file its 5,000,000 bytes without writing any content. It is closed before
    // FormCreate, since some platforms refuse to rename an open file.
    ASSERT_TRUE(log.resize(5'000'000));
    log.close();
    // The trash is redirected into the temporary directory and created first, so the last check
    // can show that the old log was renamed and not thrown away.
    w.shell.trashDir = w.dir.filePath(QStringLiteral("trash"));
    QDir().mkpath(w.shell.trashDir);
    w.form->FormCreate();
    // The rotation message has to be the very first memo line, ahead of the date line that opens
    // an ordinary start-up.
    EXPECT_TRUE(w.form->tabStatus->Memo1->toPlainText().startsWith(
        QStringLiteral("connect.log too big: kept as connect.log.1, a new one is started\n")));
    EXPECT_FALSE(QFile::exists(w.dir.filePath(QStringLiteral("connect.log"))));
    EXPECT_TRUE(QDir(w.shell.trashDir).isEmpty());
}

TEST(Window, ExitAnsweredNoKeepsRunningAndYesEnds)
{
    WindowFixture w;
    w.form->FormCreate();
    // The click returns only after its box is closed, so the answer is armed first, and once for
    // each box.
    AnswerNextBox(QMessageBox::No);
    w.form->ButtonExitClick();
    EXPECT_FALSE(w.form->exitRequested());
    AnswerNextBox(QMessageBox::Yes);
    w.form->ButtonExitClick();
    EXPECT_TRUE(w.form->exitRequested());
}

TEST(Window, ExitWithParametersDoesNotAsk)
{
    // With a program argument no answer is armed: a question would leave the click waiting.
    WindowFixture w({QStringLiteral("NONE")});
    w.form->ButtonExitClick();
    EXPECT_TRUE(w.form->exitRequested());
    EXPECT_EQ(w.form->exitCode(), 0);
}

TEST(Window, HideWithoutATrayMinimisesAndTheTrayClickRestoresTheTab)
{
    WindowFixture w;
    w.form->show();
    // Index 3 is IMPORT, not the first tab, so the last check can tell a kept tab from a reset
    // one.
    w.form->PageControl1->setCurrentIndex(3);
    w.form->ButtonHideClick();
    // The tray handler is called directly, so no real tray icon has to be clicked.
    w.form->WinTaskbar1Click();
    EXPECT_TRUE(w.form->isVisible());
    EXPECT_FALSE(w.form->isMinimized());
    EXPECT_EQ(w.form->PageControl1->currentIndex(), 3);
}

// Renders every tab; with ZORVIK_SCREENSHOTS set the pictures are saved there.
// Every visible control must lie inside its parent: nothing clipped.
TEST(Window, EveryTabRendersWithNothingClipped)
{
    WindowFixture w;
    // AutoDial on a dial-up link shows the most controls: the entry list and the eight times.
    w.files().autoDial(DialUpAt({QStringLiteral("08:00"), QStringLiteral("12:30")}));
    w.form->FormCreate();
    w.form->show();
    const QString out = qEnvironmentVariable("ZORVIK_SCREENSHOTS");
    for (int i = 0; i < w.form->PageControl1->count(); ++i) {
        w.form->PageControl1->setCurrentIndex(i);
        // Layout and resize events of the newly chosen page must be delivered first; before that
        // the geometry may be out of date.
        QApplication::processEvents();
        const QTabBar *bar = w.form->PageControl1->tabBar();
        EXPECT_LE(bar->tabRect(bar->count() - 1).right(), bar->width()) << "the tabs do not fit";
        const QPixmap shot = w.form->grab();
        // A pixmap's size counts device pixels, so this holds at a scale factor of 1; at 2, a
        // window 410 wide gives a picture 820 wide.
        EXPECT_EQ(shot.size(), w.form->size());
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            shot.save(QStringLiteral("%1/tab%2-%3.png").arg(out).arg(i).arg(w.form->PageControl1->tabText(i)));
        }
        QWidget *page = w.form->PageControl1->currentWidget();
        for (QWidget *child : page->findChildren<QWidget *>()) {
            // Popups such as a combo box's list are windows of their own, placed in screen
            // coordinates, so comparing them with their parent would mean nothing.
            if (!child->isVisible() || !child->parentWidget() || child->isWindow())
                continue;
            // A child's geometry is in its parent's coordinates, so the two compare directly. In a
            // parent 100 wide, a child at 60 with width 41 sticks out by one pixel and fails.
            const QRect inside = child->parentWidget()->rect();
            EXPECT_TRUE(inside.contains(child->geometry()))
                << w.form->PageControl1->tabText(i).toStdString() << ": " << child->objectName().toStdString() << " "
                << child->metaObject()->className();
            if (auto *button = qobject_cast<QAbstractButton *>(child); button && !button->text().isEmpty()) {
                // The mnemonic mark is not drawn as a character, so it must not add to the
                // measured width.
                const QString text = QString(button->text()).remove(QLatin1Char('&'));
                // The 8 pixels leave room around the text: a caption 40 wide needs a button of at
                // least 48.
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(text) + 8)
                    << "button clipped: " << text.toStdString();
            }
            if (auto *label = qobject_cast<QLabel *>(child); label && !label->text().isEmpty()) {
                // A label that wraps needs the height of its lines at its width.
                if (label->wordWrap())
                    EXPECT_GE(child->height(), label->heightForWidth(child->width()))
                        << "label clipped: " << label->text().toStdString();
                else
                    EXPECT_GE(child->width(), label->sizeHint().width())
                        << "label clipped: " << label->text().toStdString();
            }
        }
    }
}

TEST(Window, TheStatusTabSaysInOneLineWhatWaitsAndHowTheLastSessionEnded)
{
    struct Case {
        const char *history;
        const char *summary;
    };
    // What waited when the last session ended is not said a second time.
    const Case cases[] = {
        {"2026-06-15T10:42:07\tfailed\t550 5.1.1 no such user\n",
         "1 archive waiting, last session 10:42 failed: 550 5.1.1 no such user"},
        {"2026-06-15T10:42:07\ttemporary\tSMTP: Connection to 127.0.0.1:25 refused - 2 archives waiting\r\n",
         "1 archive waiting, last session 10:42 temporary: SMTP: Connection to 127.0.0.1:25 refused"},
    };
    for (const Case &c : cases) {
        WindowFixture w;
        // One export row and its one zip make "1 archive waiting". The second history line ends
        // with 2 archives, yet 1 is expected: the count comes from the directory as it is now, and
        // the old count is cut off the result.
        w.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))});
        w.write(QStringLiteral("gate.zip"), "zip");
        w.write(QStringLiteral("history.log"), c.history);
        w.form->FormCreate();
        EXPECT_EQ(w.form->tabStatus->Summary->text(), QString::fromLatin1(c.summary));
        // The whole line stays readable at the smallest window.
        EXPECT_TRUE(w.form->tabStatus->Summary->wordWrap());
    }
}

// The Status tab says whether push is on and what each watch does; a station
// without push says off.
TEST(Window, TheStatusTabShowsWhetherPushIsOnAndItsWatches)
{
    for (const bool on : {false, true}) {
        // Adds the value of the loop to each failure message, since both rounds run the same
        // checks.
        SCOPED_TRACE(on);
        WindowFixture w;
        ImportSettings import;
        import.DownloadMode = DownloadChoice::AllMail;
        import.ImportAction = ImportActionChoice::MailIn;
        import.PushOn = on;
        // Only PushOn differs between the two rounds, so the change of text comes from that switch
        // alone.
        w.files().import(import);
        w.form->FormCreate();
        const QLabel *push = w.form->findChild<QLabel *>(QStringLiteral("LabelPush"));
        ASSERT_NE(push, nullptr);
        // Push being on does not mean that mail is watched: without IMAP the second line gives the
        // reason.
        EXPECT_EQ(push->text(), on ? QStringLiteral("Push: on\nReceive: not watched (push receive needs IMAP)")
                                   : QStringLiteral("Push: off"));
        // A screen reader must get the same words as the eye, so the accessible name has to be
        // updated together with the text.
        EXPECT_EQ(push->accessibleName(), push->text());
        EXPECT_TRUE(push->wordWrap());
    }
}
