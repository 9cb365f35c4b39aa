/*
 * Drives the settings pages of the main window through their own widgets and checks what reaches
 * the fields, the files on disk and the station held in memory. Most tests put a file in the
 * fixture's folder, open the page so that it is read, change widgets, press the save button and
 * compare the bytes written. Tests that depend on visibility, clicks or painted cells show the
 * window first. A message box is answered by arming AnswerNextBox before the step that opens it.
 * Server checks run on a worker thread, so those tests wait for its end before they read the
 * outcome.
 */
#include "WindowFixture.h"
#include "app/TabExport.h"
#include "app/TabExtra.h"
#include "app/TabImport.h"
#include "app/TabReport.h"
#include "app/TabSettings.h"
#include "app/UpDown.h"
#include "support/MailStack.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>

using namespace zorvik;
using test::AnswerNextBox;
using test::WindowFixture;

namespace {

// Renders the grid and samples one pixel, so a test judges the colour really painted and not a
// value kept in the model. The pixel lies 3 in from the cell's right edge at half its height: a
// cell spanning x 50 to 109 is sampled at 106.
QColor CellColour(QTableWidget *grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    // The grab covers only the visible part of the grid, so the cell is scrolled into it first.
    // The rectangle is asked for after the events have run, because it is in viewport coordinates
    // and moves with scrolling.
    grid->scrollTo(index);
    QApplication::processEvents();
    const QRect cell = grid->visualRect(index);
    // Beside the check mark at the left of the cell.
    return grid->viewport()->grab().toImage().pixelColor(cell.right() - 3, cell.center().y());
}

} // namespace

// The three lines go to Edit1, Edit2 and Edit10, in that order; the other seven fields have no
// line and must end up empty.
TEST(SettingsTab, AThreeLineFileFillsThreeFieldsAndEmptiesSeven)
{
    WindowFixture w;
    TabSettings *tab = w.form->tabSettings;
    // Text is put in beforehand so that an empty field later proves the read cleared it, and Edit1
    // proves that a line in the file replaces what was there.
    for (QLineEdit *edit : {tab->Edit1, tab->Edit11, tab->Edit8, tab->Edit7})
        edit->setText(QStringLiteral("typed"));
    // A short file, as a hand-edit leaves it: no writer writes fewer than ten lines.
    w.write(QStringLiteral("zorvik.cfg"), "smtp.example\r\n2525\r\npop.example\r\n");
    w.showPage(Page::Settings);
    EXPECT_EQ(tab->Edit1->text(), QStringLiteral("smtp.example"));
    EXPECT_EQ(tab->Edit2->text(), QStringLiteral("2525"));
    EXPECT_EQ(tab->Edit10->text(), QStringLiteral("pop.example"));
    for (QLineEdit *edit : {tab->Edit11, tab->Edit3, tab->Edit4, tab->Edit5, tab->Edit6, tab->Edit7, tab->Edit8})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    // A file that ends early still counts as read.
    EXPECT_TRUE(w.form->station().MainSettingsRead);
    EXPECT_EQ(tab->Edit8->echoMode(), QLineEdit::Password);
}

