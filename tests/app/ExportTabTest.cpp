// EXPORT refuses on Save what a session would refuse, and its groups are
// edited in the program.
#include "WindowFixture.h"
#include "app/GroupEditor.h"
#include "app/TabExport.h"
#include "app/TabImport.h"
#include "app/TabStatus.h"
#include "config/ImportSettings.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

using namespace zorvik;
using test::AnswerNextBox;
using test::BoxAnswerer;
using test::Row;
using test::WindowFixture;

namespace {

void SetRow(TabExport *tab, int row, const QString &file, const QString &to)
{
    tab->ExportGrid->item(row, ColumnFile)->setText(file);
    tab->ExportGrid->item(row, ColumnTo)->setText(to);
}

} // namespace

// A destination that is neither an address nor a group file with an
// address is refused by its row, active or not; the cursor goes to it.
TEST(ExportTab, SaveRefusesADestinationASessionWouldRefuse)
{
    WindowFixture w;
    w.write(QStringLiteral("EMPTY.grp"), "\r\n");
    w.write(QStringLiteral("FRIENDS.grp"), "a@x.org\r\n");
    w.form->show();
    w.showPage(Page::Export);
    TabExport *tab = w.form->tabExport;
    const struct {
        const char *to;
        const char *says; // empty: saved
    } cases[] = {
        {"nobody here",
         "Row 7: \"nobody here\" is neither an e-mail address nor a group file (there is no nobody here.grp"},
        {"", "Row 7 (gate.out) has no destination"},
        {"EMPTY", "Row 7: the group file EMPTY.grp holds no address"},
        {"b@", "Row 7: \"b@\" is not an e-mail address"},
        {"FRIENDS", ""},
        {"b@x.org", ""},
    };
    for (const auto &c : cases) {
        QFile::remove(w.path(QStringLiteral("export.cfg")));
        SetRow(tab, 0, QStringLiteral("first.out"), QStringLiteral("a@x.org"));
        SetRow(tab, 6, QStringLiteral("gate.out"), QString::fromLatin1(c.to));
        QString box;
        if (*c.says)
            AnswerNextBox(QMessageBox::Ok, &box);
        const bool saved = w.form->savePage(Page::Export);
        EXPECT_EQ(saved, *c.says == '\0') << c.to;
        EXPECT_EQ(QFile::exists(w.path(QStringLiteral("export.cfg"))), saved) << c.to;
        if (*c.says) {
            EXPECT_TRUE(box.startsWith(QStringLiteral("EXPORT not saved. ") + QString::fromLatin1(c.says)))
                << box.toStdString();
            EXPECT_EQ(tab->ExportGrid->currentRow(), 6);
            EXPECT_EQ(tab->ExportGrid->currentColumn(), ColumnTo);
        } else {
            EXPECT_EQ(w.form->StatusPanel[1]->text(), QStringLiteral("EXPORT saved"));
        }
    }
}

// Delete Config takes the rows with it: the grid is empty and the station
// sends by none of them.
TEST(ExportTab, DeleteConfigEmptiesTheGrid)
{
    WindowFixture w;
    w.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"), true)});
    w.form->show();
    w.showPage(Page::Export);
    TabExport *tab = w.form->tabExport;
    ASSERT_EQ(tab->ExportGrid->item(0, ColumnFile)->text(), QStringLiteral("gate.out"));
    BoxAnswerer yes(QMessageBox::Yes);
    tab->ButtonDeleteConfig->click();
    EXPECT_EQ(yes.texts, QStringList{QStringLiteral("Delete Export Configfile (export.cfg) ?")});
    EXPECT_FALSE(QFile::exists(w.path(QStringLiteral("export.cfg"))));
    EXPECT_TRUE(tab->ExportGrid->item(0, ColumnFile)->text().isEmpty());
    EXPECT_TRUE(tab->ExportGrid->item(0, ColumnTo)->text().isEmpty());
    EXPECT_TRUE(w.form->station().ExportTable[0].ExportFile.isEmpty());
    EXPECT_NE(w.form->station().ExportTable[0].ExportActive, QStringLiteral("1"));
}

