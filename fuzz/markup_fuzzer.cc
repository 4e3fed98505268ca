// The skin markup builder: arbitrary bytes as a skin file ("a.xml" in the resource folder), built
// into controls as a window's skin is, then bound to a window so that child boxes build their own
// files. The file may include itself or another copy of itself ("b.xml"), and its "Global"
// classes may name one another: every build must end, within the builder's bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/scratch_files.h"
#include "ui/core/control.h"
#include "ui/core/window.h"
#include "ui/markup/markup_builder.h"
#include "ui/resources/global_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = ov_fuzz::ScratchFolder() + "/";
  ov_fuzz::WriteScratchFile(folder + "a.xml", data, size);
  ov_fuzz::WriteScratchFile(folder + "b.xml", data, size);
  ui::GlobalRegistry::SetResourceRoot(std::u16string(folder.begin(), folder.end()));
  {
    ui::Window window;
    ui::MarkupBuilder builder;
    std::unique_ptr<ui::Control> built(builder.Create(u"a.xml", nullptr, &window, nullptr));
    if (built) built->SetWindow(&window, nullptr, true);
  }
  ui::GlobalRegistry::ResetTablesForTesting();
  return 0;
}