// Test tries the fields as typed, on a worker thread, against the real
// Postfix and Dovecot; the window goes on meanwhile and a second press does
// nothing. The worker is held at its start until the test lets it go.
TEST(SettingsTab, TestTriesTheTypedServersOffTheWindowThreadOnceAtATime)
{
    test::MailStack stack{{QStringLiteral("alice:alice-pw")}};
    // Stops here with the stack's own error text, since the ports used below mean nothing without
    // running servers.
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    WindowFixture w;
    w.form->show();
    w.showPage(Page::Settings);
    TabSettings *tab = w.form->tabSettings;
    tab->Edit1->setText(QStringLiteral("127.0.0.1"));
    tab->Edit2->setText(QString::number(stack.smtpPort));
    tab->Edit10->setText(QStringLiteral("127.0.0.1"));
    tab->Edit11->setText(QString::number(stack.popPort));
    tab->Edit3->setText(QStringLiteral("alice"));
    tab->Edit8->setText(QStringLiteral("alice-pw"));

    // Both are atomic because the worker writes them while the window thread goes on.
    std::atomic<int> runs{0};
    std::atomic<bool> onWindowThread{false};
    // The gate that holds the worker. A shared future can be copied, so the lambda that captures
    // it can be copied too, and a second run, if one slipped through, would wait at the same gate.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QThread *const windowThread = QThread::currentThread();
    // Wraps the real check: it counts the run, notes the thread, waits at the gate and only then
    // goes to the servers. The locals are captured by reference, so they have to outlive the
    // worker, which the wait further down sees to.
    tab->checkConnections = [&, released](const ConnectionCheckSettings &settings) {
        ++runs;
        onWindowThread = QThread::currentThread() == windowThread;
        released.wait();
        return CheckConnections(settings);
    };

    // Were the check run on the window thread, this click would block at the gate and never
    // return, as the gate is opened further down by this same thread.
    QTest::mouseClick(tab->ButtonTest, Qt::LeftButton);
    EXPECT_TRUE(tab->testRunning());
    EXPECT_FALSE(tab->ButtonTest->isEnabled());
    EXPECT_EQ(tab->LabelTest->text(), QStringLiteral("Testing the SMTP and POP3 servers..."));
    // The second press, by mouse, by its Alt+T and by the handler itself.
    QTest::mouseClick(tab->ButtonTest, Qt::LeftButton);
    QTest::keyClick(w.form.get(), Qt::Key_T, Qt::AltModifier);
    tab->ButtonTestClick();
    // The window answers while the worker waits.
    tab->Edit4->setFocus();
    // These keys are handled while the worker still waits at the gate, which shows that the fields
    // stay usable during a test.
    QTest::keyClicks(tab->Edit4, QStringLiteral("Velko"));
    EXPECT_EQ(tab->Edit4->text(), QStringLiteral("Velko"));
    // The gate opens before the wait, or the wait would run its full 30 seconds. qWaitFor keeps
    // processing events, so a result handed back to the window thread can arrive.
    release.set_value();
    EXPECT_TRUE(QTest::qWaitFor([tab] { return !tab->testRunning(); }, 30000));

    // Four presses were made in all: the first click, then one by mouse, one by key and one by the
    // handler. A higher count means that one of the last three got through.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(onWindowThread);
    EXPECT_TRUE(tab->ButtonTest->isEnabled());
    // The first arg fills %1 in both places of the SMTP line. The time is printed first but
    // numbered last, and it comes from the fixture's clock, so the whole text can be compared
    // exactly.
    const QString smtp = QString::number(stack.smtpPort);
    // The outcome says when it was found, and holds until a field changes.
    EXPECT_EQ(
        tab->LabelTest->text(),
        QStringLiteral("Test at %3:\nSMTP 127.0.0.1:%1: connected, no login on port %1 (only 465 and 587 log in)\n"
                       "POP3 127.0.0.1:%2: connected, logged in as alice")
            .arg(smtp)
            .arg(stack.popPort)
            .arg(w.clock.now().toString(QStringLiteral("HH:mm:ss"))));
    EXPECT_FALSE(tab->LabelTest->text().contains(QStringLiteral("alice-pw")));
    EXPECT_FALSE(QFile::exists(w.path(QStringLiteral("zorvik.cfg")))) << "a test saves nothing";
    EXPECT_FALSE(tab->LabelTest->isHidden());
    QTest::keyClicks(tab->Edit1, QStringLiteral("x"));
    EXPECT_TRUE(tab->LabelTest->isHidden()) << "an edit makes the outcome stale";
}

