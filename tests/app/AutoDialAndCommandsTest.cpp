/*
 * Drives the main window's tabs, buttons and menu actions with simulated clicks and keys, then
 * checks the files, the station's values and the message boxes that result. Apart from the test of
 * the time field alone, each test builds its own WindowFixture, which provides the station
 * directory and notes what the shell was asked to open. FormCreate has to run before a tab or the
 * station is looked at. An answerer for message boxes must be in place before the step that raises
 * one, and the folder dialog is replaced by a function that returns a path.
 */
#include "WindowFixture.h"
#include "app/Commands.h"
#include "app/FileViewer.h"
#include "app/TabAutoDial.h"
#include "app/TabExtra.h"
#include "app/TabSettings.h"
#include "app/TimeField.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextBrowser>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace zorvik;
using test::AnswerNextBox;
using test::WindowFixture;

namespace {

// Qt sends activated for a choice made by the user, not for setCurrentIndex, so it is emitted by
// hand to reach the handlers that listen for it.
void Choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

} // namespace

TEST(AutoDialTab, DefaultsWithoutAFile)
{
    WindowFixture w;
    // No autodial.cfg is written before this, so the values below are the program's own defaults.
    w.form->FormCreate();
    TabAutoDial *tab = w.form->tabAutoDial;
    EXPECT_EQ(tab->ComboUseAutoDial->currentText(), QStringLiteral("No"));
    EXPECT_EQ(tab->ComboConType->currentIndex(), 0);
    // Index 7 stands for the fixed times, as the table of the next test shows; the interval has
    // its default of 90 minutes even while it is not in use.
    EXPECT_EQ(tab->ComboTime->currentIndex(), 7);
    EXPECT_EQ(w.form->station().IntervalMinutes, 90);
    EXPECT_FALSE(w.form->station().AutoDialOn);
    EXPECT_TRUE(w.form->station().PermanentLink) << "AutoDial off: nothing is dialled";
    EXPECT_EQ(w.form->station().DialEntryName, QStringLiteral("ZORVIK"));
}

TEST(AutoDialTab, ControlsShownForEachMode)
{
    // The three numbers are combo box indexes: use 0 is "Yes" and 1 is "No", time 7 means fixed
    // times and the lower ones used here an interval. The first four flags say which controls must
    // be visible, the last whether the link counts as permanent.
    struct Case {
        int use, connection, time;
        bool conType, timeList, dialUp, slots, permanent;
    };
    // In the second case index 3 would mean an interval on a permanent link, but dial-up hides the
    // time list and shows the slots whatever it holds.
    const Case cases[] = {
        {1, 0, 7, false, false, false, false, true}, // not "Yes": nothing
        {0, 0, 3, true, false, true, true, false},   // dial-up: fixed times, entry, New
        {0, 1, 3, true, true, false, false, true},   // permanent, interval
        {0, 1, 7, true, true, false, true, true},    // permanent, fixed times
        {0, -1, 2, true, true, false, false, true},  // no connection chosen counts as permanent
    };
    WindowFixture w;
    w.form->FormCreate();
    // A widget counts as visible when its window and page are too, so both are shown before the
    // checks.
    w.form->show();
    w.showPage(Page::AutoDial);
    TabAutoDial *tab = w.form->tabAutoDial;
    // One window goes through the cases in turn, so each case also shows that the controls of the
    // one before were put away.
    for (const Case &c : cases) {
        Choose(tab->ComboTime, c.time);
        Choose(tab->ComboConType, c.connection);
        Choose(tab->ComboUseAutoDial, c.use);
        const std::string what =
            std::to_string(c.use) + "/" + std::to_string(c.connection) + "/" + std::to_string(c.time);
        EXPECT_EQ(tab->ComboConType->isVisible(), c.conType) << what;
        EXPECT_EQ(tab->ComboTime->isVisible(), c.timeList) << what;
        EXPECT_EQ(tab->ComboDialup->isVisible(), c.dialUp) << what;
        EXPECT_EQ(tab->ButtonNewDialup->isVisible(), c.dialUp) << what;
        // The first time field and the last check box stand for the whole block of slots.
        EXPECT_EQ(tab->MaskTime[0]->isVisible(), c.slots) << what;
        EXPECT_EQ(tab->CheckTime[7]->isVisible(), c.slots) << what;
        EXPECT_EQ(w.form->station().PermanentLink, c.permanent) << what;
        EXPECT_EQ(w.form->station().AutoDialOn, c.use == 0) << what;
    }
}