// The editor shows a group's addresses, adds and removes them, refuses what
// is no address and an empty group, and writes one address a line.
TEST(GroupEditor, AddsRemovesAndSavesAddresses)
{
    WindowFixture w;
    w.write(QStringLiteral("FRIENDS.grp"), "a@x.org\r\n\r\nb@y.org\r\n");
    GroupEditor editor(w.path(QStringLiteral("FRIENDS.grp")));
    EXPECT_EQ(editor.addresses(), (QStringList{"a@x.org", "b@y.org"}));

    editor.Address->setText(QStringLiteral("not an address"));
    EXPECT_FALSE(editor.addTyped());
    EXPECT_TRUE(editor.Problem->text().contains(QStringLiteral("is not an e-mail address")));
    editor.Address->setText(QStringLiteral("A@x.org"));
    EXPECT_FALSE(editor.addTyped()) << "already a member";
    editor.Address->setText(QStringLiteral("c@z.org"));
    EXPECT_TRUE(editor.addTyped());
    EXPECT_TRUE(editor.Address->text().isEmpty());

    editor.List->item(0)->setSelected(true);
    editor.ButtonRemove->click();
    EXPECT_EQ(editor.addresses(), (QStringList{"b@y.org", "c@z.org"}));
    EXPECT_TRUE(editor.save());
    EXPECT_EQ(w.read(QStringLiteral("FRIENDS.grp")), QByteArray("b@y.org\r\nc@z.org\r\n"));

    editor.List->selectAll();
    editor.removeChosen();
    EXPECT_FALSE(editor.save());
    EXPECT_TRUE(editor.Problem->text().contains(QStringLiteral("at least one address")));
    EXPECT_EQ(w.read(QStringLiteral("FRIENDS.grp")), QByteArray("b@y.org\r\nc@z.org\r\n"));
}

// Groups -> New opens the editor on the new file; its Save writes the
// group, which EXPORT's Save then takes as a destination.
TEST(GroupEditor, NewGroupIsFilledInTheEditorAndThenUsable)
{
    WindowFixture w;
    w.form->show();
    w.showPage(Page::Export);
    TabExport *tab = w.form->tabExport;
    tab->chooseGroupFile = [&](const QString &, bool) { return w.path(QStringLiteral("RELAYS")); };
    QString title;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<GroupEditor *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        title = editor->windowTitle();
        QTest::keyClicks(editor->Address, QStringLiteral("gw@relay.org"));
        QTest::keyClick(editor->Address, Qt::Key_Return);
        editor->ButtonSave->click();
    });
    tab->ButtonGAdd->click();
    EXPECT_EQ(title, QStringLiteral("Group RELAYS"));
    EXPECT_EQ(w.read(QStringLiteral("RELAYS.grp")), QByteArray("gw@relay.org\r\n"));
    EXPECT_EQ(w.form->StatusPanel[1]->text(), QStringLiteral("Group RELAYS saved"));
    SetRow(tab, 0, QStringLiteral("gate.out"), QStringLiteral("RELAYS"));
    EXPECT_TRUE(w.form->savePage(Page::Export));
}

// A station that never chose what to do with fetched mail says so on the
// Status tab (amber, not green) and on the IMPORT tab, until IMPORT is saved.
TEST(ImportTab, AStationThatNeverChoseSaysSoOnStatusAndImport)
{
    WindowFixture w;
    w.form->FormCreate();
    w.form->show();
    QLabel *notice = w.form->tabStatus->Notice;
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("IMPORT was never saved"))) << notice->text().toStdString();
    EXPECT_EQ(notice->accessibleName(), notice->text());

    w.showPage(Page::Import);
    TabImport *tab = w.form->tabImport;
    EXPECT_FALSE(tab->LabelNotChosen->isHidden());
    EXPECT_EQ(tab->LabelNotChosen->text(), notice->text());

    // Fetching all mail with no action is no choice either.
    SetChosenPosition(tab->ComboDownload, 1);
    SetChosenPosition(tab->ComboDO, -1);
    tab->Button2->click();
    EXPECT_TRUE(tab->LabelNotChosen->text().startsWith(QStringLiteral("IMPORT: no action is chosen")));
    EXPECT_EQ(notice->text(), tab->LabelNotChosen->text());

    SetChosen(tab->ComboDO, ImportActionChoice::MailIn);
    tab->Button2->click();
    EXPECT_TRUE(tab->LabelNotChosen->isHidden());
    EXPECT_TRUE(notice->isHidden());
}