// A station that receives by IMAP has Test check its IMAP server, the folder
// it fetches counted, not POP3 on the IMAP port.
TEST(SettingsTab, TestChecksTheImapServerOfAnImapStation)
{
    test::MailStack stack{{QStringLiteral("alice:alice-pw")}};
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    WindowFixture w;
    w.form->show();
    w.showPage(Page::Settings);
    // The protocol is set straight in the station, with no import.cfg written. The press below
    // takes it from there, while host and port still come from the same two fields that POP3 uses.
    w.form->station().ImportProtocol = MailProtocol::Imap;
    TabSettings *tab = w.form->tabSettings;
    tab->Edit1->setText(QStringLiteral("127.0.0.1"));
    tab->Edit2->setText(QString::number(stack.smtpPort));
    tab->Edit10->setText(QStringLiteral("127.0.0.1"));
    tab->Edit11->setText(QString::number(stack.imapPort));
    tab->Edit3->setText(QStringLiteral("alice"));
    tab->Edit8->setText(QStringLiteral("alice-pw"));

    QTest::mouseClick(tab->ButtonTest, Qt::LeftButton);
    EXPECT_EQ(tab->LabelTest->text(), QStringLiteral("Testing the SMTP and IMAP servers..."));
    // Until the worker is done the label holds the "Testing..." text, so the lines are split only
    // after this.
    EXPECT_TRUE(QTest::qWaitFor([tab] { return !tab->testRunning(); }, 30000));
    const QStringList lines = tab->LabelTest->text().split(QLatin1Char('\n'));
    // The time, the SMTP outcome and the IMAP outcome make three lines. A fatal check, because the
    // third is indexed next.
    ASSERT_EQ(lines.size(), 3) << tab->LabelTest->text().toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("IMAP 127.0.0.1:%1: connected, logged in as alice, folder INBOX: 0 messages")
                            .arg(stack.imapPort));
}

// Leaving a page with unsaved edits asks: Save keeps them in the file,
// Discard reads the file again, Cancel stays on the page with the edits.
TEST(SettingsTab, LeavingWithUnsavedEditsAsksSaveDiscardOrCancel)
{
    WindowFixture w;
    w.form->show();
    TabSettings *tab = w.form->tabSettings;
    // Written before the page opens, so these hosts are the saved state that later edits are
    // measured against.
    w.files().main(test::ServersAt(QStringLiteral("smtp.example"), QStringLiteral("pop.example")));
    w.showPage(Page::Settings);

    // Unchanged: no question.
    w.showPage(Page::Status);
    EXPECT_EQ(w.form->currentPage(), Page::Status);
    w.showPage(Page::Settings);

    tab->Edit1->setText(QStringLiteral("typed"));
    QString question;
    // Armed before the page change, because a modal box holds that call until somebody answers it.
    AnswerNextBox(QMessageBox::Cancel, &question);
    w.showPage(Page::Export);
    EXPECT_EQ(question, QStringLiteral("Settings has unsaved changes. Save them?"));
    EXPECT_EQ(w.form->currentPage(), Page::Settings);
    EXPECT_EQ(tab->Edit1->text(), QStringLiteral("typed"));

    // Cancel left the edit unsaved, so the next attempt to leave has to ask again.
    AnswerNextBox(QMessageBox::Discard);
    w.showPage(Page::Export);
    EXPECT_EQ(w.form->currentPage(), Page::Export);
    w.showPage(Page::Settings);
    EXPECT_EQ(tab->Edit1->text(), QStringLiteral("smtp.example"));
    // The discarded text must be absent from the station as well as from the field, since the
    // station is not the widget and could differ.
    EXPECT_EQ(w.form->station().SmtpHost, QStringLiteral("smtp.example"));

    tab->Edit1->setText(QStringLiteral("kept"));
    AnswerNextBox(QMessageBox::Save);
    w.showPage(Page::Status);
    EXPECT_EQ(w.form->currentPage(), Page::Status);
    // Only the host was edited; port 25 comes through unchanged from the file loaded at the start.
    EXPECT_TRUE(w.read(QStringLiteral("zorvik.cfg")).startsWith("kept\r\n25\r\n"));
    EXPECT_EQ(w.form->StatusPanel[1]->text(), QStringLiteral("Settings saved"));
}