// A time is typed into the field as it stands, "  :  ", wherever the click
// put the cursor: digits take the blanks' places and step over the colon.
TEST(AutoDialTab, TimesAreTypedIntoTheBlanksOfTheField)
{
    // The text and cursor position to start from, then the number of backspaces, the keys typed
    // after them and the text expected in the end.
    struct Case {
        const char *before;
        int cursor; // -1: a click at the field's right end
        const char *keys;
        int backspaces;
        const char *after;
    };
    // The fourth case step by step: from "11:27" two backspaces give "11:2 " and "11:  ", and
    // typing 45 fills the blanks to "11:45". The field keeps its five characters throughout.
    const Case cases[] = {
        {"", -1, "1127", 0, "11:27"},   // the sysop clicks into an empty field and types
        {"", -1, "11:27", 0, "11:27"},  // with the colon typed as well
        {" 6:30", 0, "0", 0, "06:30"},  // a digit takes the held hour's blank
        {"11:27", 5, "45", 2, "11:45"}, // Backspace blanks the minutes, the new ones take their place
        {"11:27", 3, "", 1, "1 :27"},   // Backspace behind the colon blanks the hour's second digit
        {"08:15", 5, "9", 0, "08:15"},  // nothing goes past the end
    };
    // Each case gets a new field, so neither text nor cursor position carries over from the one
    // before.
    for (const Case &c : cases) {
        TimeField field;
        field.setTimeText(QString::fromLatin1(c.before));
        field.show();
        // Three pixels from the right edge lies behind the blanks, so the click puts the cursor at
        // the end. Typing must begin at the first blank even so.
        if (c.cursor < 0)
            QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(field.width() - 3, field.height() / 2));
        else
            field.setCursorPosition(c.cursor);
        // The backspaces go first, so that the keys meet the blanks they leave behind.
        for (int i = 0; i < c.backspaces; ++i)
            QTest::keyClick(&field, Qt::Key_Backspace);
        QTest::keyClicks(&field, QString::fromLatin1(c.keys));
        EXPECT_EQ(field.text(), QString::fromLatin1(c.after)) << c.before << " + " << c.keys;
    }
}

TEST(AutoDialTab, SlotsSavedAndReadBack)
{
    WindowFixture w;
    w.form->FormCreate();
    w.form->show();
    w.showPage(Page::AutoDial);
    TabAutoDial *tab = w.form->tabAutoDial;
    // Autodial on and dial-up chosen is a combination that shows the slots, so that focus and keys
    // reach them.
    Choose(tab->ComboUseAutoDial, 0);
    Choose(tab->ComboConType, 0);
    tab->CheckTime[0]->setChecked(true);
    tab->MaskTime[0]->setFocus();
    tab->MaskTime[0]->setCursorPosition(0);
    tab->MaskTime[0]->clear();
    QTest::keyClicks(tab->MaskTime[0], QStringLiteral("6:30"));
    // A line edit sends this signal on Enter or when it loses the focus; neither happens here, so
    // the test sends it before looking at the held text.
    Q_EMIT tab->MaskTime[0]->editingFinished();
    EXPECT_EQ(tab->MaskTime[0]->timeText(), QStringLiteral(" 6:30"));
    tab->CheckTime[1]->setChecked(true);
    // The digits are kept without a range check: "99:99" goes into the file as it stands and reads
    // back as a slot that is on, with hour 99.
    tab->MaskTime[1]->setTimeText(QStringLiteral("99:99"));
    tab->CheckTime[2]->setChecked(true);
    tab->MaskTime[2]->setTimeText(QStringLiteral("08:15"));
    tab->ButtonSaveAutoDial->click();

    const QStringList lines = QString::fromLatin1(w.read(QStringLiteral("autodial.cfg"))).split(QStringLiteral("\r\n"));
    // Four leading lines, two lines for each of the eight slots and the empty piece behind the
    // last line end: 4 + 16 + 1 = 21.
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines.mid(0, 10), (QStringList{"0", "0", "7", "", "1", " 6:30", "1", "99:99", "1", "08:15"}));
    // The time of the eighth slot, which was not filled in: two blanks on either side of the
    // colon.
    EXPECT_EQ(lines[19], QStringLiteral("  :  "));
    const Station &s = w.form->station();
    EXPECT_FALSE(s.TimeSlots[0].SlotOn) << "a one-digit hour is held with a blank: the slot stays off";
    EXPECT_TRUE(s.TimeSlots[1].SlotOn);
    EXPECT_EQ(s.TimeSlots[1].SlotHour, 99);
    EXPECT_TRUE(s.TimeSlots[2].SlotOn);
    EXPECT_EQ(s.TimeSlots[2].SlotMinute, 15);

    // A checked slot whose field was emptied reads back disabled, keeping its time.
    tab->MaskTime[2]->setTimeText(QString());
    tab->ButtonSaveAutoDial->click();
    EXPECT_FALSE(s.TimeSlots[2].SlotOn);
    EXPECT_TRUE(tab->CheckTime[2]->isChecked());
    // Leaving the page and coming back fills the field again from the time the station kept, in
    // place of the emptied text.
    w.showPage(Page::Status);
    w.showPage(Page::AutoDial);
    EXPECT_EQ(tab->MaskTime[2]->timeText(), QStringLiteral("08:15"));

    // "No" stops scheduling at once, before any save.
    Choose(tab->ComboUseAutoDial, 1);
    EXPECT_FALSE(s.AutoDialOn);
}

