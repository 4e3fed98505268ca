// The beauty-filter SDK stand-in: bundle items in a registry, rendered on the CPU by the calling
// thread, which must hold a current OpenGL context as with the real library.
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "luma_filter.h"
#include "nama/cnama_sdk.h"
#include "nama/nama_standin_control.h"
#include "platform/gl/gl_loader.h"

namespace nama_standin {

namespace {

// The process-wide registry behind the C functions and the test controls. Each public method that
// touches the state takes the mutex for its own short work, and pixels are filtered outside it
// from copied levels, so a slow render does not block a thread that sets parameters.
class Library {
 public:
  static Library& Get() {
    static Library* library = new Library;  // lives to the end of the process
    return *library;
  }

  // Only the first 16 bytes are compared, without the literal's terminating zero; what follows
  // them is ignored. The size is tested first so that memcmp cannot read past a short buffer.
  int CreateItem(const void* data, int size) {
    if (!data || size < static_cast<int>(sizeof(kBundleHeader) - 1) ||
        std::memcmp(data, kBundleHeader, sizeof(kBundleHeader) - 1) != 0) {
      return 0;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // The refusal is used up by one call, and only by one whose bytes passed the header check.
    if (refuse_next_item_) {
      refuse_next_item_ = false;
      return 0;
    }
    const int item = next_item_++;  // never reused, so a stale handle stays unknown
    items_[item] = BeautyLevels();
    return item;
  }

  // Stores the value as given, without a range check; ApplyBeauty limits the levels when it draws.
  // The pointer from ParamOf is valid only under the lock, since another thread may clear the
  // items.
  bool SetParam(int item, const std::string& name, double value) {
    if (!std::isfinite(value)) return false;  // no level to draw with
    std::lock_guard<std::mutex> hold(mutex_);
    double* field = ParamOf(item, name);
    if (field) *field = value;
    return field != nullptr;
  }

  bool GetParam(int item, const std::string& name, double* value) {
    std::lock_guard<std::mutex> hold(mutex_);
    const double* field = ParamOf(item, name);
    // `*value` keeps its old content when the item or name is unknown.
    if (field) *value = *field;
    return field != nullptr;
  }

  // The levels of each item in order; false when one is unknown.
  bool LevelsOf(const int* items, int count, std::vector<BeautyLevels>* levels) {
    // One lock covers the whole list, so the copied levels belong to one moment. On failure,
    // `levels` may already hold the entries before the unknown item; a handle listed twice is
    // copied twice.
    std::lock_guard<std::mutex> hold(mutex_);
    for (int i = 0; i < count; ++i) {
      auto found = items_.find(items[i]);
      if (found == items_.end()) return false;
      levels->push_back(found->second);
    }
    return true;
  }

  // Returns a copy so that the caller sleeps without holding the mutex.
  std::chrono::milliseconds RenderDelay() {
    std::lock_guard<std::mutex> hold(mutex_);
    return render_delay_;
  }

  void CountRender() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++renders_;
  }

  // A render that has already copied its levels goes on undisturbed.
  void DestroyItems() {
    std::lock_guard<std::mutex> hold(mutex_);
    items_.clear();
  }

  // `next_item_` is left as it is, so handles from before a reset remain unknown afterwards.
  void Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    items_.clear();
    renders_ = 0;
    render_delay_ = std::chrono::milliseconds(0);
    refuse_next_item_ = false;
  }

  int Renders() {
    std::lock_guard<std::mutex> hold(mutex_);
    return renders_;
  }

  int Items() {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(items_.size());
  }

  void SetRenderDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> hold(mutex_);
    render_delay_ = delay;
  }

  void RefuseNextItem() {
    std::lock_guard<std::mutex> hold(mutex_);
    refuse_next_item_ = true;
  }

 private:
  Library() = default;

  // The parameter of a live item, or null; `mutex_` held.
  double* ParamOf(int item, const std::string& name) {
    auto found = items_.find(item);
    return found == items_.end() ? nullptr : Field(&found->second, name);
  }