// Every Save says so in the status bar, by the tab's name.
TEST(Window, EverySaveConfirmsInTheStatusBar)
{
    WindowFixture w;
    // Save on the Settings page refuses an empty port, so that page needs a main file with ports.
    // The other pages save without any file of their own.
    w.files().main(test::ServersAt(QStringLiteral("h"), QStringLiteral("p")));
    w.form->show();
    const struct {
        Page page;
        QPushButton *button;
        const char *text;
    } saves[] = {
        {Page::Settings, w.form->tabSettings->ButtonSaveSettings, "Settings saved"},
        {Page::Export, w.form->tabExport->ButtonSave2, "EXPORT saved"},
        {Page::Import, w.form->tabImport->Button2, "IMPORT saved"},
        {Page::Report, w.form->tabReport->ButtonSaveReport, "REPORT saved"},
        {Page::Extra, w.form->tabExtra->Button7, "EXTRA saved"},
    };
    // No answer is armed for a message box here: each page has just been saved when the next one
    // opens, so leaving it raises no question.
    for (const auto &save : saves) {
        w.showPage(save.page);
        // Cleared so that the text found after the click comes from this save and not from an
        // earlier message.
        w.form->StatusPanel[1]->clear();
        save.button->click();
        EXPECT_EQ(w.form->StatusPanel[1]->text(), QString::fromLatin1(save.text));
    }
}

// Ports take digits only, and Save refuses anything but 1 to 65535.
TEST(SettingsTab, PortsAreNumbersFrom1To65535)
{
    WindowFixture w;
    w.form->show();
    TabSettings *tab = w.form->tabSettings;
    w.showPage(Page::Settings);
    tab->Edit2->clear();
    QTest::keyClicks(tab->Edit2, QStringLiteral("5o25"));
    EXPECT_EQ(tab->Edit2->text(), QStringLiteral("525")) << "letters are not taken";

    // The last member is the object name of the field that must get the focus when the save is
    // refused, and null when it goes through.
    const struct {
        const char *smtp;
        const char *pop;
        bool saved;
        const char *field;
    } cases[] = {
        {"25", "110", true, nullptr},     {"1", "65535", true, nullptr}, {"0", "110", false, "Edit2"},
        {"25", "65536", false, "Edit11"}, {"", "110", false, "Edit2"},   {"5o25", "110", false, "Edit2"},
    };
    for (const auto &c : cases) {
        // Removed before each case, so that the file's existence afterwards tells about this save
        // alone.
        QFile::remove(w.path(QStringLiteral("zorvik.cfg")));
        // setText is not keyboard input, so "5o25" arrives here whole, where typing gave "525".
        // The save itself has to refuse it.
        tab->Edit2->setText(QString::fromLatin1(c.smtp)); // as a settings file may hold it
        tab->Edit11->setText(QString::fromLatin1(c.pop));
        EXPECT_EQ(w.form->savePage(Page::Settings), c.saved) << c.smtp << " " << c.pop;
        EXPECT_EQ(QFile::exists(w.path(QStringLiteral("zorvik.cfg"))), c.saved) << c.smtp << " " << c.pop;
        if (!c.saved) {
            // Asked of the tab rather than the application, which gives the child last focused
            // inside the tab even if the window is not the active one.
            ASSERT_NE(tab->focusWidget(), nullptr);
            EXPECT_EQ(tab->focusWidget()->objectName(), QString::fromLatin1(c.field));
            EXPECT_TRUE(w.form->StatusPanel[1]->text().startsWith(QStringLiteral("Not saved: the ")));
        }
    }
}

