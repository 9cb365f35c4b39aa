// Every control is reachable by keyboard and named for screen readers, and
// the window's texts fit at its smallest size.
#include "WindowFixture.h"
#include "config/ImportSettings.h"
#include "app/TabAutoDial.h"
#include "app/TabExport.h"
#include "app/TabExtra.h"
#include "app/TabImport.h"
#include "app/TabReport.h"
#include "app/TabSettings.h"
#include "app/UpDown.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include <functional>

using namespace zorvik;
using test::AnswerNextBox;
using test::DialUpAt;
using test::Row;
using test::WindowFixture;

namespace {

// Gives the name a screen reader would be told. An object without an accessible interface yields
// an empty string instead of a crash, so the tests that compare names simply fail on it.
QString AccessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

// The command row's buttons and the shown page's: what Alt+letter can reach.
QList<QAbstractButton *> ReachableButtons(WindowFixture &w)
{
    // Gathered afresh on each call, since the answer depends on the page shown: isVisibleTo()
    // leaves out the buttons of pages that are not current. Buttons without text have no place for
    // a mnemonic, and buttons inside the tab bar are no commands of a page; the tabs themselves
    // are judged by their titles.
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *button : w.form->findChildren<QAbstractButton *>()) {
        if (button->text().isEmpty() || !button->isVisibleTo(w.form.get()) ||
            qobject_cast<QTabBar *>(button->parentWidget()))
            continue;
        buttons.append(button);
    }
    return buttons;
}

// The window on a dial-up AutoDIAL plan (every control of the tabs shown),
// with each page in turn the current one.
void ForEachPage(WindowFixture &w, const std::function<void()> &onPage)
{
    // The plan has to be in place before the form is set up and shown, because the pages are
    // walked straight afterwards and nothing in the loop brings it in later.
    w.files().autoDial(DialUpAt({}));
    w.form->FormCreate();
    w.form->show();
    for (int page = 0; page < w.form->PageControl1->count(); ++page) {
        w.form->PageControl1->setCurrentIndex(page);
        // Lets the events of the page change run first, so that onPage meets the new page laid out
        // and visible.
        QApplication::processEvents();
        onPage();
    }
}

// Returns the letter after the first '&' in upper case, so "Sa&ve" gives 'V', and "&save" and
// "&Save" count as the same key. Without an '&', or with one as the last character, the result is
// a null QChar, which the caller reports as a missing mnemonic.
QChar Mnemonic(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toUpper() : QChar();
}

} // namespace

// Every tab and every button has an Alt+letter, none used twice at once.
TEST(Keyboard, EveryButtonAndTabHasItsOwnMnemonic)
{
    WindowFixture w;
    ForEachPage(w, [&] {
        // Starts empty on every page: two buttons on different pages may share a letter, as they
        // are never shown together. The tab titles are entered again each time because they can be
        // reached from every page.
        QMap<QChar, QString> used;
        const auto take = [&](const QString &text) {
            const QChar letter = Mnemonic(text);
            EXPECT_FALSE(letter.isNull()) << "no mnemonic: " << text.toStdString();
            if (letter.isNull())
                return;
            // The map keeps the text that took the letter, so a clash names both sides. The check
            // goes before the insert, which would otherwise make each letter clash with itself.
            EXPECT_FALSE(used.contains(letter)) << text.toStdString() << " and " << used.value(letter).toStdString();
            used.insert(letter, text);
        };
        for (int tab = 0; tab < w.form->PageControl1->count(); ++tab)
            take(w.form->PageControl1->tabText(tab));
        for (QAbstractButton *button : ReachableButtons(w)) {
            // A check box needs no letter here, and one that it has is not compared with the
            // others.
            if (qobject_cast<QCheckBox *>(button))
                continue;
            take(button->text());
        }
    });
}