  // Names must match exactly. A new parameter needs a line here as well as its field in
  // BeautyLevels.
  static double* Field(BeautyLevels* levels, const std::string& name) {
    if (name == "filter_level") return &levels->filter_level;
    if (name == "color_level") return &levels->color_level;
    if (name == "red_level") return &levels->red_level;
    if (name == "blur_level") return &levels->blur_level;
    if (name == "eye_bright") return &levels->eye_bright;
    return nullptr;
  }

  // Guards all the fields below.
  std::mutex mutex_;
  std::map<int, BeautyLevels> items_;
  // Starts at 1 because 0 reports failure.
  int next_item_ = 1;
  int renders_ = 0;
  std::chrono::milliseconds render_delay_{0};
  bool refuse_next_item_ = false;
};

// Each rendering thread keeps its own scratch buffers.
FilterScratch& ThreadScratch() {
  // Concurrent renders need no lock for their buffers, and a thread that renders frames of one
  // size allocates only for the first.
  thread_local FilterScratch scratch;
  return scratch;
}

}  // namespace

void Reset() { Library::Get().Reset(); }
int RenderCount() { return Library::Get().Renders(); }
int LiveItems() { return Library::Get().Items(); }
bool ItemParam(int item, const std::string& name, double* value) {
  return Library::Get().GetParam(item, name, value);
}
void SetRenderDelay(std::chrono::milliseconds delay) { Library::Get().SetRenderDelay(delay); }
void RefuseNextItem() { Library::Get().RefuseNextItem(); }

}  // namespace nama_standin

using nama_standin::Library;

extern "C" {

int fuCreateItemFromPackage(void* data, int size) {
  // Tested before the library is asked, so a call without a context does not use up a pending
  // RefuseNextItem.
  if (!platform::gl::HasCurrentContext()) return 0;
  return Library::Get().CreateItem(data, size);
}

int fuItemSetParamd(int item, const char* name, double value) {
  // The null test must come first: building a std::string from a null pointer is undefined.
  return name && Library::Get().SetParam(item, name, value) ? 1 : 0;
}

// Makes all its checks before the first write, which is how a refused call leaves the output
// untouched. Then it copies the input if needed, applies the items, waits out the injected delay
// and counts the render.
int fuRenderItemsEx2(int out_format, void* out_ptr, int in_format, void* in_ptr, int width,
                     int height, int /*frame_id*/, int* items, int item_count, int /*flags*/,
                     void* /*masks*/) {
  if (out_format != FU_FORMAT_I420_BUFFER || in_format != FU_FORMAT_I420_BUFFER || !out_ptr ||
      !in_ptr || width <= 0 || height <= 0 || !items || item_count <= 0) {
    return 0;
  }
  if (!platform::gl::HasCurrentContext()) return 0;
  std::vector<nama_standin::BeautyLevels> levels;
  Library& library = Library::Get();
  // Looks up every item before drawing, so one unknown handle refuses the whole list instead of
  // leaving a half-filtered frame.
  if (!library.LevelsOf(items, item_count, &levels)) return 0;
  auto* out = static_cast<uint8_t*>(out_ptr);
  // The buffers may overlap without being equal, hence memmove. After this the filter works in
  // place in either case.
  if (out_ptr != in_ptr) std::memmove(out, in_ptr, nama_standin::I420Size(width, height));
  // Each item filters the result of the one before it, so the order of the handles matters.
  for (const nama_standin::BeautyLevels& item_levels : levels)
    nama_standin::ApplyBeauty(item_levels, out, width, height, &nama_standin::ThreadScratch());
  const std::chrono::milliseconds delay = library.RenderDelay();
  // The delay comes on top of the filter's own time, which makes it a lower bound for the call.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  // Comes last, so refused calls are not counted.
  library.CountRender();
  return 1;
}

void fuDestroyAllItems(void) { Library::Get().DestroyItems(); }

void fuOnDeviceLost(void) {
  // The stand-in holds no GL objects: nothing is tied to the lost context.
}

// Clears the items again, which is harmless after fuDestroyAllItems. The render count, the delay
// and the handle numbering carry on.
void fuDestroyLibData(void) { Library::Get().DestroyItems(); }

}  // extern "C"