TEST(ExportTab, WithoutExportCfgOnlyTitlesAfterSaveNumberedRows)
{
    WindowFixture w;
    TabExport *tab = w.form->tabExport;
    w.showPage(Page::Export);
    QStringList titles;
    for (int c = 0; c < 5; ++c)
        titles.append(tab->ExportGrid->horizontalHeaderItem(c)->text());
    EXPECT_EQ(titles, (QStringList{"File#", "Active", "Export Filename:", "To Email-Address / Group:", "Multipart"}));
    // The number column stays empty as long as no export.cfg has been read; the numbers checked
    // below appear after a save and a reopening.
    EXPECT_TRUE(tab->ExportGrid->item(0, 0)->text().isEmpty());

    tab->ExportGrid->item(0, ColumnFile)->setText(QStringLiteral("gate.out"));
    tab->ExportGrid->item(0, ColumnTo)->setText(QStringLiteral("b@x.org"));
    tab->ButtonSave2->click();
    // Leaving and coming back makes the page read export.cfg, so the values below have been
    // through the file.
    w.showPage(Page::Status);
    w.showPage(Page::Export);
    EXPECT_EQ(tab->ExportGrid->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(tab->ExportGrid->item(99, 0)->text(), QStringLiteral("100"));
    EXPECT_EQ(tab->ExportGrid->item(0, ColumnFile)->text(), QStringLiteral("gate.out"));
    EXPECT_EQ(tab->ExportGrid->rowHeight(5), 16);
}

TEST(ExportTab, FlagCellsToggleShowTheirColourAndOddFlagsSaveAsZero)
{
    WindowFixture w;
    // One row takes four lines: active flag, file name, address, multipart flag. The last is " 1"
    // with a leading space, which does not equal "1" and therefore counts as off.
    QByteArray cfg = "0\r\ngate.out\r\nb@x.org\r\n 1\r\n";
    w.write(QStringLiteral("export.cfg"), cfg);
    w.form->show();
    w.showPage(Page::Export);
    TabExport *tab = w.form->tabExport;
    QTableWidget *grid = tab->ExportGrid;
    EXPECT_EQ(CellColour(grid, 0, ColumnActive), QColor(255, 0, 0));
    EXPECT_EQ(CellColour(grid, 0, ColumnMultipart), QColor(255, 0, 0));

    // Item views get their mouse events through the viewport, and visualRect is in its
    // coordinates, so the click is sent there.
    const QRect active = grid->visualRect(grid->model()->index(0, ColumnActive));
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, active.center());
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, active.center());
    // The click changes the station at once, before any save.
    EXPECT_EQ(w.form->station().ExportTable[0].ExportActive, QStringLiteral("1"));
    EXPECT_EQ(CellColour(grid, 0, ColumnActive), QColor(0, 128, 0));
    // A flag cell is never edited in place; a text cell is.
    grid->edit(grid->model()->index(0, ColumnActive));
    // An open cell editor is a QLineEdit below the viewport. The text cell that follows proves
    // this search would find one.
    EXPECT_EQ(grid->viewport()->findChild<QLineEdit *>(), nullptr);
    grid->edit(grid->model()->index(0, ColumnFile));
    EXPECT_NE(grid->viewport()->findChild<QLineEdit *>(), nullptr);

    tab->ButtonSave2->click();
    // The first line went from 0 to 1 by the click, and " 1" was normalised to 0, matching the red
    // it was shown in.
    EXPECT_TRUE(w.read(QStringLiteral("export.cfg")).startsWith("1\r\ngate.out\r\nb@x.org\r\n0\r\n"));
}

