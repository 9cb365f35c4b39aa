#include "app/TabStatus.h"

#include "app/AppIcon.h"
#include "app/HistoryStrip.h"
#include "app/Widgets.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zorvik {

TabStatus::TabStatus(QWidget *parent) : Tab(parent)
{
    setObjectName(QStringLiteral("TabStatus"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    Summary = Make<QLabel>(this, "LabelSummary");
    Summary->setAccessibleName(tr("Station summary"));
    Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // All of it stays readable at the smallest window: it wraps.
    Summary->setWordWrap(true);
    layout->addWidget(Summary);

    Push = Make<QLabel>(this, "LabelPush", QStringLiteral("Push: off"));
    Push->setAccessibleName(tr("Push: off"));
    Push->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Push->setWordWrap(true);
    layout->addWidget(Push);

    Notice = Make<QLabel>(this, "LabelNotice");
    Notice->setWordWrap(true);
    Notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Amber, never green: something is left for the sysop to do.
    Notice->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: #5a4100; border: 1px solid #d9a400; "
                                         "padding: 3px; }"));
    Notice->hide();
    layout->addWidget(Notice);

    Memo1 = Make<QPlainTextEdit>(this, "Memo1");
    Memo1->setReadOnly(true);
    // Small enough that the notice above it never pushes the rows below into it.
    Memo1->setMinimumSize(300, 40);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long lines (a server's reply, a path) wrap: the end of every line stays
    // in view and no sideways scroll bar takes the last line's place.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setAccessibleName(tr("Status log"));
    layout->addWidget(Memo1, 1);
    // The memo follows the newest line, also when the window is shown or
    // resized, unless the user scrolled up to read; scrolling back to the
    // end follows again.
    QScrollBar *bar = Memo1->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!keepingEnd_)
            following_ = value >= bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (!following_)
            return;
        keepingEnd_ = true;
        bar->setValue(maximum);
        keepingEnd_ = false;
    });

    History = new HistoryStrip(this);
    layout->addWidget(History);

    auto *box = Make<QGroupBox>(this, "GroupBox1");
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(6, 4, 6, 4);
    auto *picture = Make<QLabel>(box, "Image1");
    picture->setPixmap(AppIcon().pixmap(32, 32));
    picture->setAccessibleName(tr("ZORVIK picture"));
    auto *product = Make<QLabel>(box, "Label1", QStringLiteral("ZORVIK 2000"));
    QFont bold = product->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    product->setFont(bold);
    auto *maker = Make<QLabel>(box, "Label2", tr("FBB <> e-mail gateway\nby the ZORVIK developers"));
    Button3 = Make<QPushButton>(box, "Button3", tr("Internet &Site"));
    Button4 = Make<QPushButton>(box, "Button4", tr("Email Au&thor"));
    auto *labels = new QVBoxLayout;
    labels->setSpacing(0);
    labels->addWidget(product);
    labels->addWidget(maker);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    boxLayout->addWidget(picture);
    boxLayout->addLayout(labels, 1);
    boxLayout->addLayout(buttons);
    layout->addWidget(box);
}

void TabStatus::showNotice(const QString &text)
{
    Notice->setText(text);
    // A screen reader reads the label's text as its name.
    Notice->setAccessibleName(text.isEmpty() ? tr("Notice") : text);
    Notice->setVisible(!text.isEmpty());
}

} // namespace zorvik