TEST(Commands, TrayButtonTwiceRestoresTheFlagFile)
{
    WindowFixture w;
    // Set before FormCreate, so that the test does not depend on whether the desktop it runs on
    // has a tray.
    w.form->trayAvailable = [] { return true; };
    w.form->FormCreate();
    TabExtra *tab = w.form->tabExtra;
    tab->ButtonTray->click();
    EXPECT_EQ(w.read(QStringLiteral("taskicon")), QByteArray("Do not delete this Zorvik flag-file.\r\n"));
    EXPECT_EQ(tab->ButtonTray->text(), QStringLiteral("Running &Zorvik as Tray Icon on startup."));
    w.shell.trashDir = w.path(QStringLiteral("trash"));
    // The trash folder must exist before the second click, which does away with the flag file.
    QDir().mkpath(w.shell.trashDir);
    tab->ButtonTray->click();
    EXPECT_FALSE(QFile::exists(w.path(QStringLiteral("taskicon"))));
    EXPECT_EQ(tab->ButtonTray->text(), QStringLiteral("Running &Zorvik normal on startup."));
}

TEST(Commands, OpenTheLogsIncludeTextBackupFolderAndManual)
{
    // The manual goes into the program's data folder; keep it out of the real one.
    QStandardPaths::setTestModeEnabled(true);
    WindowFixture w;
    w.form->FormCreate();
    // The six actions up to the manual's two menu entries must appear in shell.opened in this
    // order; the manual's path stands there twice because both entries open it.
    w.form->ButtonLogClick();
    w.form->tabExtra->Button8->click();
    w.form->ButtonIncludeClick();
    w.form->Button5Click();
    w.form->findChild<QAction *>(QStringLiteral("Manual1"))->trigger();
    w.form->findChild<QAction *>(QStringLiteral("Help1"))->trigger();
    const QString manual = ManualPath();
    EXPECT_EQ(w.shell.opened,
              (QStringList{w.path(QStringLiteral("zorvik.log")), w.path(QStringLiteral("connect.log")),
                           w.path(QStringLiteral("include.txt")), w.path(QStringLiteral("backup")), manual, manual}));
    EXPECT_TRUE(QFile::exists(w.path(QStringLiteral("include.txt"))));
    QFile copy(manual);
    // The path handed to the shell must lead to a real file, and its title shows that it is the
    // manual.
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().contains("<title>ZORVIK manual</title>"));
    EXPECT_FALSE(QFileInfo::exists(w.path(QStringLiteral("doc")))) << "no doc folder in the station directory";
    EXPECT_FALSE(manual.startsWith(w.dir.path()));
}