TEST(ExportTab, NewGroupFileAppendsGrpAndAsksBeforeEditingAnExistingOne)
{
    WindowFixture w;
    TabExport *tab = w.form->tabExport;
    QString chosen;
    QStringList titles;
    QStringList edited;
    // Stands in for the file dialog. It returns whatever chosen holds at the time of the call, so
    // the test steers each press by setting that variable; an empty string means nothing was
    // picked.
    tab->chooseGroupFile = [&](const QString &title, bool) {
        titles.append(title);
        return chosen;
    };
    // Records the path and writes nothing, so any group file that appears was made by the tab
    // itself.
    tab->editGroup = [&](const QString &path) {
        edited.append(path);
        return false;
    };
    chosen = w.path(QStringLiteral("FRIENDS"));
    tab->ButtonGAddClick();
    chosen = w.path(QStringLiteral("FRIENDS.GRP"));
    tab->ButtonGAddClick();
    // The ending is compared with its case: FRIENDS.GRP does not end in .grp, so it becomes
    // FRIENDS.GRP.grp.
    EXPECT_EQ(edited, (QStringList{w.path(QStringLiteral("FRIENDS.grp")), w.path(QStringLiteral("FRIENDS.GRP.grp"))}));
    // Nothing is written until the editor saves addresses: an empty group stops every session.
    EXPECT_FALSE(QFile::exists(w.path(QStringLiteral("FRIENDS.grp"))));

    w.write(QStringLiteral("FRIENDS.grp"), "b@x.org\r\n");
    chosen = w.path(QStringLiteral("FRIENDS.grp"));
    edited.clear();
    AnswerNextBox(QMessageBox::No);
    tab->ButtonGAddClick();
    EXPECT_TRUE(edited.isEmpty());
    AnswerNextBox(QMessageBox::Yes);
    tab->ButtonGAddClick();
    EXPECT_EQ(edited, QStringList{w.path(QStringLiteral("FRIENDS.grp"))});
    // Yes opens the existing group for editing and must not empty it first.
    EXPECT_EQ(w.read(QStringLiteral("FRIENDS.grp")), QByteArray("b@x.org\r\n"));
    EXPECT_EQ(titles.first(), QStringLiteral("New GroupFile"));

    tab->ButtonGEditClick();
    // The list was cleared before the No and Yes presses, so it holds one path from Yes and one
    // from this button.
    EXPECT_EQ(edited.size(), 2);
    EXPECT_TRUE(w.shell.opened.isEmpty()) << "the program edits groups itself";
    chosen.clear();
    tab->ButtonGDeleteClick();
    EXPECT_TRUE(QFile::exists(w.path(QStringLiteral("FRIENDS.grp"))));
}

TEST(ImportTab, NothingChosenSavesMinusOnesAndTheMailInActionHidesTheDirectory)
{
    WindowFixture w;
    // isVisible is false for every child of a hidden window, so without this the visibility checks
    // below would say nothing about the tab.
    w.form->show();
    w.showPage(Page::Import);
    TabImport *tab = w.form->tabImport;
    // Text that matches no entry counts as no choice and is saved as -1, not as the text.
    tab->ComboDownload->setEditText(QStringLiteral("not an entry"));
    tab->MaskEdit1->setText(QStringLiteral("/SRV/IN"));
    tab->Button2->click();
    EXPECT_EQ(w.read(QStringLiteral("import.cfg")), QByteArray("-1\r\n-1\r\n/SRV/IN\r\n"));
    EXPECT_EQ(w.form->station().ImportAction, ImportActionChoice::NoneChosen);

    tab->ComboDO->setCurrentIndex(2);
    // Qt emits activated only when the user picks an entry, not on setCurrentIndex, so the test
    // emits it to run the tab's handler.
    Q_EMIT tab->ComboDO->activated(2);
    EXPECT_FALSE(tab->MaskEdit1->isVisible());
    EXPECT_FALSE(tab->Label24->isVisible());
    tab->Button2->click();
    // Here the directory field has to be hidden by what the page reads back, as no activated
    // signal is sent this time.
    w.showPage(Page::Status);
    w.showPage(Page::Import);
    EXPECT_FALSE(tab->MaskEdit1->isVisible());
    EXPECT_EQ(tab->ComboDO->currentIndex(), 2);

    tab->ComboDO->setCurrentIndex(0);
    Q_EMIT tab->ComboDO->activated(0);
    EXPECT_TRUE(tab->MaskEdit1->isVisible());
}

