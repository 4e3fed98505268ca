// Turns a skin description (XML, inline or a file of the skin archive or the disk) into a tree
// of controls: each element makes a control by name, bound to the window, with its attributes
// applied in the order written and its children built into it. A "Window" root carries window
// settings, a "Global" root the shared fonts, colours and classes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/markup/skin_build_scope.h"
#include "ui/markup/xml_document.h"
#include "ui/resources/global_registry.h"

namespace ui {

class Control;
class Window;

class MarkupBuilder {
 public:
  // "Include" and "ChildBox" build further files; a chain of more files than this inside one
  // another gives null instead of recursing without end (SkinBuildScope holds the bounds).
  static constexpr int kMaxNestedBuilds = SkinBuildScope::kMaxNestedFiles;

  MarkupBuilder() = default;
  MarkupBuilder(const MarkupBuilder&) = delete;
  MarkupBuilder& operator=(const MarkupBuilder&) = delete;

  // Loads `markup` (text starting with '<', else a file name) and builds it: the first control
  // of the top level, or null. Further top-level controls without a parent are deleted. A file
  // that is already being built further out (it includes itself) is refused, and so is one
  // larger than XmlDocument::kMaxFileSize in the skin archive; the log names the files.
  Control* Create(const std::u16string& markup, const CreateControlCallback& callback,
                  Window* window, Control* parent);
  // Builds a file whose "Global" root fills the shared fonts, colours and classes, into a scratch
  // window; whatever controls it makes are discarded.
  static void BuildGlobalResources(const std::u16string& file);
  // Builds again from the document already loaded.
  Control* BuildRoot(const CreateControlCallback& callback, Window* window, Control* parent);
  // The last build was refused by a bound of SkinBuildScope.
  bool refused() const { return refused_; }
  // A document was loaded and parsed, so BuildRoot can build it.
  bool loaded() const { return loaded_; }

  // Attaches the handlers of an "Event" or "BubbledEvent" element to `control`; false for any
  // other element name.
  static bool AttachEvents(const std::u16string& name, const XmlNode& node, Control* control);
  // The event type of a markup name; 4 for an unknown one.
  static int32_t GetEventType(const std::u16string& name);

 private:
  bool Load(const std::u16string& markup);
  Control* BuildLoaded(Window* window, Control* parent);
  Control* BuildLevel(const XmlNode& element, Control* parent, Window* window);
  Control* CreateByName(const std::u16string& name);
  void Include(const XmlNode& node, Control* parent, Window* window);
  void ApplyWindowAttributes(const XmlNode& root, Window* window);
  void ApplyGlobalAttributes(const XmlNode& root);
  void RegisterResources(const XmlNode& root, Window* window, bool global);

  std::unique_ptr<XmlDocument> document_;
  CreateControlCallback callback_;
  std::u16string file_;  // SkinBuildScope::FileKey of the markup; empty for markup text
  bool refused_ = false;
  bool loaded_ = false;
};

}  // namespace ui
