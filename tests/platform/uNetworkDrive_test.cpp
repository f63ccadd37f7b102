/*
 * Checks that ShortPathName returns its path unchanged and that Map and Disconnect report success
 * and log each call, with the user but without the password.
 */
#include "platform/uNetworkDrive.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(NetworkDrive, ShortNamesAreThePathAndMappingOnlyRecords) {
  EXPECT_EQ(ShortPathName("/srv/Rapid Import/start/"), "/srv/Rapid Import/start/");
  TNetworkDrives drives;
  EXPECT_TRUE(drives.Map("/mnt/images", "imguser", "secret"));
  EXPECT_TRUE(drives.Disconnect("/mnt/images"));
  EXPECT_EQ(drives.Calls,
            (std::vector<std::string>{"map /mnt/images as imguser", "disconnect /mnt/images"}));
}

}  // namespace
}  // namespace qrv