TEST(ImportTab, ImapShowsTheFoldersAndPushIsOfferedOnlyOnALinkThatStaysUp)
{
    WindowFixture w;
    w.form->show();
    w.showPage(Page::Import);
    TabImport *tab = w.form->tabImport;
    EXPECT_FALSE(tab->EditFolder->isVisible()) << "POP3 has no folders";
    tab->ComboDownload->setCurrentIndex(2);
    tab->ComboDO->setCurrentIndex(2);
    SetChosen(tab->ComboProtocol, MailProtocol::Imap);
    Q_EMIT tab->ComboProtocol->activated(PositionOf(MailProtocol::Imap));
    ASSERT_TRUE(tab->EditFolder->isVisible());
    tab->EditKeepFolder->setText(QStringLiteral("Gate.Taken"));
    ASSERT_TRUE(tab->CheckPush->isEnabled());
    tab->CheckPush->setChecked(true);
    tab->Button2->click();
    // With IMAP the file has four lines more than the three saved for POP3: the protocol, the two
    // folders, of which the first is empty here, and the push flag.
    EXPECT_EQ(w.read(QStringLiteral("import.cfg")), QByteArray("2\r\n2\r\n\r\n1\r\n\r\nGate.Taken\r\n1\r\n"));
    EXPECT_TRUE(w.form->station().PushOn);

    // The same station on a dial-up link: the box is off and cannot be ticked.
    w.form->station().AutoDialOn = true;
    w.form->station().PermanentLink = false;
    // The station was changed behind the page's back, so the page is reopened to work out again
    // whether push may be offered.
    w.showPage(Page::Status);
    w.showPage(Page::Import);
    EXPECT_FALSE(tab->CheckPush->isEnabled());
    EXPECT_FALSE(tab->CheckPush->isChecked());
    tab->Button2->click();
    // The earlier 1 is not carried along: a box that is switched off saves 0.
    EXPECT_EQ(w.read(QStringLiteral("import.cfg")), QByteArray("2\r\n2\r\n\r\n1\r\n\r\nGate.Taken\r\n0\r\n"));
}

TEST(ImportTab, TypedDirectoryIsUpperCase)
{
    WindowFixture w;
    w.form->show();
    w.showPage(Page::Import);
    // Nine characters are not needed here, only real key presses, since the conversion is expected
    // while typing.
    QTest::keyClicks(w.form->tabImport->MaskEdit1, QStringLiteral("c:\\fbb"));
    EXPECT_EQ(w.form->tabImport->MaskEdit1->text(), QStringLiteral("C:\\FBB"));
}