// F5 has to do what GO! does. The shortcut is looked up by its key among the form's children and
// its signal is emitted directly, so the test depends neither on the window being shown nor on it
// having the focus.
TEST(Keyboard, F5PressesGo)
{
    WindowFixture w;
    w.form->FormCreate();
    QShortcut *f5 = nullptr;
    for (QShortcut *shortcut : w.form->findChildren<QShortcut *>())
        if (shortcut->key() == QKeySequence(Qt::Key_F5))
            f5 = shortcut;
    ASSERT_NE(f5, nullptr);
    QString box;
    // Armed before the signal, because a modal box holds up the emit until somebody answers it.
    // The text caught in the box is the proof that the run began.
    AnswerNextBox(QMessageBox::Ok, &box);
    Q_EMIT f5->activated();
    EXPECT_TRUE(box.startsWith(QStringLiteral("ERROR: Invalid FBB"))) << "GO! ran";
}

// A grid that kept Tab for moving between cells would trap keyboard users, so Tab must go on to
// ButtonSave2 while the arrow keys still move inside.
TEST(Keyboard, TabLeavesTheExportGrid)
{
    WindowFixture w;
    w.form->show();
    w.form->showPage(Page::Export);
    QTableWidget *grid = w.form->tabExport->ExportGrid;
    EXPECT_FALSE(grid->tabKeyNavigation());
    grid->setFocus();
    grid->setCurrentCell(0, ColumnFile);
    QTest::keyClick(grid, Qt::Key_Tab);
    // focusWidget() of the window is its own record of which child has the focus. It holds even
    // when the window is not the active one, so no activation is needed here.
    EXPECT_NE(w.form->focusWidget(), grid);
    EXPECT_EQ(w.form->focusWidget(), w.form->tabExport->ButtonSave2);
    // Inside the grid the arrows move.
    grid->setFocus();
    // The current cell is still row 0 from before the focus left the grid, so one Down leads to
    // row 1.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentRow(), 1);
}

// Up and Down change the position by one each: 3 goes to 4, then two Downs lead to 2. The text
// beside the control has to follow a key press as well, not just a call to setPosition().
TEST(Keyboard, ArrowKeysStepTheBackupDays)
{
    WindowFixture w;
    UpDown *days = w.form->tabExtra->UpDown1;
    days->setPosition(3);
    QTest::keyClick(days, Qt::Key_Up);
    EXPECT_EQ(days->position(), 4);
    EXPECT_EQ(w.form->tabExtra->StaticText1->text(), QStringLiteral("4"));
    QTest::keyClick(days, Qt::Key_Down);
    QTest::keyClick(days, Qt::Key_Down);
    EXPECT_EQ(days->position(), 2);
}

// The backup days' arrows take no focus of their own: a frame shows where
// the keyboard is.
TEST(Keyboard, TheBackupDaysShowThatTheyHaveTheFocus)
{
    WindowFixture w;
    w.form->show();
    // hasFocus() is true only inside the active window, so without this the check after
    // days->setFocus() could not hold.
    QApplication::setActiveWindow(w.form.get());
    w.form->showPage(Page::Extra);
    UpDown *days = w.form->tabExtra->UpDown1;
    // The focus is first parked on a neighbour, so that the first picture surely shows the control
    // without it. The position stays the same between the two pictures, which leaves the focus as
    // the difference the test sets up.
    w.form->tabExtra->SpinEdit1->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(days->hasFocus());
    const QImage without = days->grab().toImage();
    days->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(days->hasFocus());
    EXPECT_NE(days->grab().toImage(), without);
}

// A screen reader meets the backup days as a spin box that tells its number
// and can set it.
TEST(Accessibility, TheBackupDaysAreASpinBoxWithItsNumber)
{
    WindowFixture w;
    UpDown *days = w.form->tabExtra->UpDown1;
    days->setPosition(3);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(days);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::SpinBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Number of days to backup"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("3"));
    QAccessibleValueInterface *value = face->valueInterface();
    ASSERT_NE(value, nullptr);
    // The interface was fetched while the position was 3. Reading 4 through it after the key press
    // shows that it asks the control each time and keeps no copy.
    QTest::keyClick(days, Qt::Key_Up);
    EXPECT_EQ(value->currentValue().toInt(), 4);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    // Compared with the control's own maximum and not with a number, so the range can be changed
    // without touching this test.
    EXPECT_EQ(value->maximumValue().toInt(), days->maximum());
    // The way back: a value set by a screen reader must reach both the control and its text, just
    // as a key press does.
    value->setCurrentValue(9);
    EXPECT_EQ(days->position(), 9);
    EXPECT_EQ(w.form->tabExtra->StaticText1->text(), QStringLiteral("9")) << "the number beside it follows";
}

