/*
 * Draws the session history as a row of small coloured labels. The constructor lays out a caption,
 * a gap, a "none yet" text and a stretch; reload() reads the records and show() replaces the marks
 * between that text and the stretch.
 */
#include "app/HistoryStrip.h"

#include "session/SessionHistory.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zorvik {

namespace {

struct MarkLook {
    const char *text;
    const char *colour;
};

MarkLook LookOf(SessionResult result)
{
    switch (result) {
    case SessionResult::Done: return {"\u2714", "#1e7d1e"};
    case SessionResult::Temporary: return {"!", "#b86e00"};
    case SessionResult::Failed: return {"\u2716", "#c01010"};
    }
    // Reached by a value that is none of the three results, for example one cast from a number.
    return {"?", "#808080"};
}

} // namespace

HistoryStrip::HistoryStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistoryStrip"));
    setAccessibleName(tr("Session history"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(1);
    caption_ = new QLabel(tr("Last sessions:"), this);
    empty_ = new QLabel(tr("none yet"), this);
    empty_->setEnabled(false);
    row_->addWidget(caption_);
    row_->addSpacing(3);
    row_->addWidget(empty_);
    row_->addStretch(1);
}

void HistoryStrip::reload(const QString &appDir)
{
    show(ReadSessionHistory(appDir));
}

// This name hides QWidget::show() for callers that hold a HistoryStrip; setVisible(true) still
// shows the widget.
void HistoryStrip::show(const QList<SessionRecord> &records)
{
    qDeleteAll(marks_);
    marks_.clear();
    empty_->setVisible(records.isEmpty());
    // Deleting a label also takes it out of the layout, so the count is read after qDeleteAll.
    // Four fixed items remain, the stretch is at 3, and new marks go in at 3, 4, 5 and push it
    // right.
    const int stretchAt = row_->count() - 1;
    for (const SessionRecord &record : records) {
        const MarkLook look = LookOf(record.result);
        auto *mark = new QLabel(QString::fromUtf8(look.text), this);
        mark->setAlignment(Qt::AlignCenter);
        mark->setFixedSize(11, 13);
        mark->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; font-weight: bold; }")
                                .arg(QLatin1String(look.colour)));
        const QString summary = record.ended.toString(QStringLiteral("ddd d MMM ")) + SummaryLine(record);
        mark->setToolTip(summary);
        mark->setAccessibleName(summary);
        row_->insertWidget(stretchAt + int(marks_.size()), mark);
        marks_.append(mark);
    }
}

} // namespace zorvik