TEST(ReportTab, CallsignsAreUpperCaseSixCharactersAndOptionsFromTheFile)
{
    WindowFixture w;
    // Hand-written: a flag "1 " no tab writes, and the file ends after two flags.
    w.write(QStringLiteral("report.cfg"), "Velko\r\nZX1ABC\r\nZX3ABC\r\n1 \r\n1\r\n");
    w.form->FormCreate();
    TabReport *tab = w.form->tabReport;
    // "1 " with its trailing space is not "1", so the first option stays off while the second, a
    // plain 1, is on.
    EXPECT_EQ(tab->CheckListBox1->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(tab->CheckListBox1->item(1)->checkState(), Qt::Checked);
    // The file holds two flags, yet the list keeps all ten options.
    EXPECT_EQ(tab->CheckListBox1->count(), 10);
    // Start-up fills the option list, but the text fields wait until the page is opened.
    EXPECT_EQ(tab->EditSname->text(), QString());
    w.form->show();
    w.showPage(Page::Report);
    EXPECT_EQ(tab->EditSname->text(), QStringLiteral("Velko"));
    tab->EditSCall->clear();
    // Nine characters are typed; the first six are kept, in upper case.
    QTest::keyClicks(tab->EditSCall, QStringLiteral("zx9abcdef"));
    EXPECT_EQ(tab->EditSCall->text(), QStringLiteral("ZX9ABC"));
}

TEST(ExtraTab, DefaultsEstimateAndUpDown)
{
    WindowFixture w;
    w.form->FormCreate();
    w.showPage(Page::Extra);
    TabExtra *tab = w.form->tabExtra;
    EXPECT_EQ(tab->SpinEdit1->value(), 500);
    EXPECT_EQ(tab->Label44->text(), QStringLiteral("190 Kb."));
    EXPECT_EQ(tab->StaticText1->text(), QStringLiteral("0"));
    tab->SpinEdit1->setValue(100);
    EXPECT_EQ(tab->Label44->text(), QStringLiteral("38 Kb."));
    tab->SpinEdit1->setValue(101);
    // The figures fit 0.38 Kb for each unit, rounded up: 500 gives 190, 100 gives 38, and 101
    // gives 38.38, shown as 39.
    EXPECT_EQ(tab->Label44->text(), QStringLiteral("39 Kb."));
    tab->UpDown1->setPosition(30);
    // 30 is the upper end, so a step up from there changes nothing.
    tab->UpDown1->stepUp();
    EXPECT_EQ(tab->StaticText1->text(), QStringLiteral("30"));
    EXPECT_EQ(tab->SpinMaxMessage->value(), 256);
    EXPECT_EQ(tab->SpinReserve->value(), 384);
    tab->Button7->click();
    // The lines are the days, the value of SpinEdit1, the maximum message and the reserve. The
    // untouched reserve of 384 is 1.5 times the maximum of 256.
    EXPECT_EQ(w.read(QStringLiteral("extra.cfg")), QByteArray("30\r\n101\r\n256\r\n384\r\n"));
    // The two new fields: what they hold is saved, 0 shows as "none".
    tab->SpinMaxMessage->setValue(0);
    // A reserve set by hand is saved as it stands and is not worked out again from the maximum,
    // which is 0 here.
    tab->SpinReserve->setValue(50);
    EXPECT_EQ(tab->SpinMaxMessage->text(), QStringLiteral("none"));
    tab->Button7->click();
    EXPECT_EQ(w.read(QStringLiteral("extra.cfg")), QByteArray("30\r\n101\r\n0\r\n50\r\n"));
}

// The missing fourth line is derived from the third, 20 × 1.5 = 30, and does not fall back to the
// 384 of a station without a file.
TEST(ExtraTab, MaximumAndReserveFromTheFile)
{
    WindowFixture w;
    w.write(QStringLiteral("extra.cfg"), "1\r\n500\r\n20\r\n"); // an older file: no reserve line
    w.form->FormCreate();
    w.showPage(Page::Extra);
    EXPECT_EQ(w.form->tabExtra->SpinMaxMessage->value(), 20);
    EXPECT_EQ(w.form->tabExtra->SpinReserve->value(), 30) << "1.5 times the maximum when its line is missing";
}

TEST(ExtraTab, FileValuesReachTheFieldsAndTheDaysAreShownUnclamped)
{
    WindowFixture w;
    w.write(QStringLiteral("extra.cfg"), "45\r\n20000\r\n"); // hand-edited: beyond what the tab saves
    w.form->FormCreate();
    w.showPage(Page::Extra);
    // The spin box stops at its upper limit of 9999, and the estimate follows the clamped value:
    // 9999 × 0.38 = 3799.62, shown as 3800. The days label keeps the file's 45 although its
    // up-down control stops at 30.
    EXPECT_EQ(w.form->tabExtra->SpinEdit1->value(), 9999);
    EXPECT_EQ(w.form->tabExtra->StaticText1->text(), QStringLiteral("45"));
    EXPECT_EQ(w.form->tabExtra->UpDown1->position(), 30);
    EXPECT_EQ(w.form->tabExtra->Label44->text(), QStringLiteral("3800 Kb."));
}

TEST(Window, ABadNumberAtStartUpIsReportedAndTheWindowStillStarts)
{
    WindowFixture w;
    w.write(QStringLiteral("extra.cfg"), "many\r\n500\r\n"); // hand-edited: a word for a number
    QString shown;
    // Armed before FormCreate because the box opens while start-up is still reading the files.
    AnswerNextBox(QMessageBox::Ok, &shown);
    w.form->FormCreate();
    // The message gives the file, the line and the text found, so that a hand edit can be put
    // right.
    EXPECT_EQ(shown, QStringLiteral("extra.cfg:1: expected a whole number, found \"many\""));
    EXPECT_FALSE(w.form->exitRequested());
}
