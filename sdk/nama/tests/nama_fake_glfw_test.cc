// The stand-in on the fake GLFW's context: what the beauty controller's tests run on, without a
// display.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nama/cnama_sdk.h"
#include "nama/nama_standin_control.h"
#include "platform/gl/glfw_fake.h"

namespace {

TEST(NamaOnFakeGlfwTest, RendersOnlyWhileTheFakeWindowsContextIsCurrent) {
  // Both fakes keep state for the whole process, so each is reset before use.
  platform::glfw_fake::Reset();
  nama_standin::Reset();
  std::string bundle = nama_standin::kBundleHeader;
  std::vector<uint8_t> frame(32 * 16 * 3 / 2, 100);
  const std::vector<uint8_t> original = frame;

  // No window exists yet, so even a valid bundle is refused.
  EXPECT_EQ(fuCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size())), 0);
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(10, 10, "hello", nullptr, nullptr);
  glfwMakeContextCurrent(window);
  int item = fuCreateItemFromPackage(bundle.data(), static_cast<int>(bundle.size()));
  ASSERT_GT(item, 0);
  // With the blur and smoothing levels still 0, only the brightening table acts on the luma.
  ASSERT_EQ(fuItemSetParamd(item, "color_level", 1.0), 1);
  EXPECT_EQ(fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, frame.data(), FU_FORMAT_I420_BUFFER,
                             frame.data(), 32, 16, 0, &item, 1, 496, nullptr),
            1);
  EXPECT_EQ(frame[0], 147);  // 100 + 0.3 * 155

  // The item itself is not destroyed, so the refusal below comes from the lost context and not
  // from an unknown handle.
  glfwDestroyWindow(window);
  glfwTerminate();
  // Puts the unrendered bytes back, so that the comparison after the refused render shows whether
  // anything was written.
  frame = original;
  EXPECT_EQ(fuRenderItemsEx2(FU_FORMAT_I420_BUFFER, frame.data(), FU_FORMAT_I420_BUFFER,
                             frame.data(), 32, 16, 0, &item, 1, 496, nullptr),
            0);
  EXPECT_EQ(frame, original);
  fuDestroyAllItems();
  fuOnDeviceLost();
  fuDestroyLibData();
}

}  // namespace