// findChildren() looks through the whole form, so lists on pages other than the one shown are held
// to the rule too. An editable list would accept text that matches none of its entries.
TEST(Keyboard, EveryListIsAFixedChoice)
{
    WindowFixture w;
    w.form->show();
    w.form->showPage(Page::Import);
    for (QComboBox *combo : w.form->findChildren<QComboBox *>()) {
        EXPECT_FALSE(combo->isEditable()) << combo->objectName().toStdString();
        EXPECT_EQ(combo->lineEdit(), nullptr);
    }
    // Typing picks no text of its own: the action stays an entry or none.
    QComboBox *action = w.form->tabImport->ComboDO;
    // Typing into a list that is not editable searches its entries, so the selection may move. The
    // check therefore accepts either outcome, an entry's exact text or an empty text at index -1,
    // but nothing made of the typed letters.
    QTest::keyClicks(action, QStringLiteral("hello"));
    EXPECT_EQ(action->currentText(), action->currentIndex() < 0 ? QString() : action->itemText(action->currentIndex()));
}

// Clicking an option's text ticks it; the empty places are not options.
TEST(Keyboard, ReportOptionsToggleByTheirTextAndEmptyRowsAreNone)
{
    WindowFixture w;
    w.form->show();
    w.form->showPage(Page::Report);
    QListWidget *list = w.form->tabReport->CheckListBox1;
    QListWidgetItem *first = list->item(0);
    // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the list. The page has to be shown beforehand for the row to have its place.
    const QRect text = list->visualItemRect(first);
    // The middle of the row lies away from the tick box at its edge. A plain list widget toggles
    // only on the box itself, so a tick here proves that the text reacts.
    const QPoint onText(text.left() + text.width() / 2, text.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText);
    EXPECT_EQ(first->checkState(), Qt::Checked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText);
    EXPECT_EQ(first->checkState(), Qt::Unchecked);
    // Just items 0 and 1 are options. The later ones must be hidden and also lose their checkable
    // flag, so that neither mouse nor keyboard can tick them.
    for (int i = 2; i < list->count(); ++i) {
        EXPECT_TRUE(list->item(i)->isHidden()) << i;
        EXPECT_FALSE(list->item(i)->flags() & Qt::ItemIsUserCheckable) << i;
    }
}

