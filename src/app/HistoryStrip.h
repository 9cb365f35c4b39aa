#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace zorvik {

struct SessionRecord;

// The last sessions as a row of small marks, oldest left: a green tick for a
// completed session, an amber "!" for a temporary failure (the next session
// carries on), a red cross for a failure the sysop must look at. Each mark's
// tooltip and accessible name give the time and the result.
class HistoryStrip : public QWidget {
    Q_OBJECT
public:
    explicit HistoryStrip(QWidget *parent = nullptr);

    // Reads history.log of the station directory again.
    void reload(const QString &appDir);
    void show(const QList<SessionRecord> &records);

    QList<QLabel *> marks() const { return marks_; }

private:
    QHBoxLayout *row_;
    QLabel *caption_;
    QLabel *empty_;
    QList<QLabel *> marks_;
};

} // namespace zorvik