// Where no desktop application opens a file, the logs are shown inside the
// program and the other files are named in a box: nothing fails silently.
TEST(Commands, WithoutALauncherLogsShowInsideAndPathsAreNamed)
{
    QStandardPaths::setTestModeEnabled(true);
    WindowFixture w;
    w.form->FormCreate();
    // Switched on after FormCreate and before the first click, so each attempt to open something
    // below takes the way without a desktop application.
    w.shell.openFails = true;
    w.write(QStringLiteral("connect.log"), "Mon, 5 Jun 2000 14:05:09  123 : Connected to Internet.\r\n");
    w.form->tabExtra->Button8->click();
    auto *viewer = w.form->findChild<FileViewer *>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->Text->isReadOnly());
    // The CR LF of the file comes out as a single line feed in the viewer's text.
    EXPECT_EQ(viewer->Text->toPlainText(), QStringLiteral("Mon, 5 Jun 2000 14:05:09  123 : Connected to Internet.\n"));
    viewer->close();

    // The answerer stays in place to the end of the test, so a box raised for the manual would be
    // noticed as a second text.
    test::BoxAnswerer answer(QMessageBox::Ok);
    w.form->Button5Click();
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts.at(0).contains(QDir::toNativeSeparators(w.path(QStringLiteral("backup")))));

    // The manual is read inside the program, its file named in the title.
    w.form->findChild<QAction *>(QStringLiteral("Help1"))->trigger();
    auto *manual = w.form->findChild<ManualViewer *>();
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->windowTitle(), QStringLiteral("index.htm - ZORVIK"));
    EXPECT_EQ(manual->toolTip(), QDir::toNativeSeparators(ManualPath()));
    EXPECT_TRUE(manual->Text->isReadOnly());
    EXPECT_TRUE(manual->Text->toPlainText().contains(QStringLiteral("ZORVIK"))) << "the manual's text is shown";
    EXPECT_EQ(answer.texts.size(), 1) << "no box for the manual";
}

TEST(ConfigBackup, RoundTripCancelAndAMissingFile)
{
    WindowFixture w;
    w.form->FormCreate();
    TabExtra *tab = w.form->tabExtra;
    QTemporaryDir disk;
    QString chosen; // empty: the folder dialog was cancelled
    bool askedForRestore = false;
    // The function holds chosen and askedForRestore by reference, so the test can change the
    // dialog's answer between clicks and see which button asked.
    tab->chooseBackupFolder = [&](bool forRestore) {
        askedForRestore = forRestore;
        return chosen;
    };
    // Backup and restore copy bytes: short files show that nothing is read or rewritten on the way.
    w.write(QStringLiteral("zorvik.cfg"), "h\r\n");
    w.write(QStringLiteral("export.cfg"), "1\r\n");
    w.write(QStringLiteral("FRIENDS.grp"), "b@x\r\n");
    const QByteArray logBefore = w.read(QStringLiteral("zorvik.log"));

    // With chosen still empty this is the cancelled case: neither the target folder nor the log
    // may change.
    tab->ButtonBackupClick();
    EXPECT_TRUE(QDir(disk.path()).isEmpty());
    EXPECT_EQ(w.read(QStringLiteral("zorvik.log")), logBefore);

    chosen = disk.path();
    QString closing;
    // The answer is arranged before the click, because the closing box would otherwise wait for a
    // user; its text lands in closing.
    AnswerNextBox(QMessageBox::Ok, &closing);
    tab->ButtonBackupClick();
    EXPECT_FALSE(askedForRestore);
    EXPECT_EQ(closing, QStringLiteral("Backup created in ") + QDir::toNativeSeparators(disk.path()));
    // Sorting by name puts capitals before small letters, hence FRIENDS.grp first. The whole list
    // is compared, so an extra file would fail the test as well.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"FRIENDS.grp", "export.cfg", "zorvik.cfg"}));

    // The station's own copy is altered, so the "h" read back below can have come just from the
    // backup.
    w.write(QStringLiteral("zorvik.cfg"), "changed\r\n");
    test::BoxAnswerer answer(QMessageBox::Ok);
    tab->ButtonRestoreClick();
    EXPECT_TRUE(askedForRestore);
    EXPECT_EQ(w.read(QStringLiteral("zorvik.cfg")), QByteArray("h\r\n"));
    EXPECT_EQ(w.read(QStringLiteral("FRIENDS.grp")), QByteArray("b@x\r\n"));
    QStringList expected;
    // The backup took the three files that existed, so the restore names these five as missing, in
    // this order, before its closing box.
    for (const char *name : {"autodial.cfg", "import.cfg", "extra.cfg", "report.cfg", "include.txt"})
        expected.append(QStringLiteral("File %1 not found.")
                            .arg(QDir::toNativeSeparators(disk.path() + QStringLiteral("/") + QLatin1String(name))));
    expected.append(QStringLiteral("Configuration restored from %1.").arg(QDir::toNativeSeparators(disk.path())));
    EXPECT_EQ(answer.texts, expected);
    // The tabs show what was restored, without a restart.
    EXPECT_EQ(w.form->station().SmtpHost, QStringLiteral("h"));
    // The one line of zorvik.cfg, "h", is the SMTP host. Finding it in the station and in the edit
    // field shows that the file was read again after the copy.
    EXPECT_EQ(w.form->tabSettings->Edit1->text(), QStringLiteral("h"));
    for (const QString &text : answer.texts)
        EXPECT_FALSE(text.contains(QStringLiteral("A:")) || text.contains(QStringLiteral("a:\\")))
            << text.toStdString();
}