// Every control the keyboard reaches has a name of its own that says what it is.
TEST(Accessibility, NamesAreUniqueAndDescribeTheField)
{
    WindowFixture w;
    ForEachPage(w, [&] {
        // Names have to be unique within one page only, so the map is new for each.
        QMap<QString, QString> names;
        for (QWidget *widget : w.form->findChildren<QWidget *>()) {
            // Left out are widgets that cannot take the focus, those not on the current page, the
            // tab bar and its container, separate windows, and Qt's own inner parts, whose object
            // names begin with "qt_".
            if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(w.form.get()) ||
                qobject_cast<QTabBar *>(widget) || qobject_cast<QTabWidget *>(widget) || widget->isWindow() ||
                widget->objectName().startsWith(QStringLiteral("qt_")))
                continue;
            const QString name = AccessibleName(widget);
            const QString what = widget->objectName() + QStringLiteral(" ") + widget->metaObject()->className();
            EXPECT_FALSE(name.isEmpty()) << what.toStdString();
            EXPECT_FALSE(names.contains(name))
                << name.toStdString() << ": " << what.toStdString() << " and " << names.value(name).toStdString();
            names.insert(name, what);
        }
    });
    EXPECT_EQ(AccessibleName(w.form->tabSettings->Edit2), QStringLiteral("SMTP port"));
    EXPECT_EQ(AccessibleName(w.form->tabSettings->Edit11), QStringLiteral("POP3 port"));
    // A list's name is its label and the entry it shows: the AT-SPI bridge
    // passes a name on, not a list's value.
    EXPECT_EQ(AccessibleName(w.form->tabImport->ComboDO),
              QStringLiteral("Action: - What to DO with downloaded email -"));
    EXPECT_EQ(AccessibleName(w.form->tabImport->ComboDownload),
              QStringLiteral("Download: - Select email to download from POP-server -"));
    // A new choice has to show in the name straight away: the label in front stays and the entry
    // after it changes.
    SetChosen(w.form->tabImport->ComboDO, ImportActionChoice::MailIn);
    EXPECT_EQ(AccessibleName(w.form->tabImport->ComboDO),
              QStringLiteral("Action: UNZIP-files -> Create MAIL.IN -> Put in MAIL.IN-DIR"));
    EXPECT_TRUE(AccessibleName(w.form->tabAutoDial->ComboConType).startsWith(QStringLiteral("Connection Type: ")));
}

// The panels have no label beside them, so their name must be exactly the text they show and must
// change with setStatusPanel().
TEST(Accessibility, StatusPanelsExposeTheirText)
{
    WindowFixture w;
    w.form->setStatusPanel(0, QStringLiteral("OFFLINE"));
    w.form->setStatusPanel(1, QStringLiteral("Connecting to 127.0.0.1"));
    EXPECT_EQ(AccessibleName(w.form->StatusPanel[0]), QStringLiteral("OFFLINE"));
    EXPECT_EQ(AccessibleName(w.form->StatusPanel[1]), QStringLiteral("Connecting to 127.0.0.1"));
}

// The flags are cells of a table and not check box widgets, so their state has to come through the
// table's accessible interface. The exported row is active and not multipart, which gives one cell
// of each state to compare.
TEST(Accessibility, ExportFlagCellsTellTheirCheckedState)
{
    WindowFixture w;
    w.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))});
    w.form->show();
    w.form->showPage(Page::Export);
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(w.form->tabExport->ExportGrid);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->tableInterface(), nullptr);
    QAccessibleInterface *active = grid->tableInterface()->cellAt(0, ColumnActive);
    QAccessibleInterface *multipart = grid->tableInterface()->cellAt(0, ColumnMultipart);
    ASSERT_NE(active, nullptr);
    ASSERT_NE(multipart, nullptr);
    EXPECT_TRUE(active->state().checkable);
    EXPECT_TRUE(active->state().checked);
    EXPECT_FALSE(multipart->state().checked);
    // The state in words too: an unchecked state does not reach every screen reader.
    EXPECT_EQ(active->text(QAccessible::Name), QStringLiteral("Active on"));
    EXPECT_EQ(multipart->text(QAccessible::Name), QStringLiteral("Multipart off"));
    // The column comes first here, and the row counts from 1: this 1 is the row that item() and
    // cellAt() call 0. The change is then checked through the interface, the name and the item
    // itself.
    w.form->tabExport->ExportGridSelectCell(ColumnMultipart, 1);
    EXPECT_TRUE(grid->tableInterface()->cellAt(0, ColumnMultipart)->state().checked);
    EXPECT_EQ(grid->tableInterface()->cellAt(0, ColumnMultipart)->text(QAccessible::Name),
              QStringLiteral("Multipart on"));
    EXPECT_EQ(w.form->tabExport->ExportGrid->item(0, ColumnMultipart)->checkState(), Qt::Checked);
}

