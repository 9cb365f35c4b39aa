#pragma once

#include "core/Station.h"
#include "support/FakeClock.h"
#include "support/FakeShell.h"
#include "support/RecordingView.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zorvik::test {

// A station in a fresh temporary AppDir (the current directory) with a
// recording view, a fake clock and a fake shell whose trash is a folder.
class TestStation {
public:
    TestStation();
    ~TestStation();

    RecordingView view;
    FakeClock clock;
    FakeShell shell;
    Station station{view, clock, shell};

    QString path(const QString &name) const { return station.inAppDir(name); }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir dir_;
    QTemporaryDir trash_;
    QString previousDir_;
};

} // namespace zorvik::test
