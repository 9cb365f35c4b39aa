/*
 * Runs SysopReport on a temporary station and compares the MAIL.IN it leaves with what a BBS would
 * import. The report options decide whether the session log, the copy of all fetched mail or
 * neither is added. The tests also follow the memo lines shown to the user and the removal of
 * totalmes.mes. Two of them feed log text that looks like message commands, to see that the report
 * stays a single message.
 */
#include "config/ReportSettings.h"
#include "inbound/SysopReport.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::TestStation;

TEST(SysopReport, BothOptionsOffStillCreatesMailInAndDeletesTotalmes)
{
    TestStation t;
    t.write(QStringLiteral("mes/totalmes.mes"), "SP X @ Y < ZORVIK\r\nt\r\n/EX\r\n");
    SysopReport(t.station, t.station);
    EXPECT_TRUE(t.exists(QStringLiteral("MAIL.IN")));
    EXPECT_EQ(t.read(QStringLiteral("MAIL.IN")), QByteArray());
    EXPECT_FALSE(t.exists(QStringLiteral("mes/totalmes.mes")));
    EXPECT_EQ(t.view.memo.at(1), QStringLiteral("Generating Report"));
    // Two lines in all means that no line about adding a file was shown.
    EXPECT_EQ(t.view.memo.size(), 2);
}

TEST(SysopReport, SessionLogMessageEndsWithItsOwnAddingLineAndCannotBeCutShort)
{
    TestStation t;
    t.station.SysopName = QStringLiteral("Velko");
    t.station.SysopCall = QStringLiteral("ZX1ABC");
    t.station.BbsCall = QStringLiteral("ZX3ABC");
    t.station.ReportOptions[ReportOption::SendSessionLog] = true;
    // The log contains a bare /EX, which would end the message early, and an SP line that would
    // then open a new one.
    t.write(QStringLiteral("session.log"), "   stamp\r\n/EX from a server reply\r\nSP EVIL < X\r\n");
    // MAIL.IN already holds a message, which must stay in front unchanged with the report appended
    // to it.
    t.write(QStringLiteral("MAIL.IN"), "SB ALL @ WW < A\r\nx\r\n/EX\r\n");
    SysopReport(t.station, t.station);
    // The /EX from the log comes out with a space before it and so no longer ends the message. The
    // SP EVIL line is left as it was, since it is harmless inside an open message. The two lines
    // about generating and adding follow the log's own text, each under its time stamp.
    const QByteArray expected = "SB ALL @ WW < A\r\nx\r\n/EX\r\n"
                                "SP ZX1ABC @ ZX3ABC < ZORVIK\r\n"
                                "* * ZORVIK REPORT : SESSION.LOG * *\r\n"
                                "\r\n"
                                "Hi Velko, This is the SESSION.LOG of Mon, 5 Jun 2000 14:05:09  123\r\n"
                                "\r\n"
                                "   stamp\r\n"
                                " /EX from a server reply\r\n"
                                "SP EVIL < X\r\n"
                                "   Mon, 5 Jun 2000 14:05:09  123\r\n"
                                "Generating Report\r\n"
                                "   Mon, 5 Jun 2000 14:05:09  123\r\n"
                                "Adding SESSION.TXT to Report-file\r\n"
                                "\r\n"
                                "/EX\r\n";
    EXPECT_EQ(t.read(QStringLiteral("MAIL.IN")), expected);
}

TEST(SysopReport, MailCopyAndAnEmptySysopCall)
{
    TestStation t;
    t.station.BbsCall = QStringLiteral("ZX3ABC");
    t.station.ReportOptions[ReportOption::SendSessionLog] = true;
    t.station.ReportOptions[ReportOption::SendMailCopy] = true;
    t.write(QStringLiteral("session.log"), "");
    t.write(QStringLiteral("mes/totalmes.mes"), "SP ZX1 @ ZX3 < ZORVIK\r\nmail\r\n/EX\r\n");
    SysopReport(t.station, t.station);
    const QByteArray mailIn = t.read(QStringLiteral("MAIL.IN"));
    // The empty call leaves its place blank, hence two spaces after SP.
    EXPECT_TRUE(mailIn.startsWith("SP  @ ZX3ABC < ZORVIK\r\n"));
    // The mail copy starts right after the report's own /EX and keeps its /EX unchanged, because
    // it consists of complete messages.
    EXPECT_TRUE(mailIn.endsWith("\r\n/EX\r\nSP ZX1 @ ZX3 < ZORVIK\r\nmail\r\n/EX\r\n"));
    EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Adding TOTALMES.MES (All email) to Report-file")));
    EXPECT_FALSE(t.exists(QStringLiteral("mes/totalmes.mes")));
}

TEST(SysopReport, NoMailFetchedAddsNothingForIt)
{
    TestStation t;
    t.station.ReportOptions[ReportOption::SendMailCopy] = true;
    // No totalmes.mes was written, so the option alone must neither add text nor announce any.
    SysopReport(t.station, t.station);
    EXPECT_EQ(t.read(QStringLiteral("MAIL.IN")), QByteArray());
    EXPECT_FALSE(t.view.memo.contains(QStringLiteral("Adding TOTALMES.MES (All email) to Report-file")));
}

TEST(SysopReport, ALineFeedInsideALogLineStartsNoMessage)
{
    // The BBS ends a line at a lone LF too: a log line that carries one
    // (a subject decoded from an encoded word) must not end the report.
    TestStation t;
    t.station.SysopCall = QStringLiteral("ZX1ABC");
    t.station.BbsCall = QStringLiteral("ZX3ABC");
    t.station.ReportOptions[ReportOption::SendSessionLog] = true;
    // Only the last line end here is CR LF; the four before it are lone line feeds within one log
    // line.
    t.write(QStringLiteral("session.log"), "Subject: x\n/EX\nSP EVIL < X\nforged\n/EX\r\n");
    SysopReport(t.station, t.station);
    const QByteArray mailIn = t.read(QStringLiteral("MAIL.IN"));
    int ends = 0;
    // Splitting at LF and dropping a trailing CR gives the lines as the BBS sees them, whichever
    // line end was used.
    for (QByteArray line : mailIn.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        EXPECT_FALSE(line.startsWith("SP EVIL")) << mailIn.toStdString();
        ends += line.startsWith("/EX") ? 1 : 0;
    }
    // The single /EX at the start of a line is the report's own; one with a space before it is not
    // counted.
    EXPECT_EQ(ends, 1) << mailIn.toStdString();
}