// Every settings file travels, the report settings too.
TEST(ConfigBackup, EverySettingsFileGoesAndComesBack)
{
    WindowFixture w;
    w.form->FormCreate();
    TabExtra *tab = w.form->tabExtra;
    QTemporaryDir disk;
    tab->chooseBackupFolder = [&](bool) { return disk.path(); };
    const QStringList names{"zorvik.cfg", "autodial.cfg", "import.cfg", "export.cfg",
                            "extra.cfg",  "report.cfg",   "include.txt"};
    // Each file holds its own name: the copy back is checked byte for byte.
    for (const QString &name : names)
        w.write(name, name.toLatin1() + "\r\n");

    // One answerer serves the boxes of both the backup and the restore.
    test::BoxAnswerer answer(QMessageBox::Ok);
    tab->ButtonBackupClick();
    QStringList saved = names;
    // These names are all in small letters, so this sort agrees with the directory's order by name
    // and the lists can be compared whole.
    saved.sort();
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files, QDir::Name), saved);

    // A file that the restore passed over would still read "changed" afterwards.
    for (const QString &name : names)
        w.write(name, "changed\r\n");
    tab->ButtonRestoreClick();
    for (const QString &name : names)
        EXPECT_EQ(w.read(name), name.toLatin1() + "\r\n") << name.toStdString();
}

TEST(ConfigBackup, ThePartnerListGoesAlongAndTheStationKeyNever)
{
    WindowFixture w;
    w.form->FormCreate();
    TabExtra *tab = w.form->tabExtra;
    QTemporaryDir disk;
    tab->chooseBackupFolder = [&](bool) { return disk.path(); };
    // The sysop's own files (no tab writes them), copied as bytes.
    w.write(QStringLiteral("partners.cfg"), "bob@example.org\r\n");
    w.write(QStringLiteral("station.key"), "ed25519-secret:c2VjcmV0\n");
    test::BoxAnswerer answer(QMessageBox::Ok);
    tab->ButtonBackupClick();
    // The two names are looked for one by one, so whatever else the backup writes into the folder
    // does not matter here.
    const QStringList saved = QDir(disk.path()).entryList(QDir::Files);
    EXPECT_TRUE(saved.contains(QStringLiteral("partners.cfg")));
    EXPECT_FALSE(saved.contains(QStringLiteral("station.key")));

    w.write(QStringLiteral("partners.cfg"), "changed@example.org\r\n");
    tab->ButtonRestoreClick();
    EXPECT_EQ(w.read(QStringLiteral("partners.cfg")), QByteArray("bob@example.org\r\n"));

    // An older backup without the list keeps the station's own.
    QFile::remove(disk.filePath(QStringLiteral("partners.cfg")));
    w.write(QStringLiteral("partners.cfg"), "carol@example.org\r\n");
    tab->ButtonRestoreClick();
    EXPECT_EQ(w.read(QStringLiteral("partners.cfg")), QByteArray("carol@example.org\r\n"));
    // The answerer has gathered the boxes of all three clicks. A missing partner list must not be
    // reported, unlike the missing settings files in the round-trip test.
    EXPECT_TRUE(answer.texts.filter(QStringLiteral("partners.cfg")).isEmpty())
        << answer.texts.join(QLatin1Char('|')).toStdString();
}
