// This program carries resources appended by the packaging step.

#include <gtest/gtest.h>

#include <string>

#include "platform/resources/resources.h"

namespace platform {
namespace {

std::string Text(ResourceView view) {
  return view.data ? std::string(reinterpret_cast<const char*>(view.data), view.size) : "";
}

TEST(PackedResources, ItsOwnBlobsAreFoundByTypeAndId) {
  const Resources& self = Resources::Self();
  EXPECT_EQ(3u, self.count());
  EXPECT_EQ("payload blob 132", Text(self.Find("ZIP", 132)));
  EXPECT_EQ("skin blob 133, a little longer", Text(self.Find("ZIP", 133)));
  EXPECT_EQ(nullptr, self.Find("DATA", 7).data);  // empty
  EXPECT_EQ(nullptr, self.Find("ZIP", 134).data);
  EXPECT_EQ(nullptr, self.Find("zip", 132).data);
  // The same mapping every time: the blocks are used in place.
  EXPECT_EQ(self.Find("ZIP", 132).data, Resources::Self().Find("ZIP", 132).data);
}

}  // namespace
}  // namespace platform
