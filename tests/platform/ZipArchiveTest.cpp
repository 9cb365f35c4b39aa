#include "platform/ZipArchive.h"

#include <gtest/gtest.h>

#include <zip.h>

namespace zorvik {
namespace {

struct VersionRow {
    const char *text;
    int number;
};

class ZipVersion : public testing::TestWithParam<VersionRow> {};

// Two digits per part keep the order of versions from 1.10 on, where one
// digit per part made 1.10.1 come out above 2.0.0.
TEST_P(ZipVersion, TwoDigitsForMinorAndPatch)
{
    EXPECT_EQ(ZipVersionNumber(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Versions, ZipVersion,
                         testing::Values(VersionRow{"1.7.3", 10703}, VersionRow{"1.9.2", 10902},
                                         VersionRow{"1.10.1", 11001}, VersionRow{"1.11", 11100},
                                         VersionRow{"2.0.0", 20000}));

TEST(ZipVersion, TheLibraryInUseIsTheOneBuiltAgainst)
{
    EXPECT_EQ(ZipLibraryVersion(), LIBZIP_VERSION_MAJOR * 10000 + LIBZIP_VERSION_MINOR * 100 + LIBZIP_VERSION_MICRO);
}

} // namespace
} // namespace zorvik
