#pragma once

#include <QHash>
#include <QStringList>

class QWidget;

namespace zorvik {

// What the user can change on a settings page, taken when the page was
// filled from its file or saved, so leaving it can tell whether edits would
// be lost.
class UnsavedEdits {
public:
    // Every value of the page's fields, lists, boxes and grids, in one list.
    static QStringList Values(const QWidget *page);

    void remember(const QWidget *page) { taken_.insert(page, Values(page)); }
    void forget(const QWidget *page) { taken_.remove(page); }
    // True when the page was remembered and a value differs now.
    bool changed(const QWidget *page) const;

private:
    QHash<const QWidget *, QStringList> taken_;
};

} // namespace zorvik
