#include "platform/Pop3Client.h"
#include "support/QtPrinters.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::Pop3Script;
using zorvik::test::ScriptedServer;

namespace {

Pop3Settings Local(quint16 port)
{
    Pop3Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.user = QStringLiteral("alice");
    settings.password = QStringLiteral("pw");
    return settings;
}

} // namespace

TEST(Pop3Client, UidlListsEveryMessageWithItsId)
{
    ScriptedServer server("+OK ready\r\n");
    Pop3Script script;
    script.messages = {"a\r\n", "b\r\n", "c\r\n"};
    script.uids = {"XQ1", "0f:aa~!", "z"};
    script.attach(server);
    Pop3Events events;
    Pop3Client client(events);
    client.connectAndLogin(Local(server.port()));
    const auto uids = client.uidl();
    ASSERT_TRUE(uids.has_value());
    EXPECT_EQ(*uids, (QList<Pop3Uid>{{1, "XQ1"}, {2, "0f:aa~!"}, {3, "z"}}));
    client.quit();
}

TEST(Pop3Client, UidlRefusedByTheServerIsNoList)
{
    ScriptedServer server("+OK ready\r\n");
    Pop3Script script;
    script.messages = {"a\r\n"};
    script.noUidl = true;
    script.attach(server);
    Pop3Events events;
    Pop3Client client(events);
    client.connectAndLogin(Local(server.port()));
    EXPECT_FALSE(client.uidl().has_value());
    EXPECT_EQ(client.stat(), 1) << "the dialogue goes on after the refusal";
    client.quit();
}
