#pragma once

#include <QWidget>

namespace zorvik {

// What the window asks of each of its tabs, whichever it is: it has come into
// view; its Save was pressed (false: nothing was saved, the tab has said
// why); its edits are dropped, its file read again; the station's settings of
// this tab were read anew and are to be shown. A tab without settings (the
// Status tab) does nothing and saves nothing.
class Tab : public QWidget {
public:
    using QWidget::QWidget;

    virtual void shown() {}
    virtual bool save() { return false; }
    virtual void discard() {}
    virtual void settingsRead() {}
};

} // namespace zorvik