// At the smallest size every column title fits and nothing scrolls sideways;
// a wider window gives the destination column the room.
TEST(Layout, ExportColumnsFitAndGrowWithTheWindow)
{
    WindowFixture w;
    w.form->show();
    w.form->showPage(Page::Export);
    QApplication::processEvents();
    QTableWidget *grid = w.form->tabExport->ExportGrid;
    QHeaderView *header = grid->horizontalHeader();
    const QFontMetrics metrics(header->font());
    for (int c = 0; c < grid->columnCount(); ++c) {
        // The title, wrapped at its blanks where it must, inside its header cell.
        const QString title = grid->horizontalHeaderItem(c)->text();
        // Six pixels are kept back for the cell's margins, so a column of 80 leaves 74 for its
        // title. The height of 1000 lets the title wrap freely, but a single word wider than the
        // room cannot be broken and fails the width check.
        const int room = header->sectionSize(c) - 6;
        const QRect text = metrics.boundingRect(QRect(0, 0, room, 1000), Qt::AlignCenter | Qt::TextWordWrap, title);
        EXPECT_LE(text.width(), room) << title.toStdString();
        EXPECT_LE(text.height(), header->height() - 4) << title.toStdString();
    }
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << "no sideways scrolling at the smallest size";

    const int before = header->sectionSize(ColumnTo);
    w.form->resize(w.form->width() + 300, w.form->height() + 100);
    QApplication::processEvents();
    // Of the 300 pixels gained, at least 250 must go to the destination: a column of 200 has to
    // reach 450 or more.
    EXPECT_GE(header->sectionSize(ColumnTo), before + 250);
}

TEST(Layout, ListsShowTheirLongestEntryWhole)
{
    WindowFixture w;
    w.files().autoDial(DialUpAt({}));
    w.form->FormCreate();
    w.form->show();
    for (Page page : {Page::Import, Page::AutoDial}) {
        w.form->showPage(page);
        QApplication::processEvents();
        for (QComboBox *combo : w.form->PageControl1->currentWidget()->findChildren<QComboBox *>()) {
            // A hidden list need not have been laid out, so its width would say nothing.
            if (!combo->isVisible())
                continue;
            // The placeholder counts like an entry, since it is what the list shows while nothing
            // is chosen.
            int longest = combo->fontMetrics().horizontalAdvance(combo->placeholderText());
            for (int i = 0; i < combo->count(); ++i)
                longest = std::max(longest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
            // The style is asked for the part of the list that holds the text, because the full
            // width also covers the arrow and the frame. The option has to say that the list is
            // not editable, as the style may place the field differently otherwise.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            const QRect field =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            EXPECT_GE(field.width(), longest) << combo->objectName().toStdString();
        }
    }
}

// The longest outcome of a test, as the real servers word a refused login on
// both servers, fits whole at the smallest window.
TEST(Layout, TheTestOutcomeFitsOnTheSettingsTab)
{
    WindowFixture w;
    w.form->show();
    w.form->showPage(Page::Settings);
    TabSettings *tab = w.form->tabSettings;
    tab->LabelTest->setText(QStringLiteral(
        "SMTP mail.example-provider.org:587: connected, STARTTLS, login refused: 535 5.7.8 Error: authentication "
        "failed: authentication failure\n"
        "POP3 pop.example-provider.org:995: connected with TLS, login refused: -ERR [AUTH] Authentication failed."));
    tab->LabelTest->show();
    QApplication::processEvents();
    // The checks below say something about the smallest window only if it really has that size
    // with the long text in it.
    EXPECT_EQ(w.form->size(), w.form->minimumSize());
    // The text wraps, so the height it needs depends on the width it was given. A label lower than
    // that would cut off its last lines.
    EXPECT_GE(tab->LabelTest->height(), tab->LabelTest->heightForWidth(tab->LabelTest->width()));
    EXPECT_TRUE(tab->rect().contains(tab->LabelTest->geometry()));
    // Fitting inside the tab is not enough: the label could still cover a visible control, or be
    // covered by one.
    for (QWidget *control : tab->findChildren<QWidget *>()) {
        if (control == tab->LabelTest || !control->isVisible())
            continue;
        EXPECT_FALSE(control->geometry().intersects(tab->LabelTest->geometry())) << control->objectName().toStdString();
    }
}
