#include "device/device_id_provider.h"

#include <gtest/gtest.h>

#include "device/cov_p_uuid.h"
#include "device_test_support.h"
#include "extension/device_id.h"

namespace ovdev {
namespace {

using DeviceIdProvider = ovdev_test::DeviceTest;

TEST_F(DeviceIdProvider, DeviceIdIsTheStoredUniqueId) {
  // The fake tree gives no kernel answers, only the host description.
  SetDmi({{"sys_vendor", "Acme"}, {"product_name", "Box 9"}, {"chassis_type", "9"}});
  RegisterMachineIdentityProvider();
  const std::string device_id = obase::GetDeviceId();
  ASSERT_TRUE(COVPUuid::IsWellFormedId(device_id)) << device_id;
  // It is the id kept in the store, not a generated one.
  COVPUuid uuid;
  std::u16string stored;
  HRESULT status = E_FAIL;
  uuid.GetUuid(&stored, &status);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(std::string(stored.begin(), stored.end()), device_id);
  EXPECT_EQ(ov_testing::FileContents(StorePath()).size(), 216u);
  EXPECT_EQ(obase::GetDeviceId(), device_id);
}

}  // namespace
}  // namespace ovdev
