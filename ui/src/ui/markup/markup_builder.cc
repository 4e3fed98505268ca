/*
 * Builds a control tree from a skin document in two passes over the root's children: when a window
 * is given, the first takes the root's settings and registers its resources, and the second makes
 * the controls. Create loads and builds; BuildRoot builds again from the kept document, which is
 * how Include repeats a file without reading it twice. A SkinBuildScope is held for the length of
 * a build, so nested includes see the chain of files above them and draw on one budget. Controls
 * travel as plain pointers: a container that accepts one keeps it, and a refused one is deleted
 * here.
 */
#include "ui/markup/markup_builder.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "setup_base/log/log.h"
#include "ui/core/control.h"
#include "ui/core/icontainer.h"
#include "ui/core/skin_classes.h"
#include "ui/core/window.h"
#include "ui/markup/control_factory.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/muti_lan_support.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

// BuildLevel passes over these names, so a resource element is neither looked up as a control nor
// charged to the control budget.
bool IsResourceElement(const std::u16string& name) {
  return name == u"Image" || name == u"Font" || name == u"Class" || name == u"TextColor";
}

// An absent attribute and an empty one look the same to the caller; code that must tell them apart
// tests the result of FindAttribute instead, as the font size does.
std::u16string AttributeOf(const XmlNode& node, const char16_t* name) {
  std::u16string value;
  node.FindAttribute(name, &value);
  return value;
}

// The map is made on first use and never freed, so it stays valid while static objects are being
// destroyed.
const std::map<std::u16string, int32_t>& EventNames() {
  static const auto* names = new std::map<std::u16string, int32_t>{
      {u"all", kEventAll},
      {u"keydown", kEventKeyDown},
      {u"keyup", kEventKeyUp},
      {u"char", kEventChar},
      {u"syskey", kEventSystemKey},
      {u"mousemove", kEventMouseMove},
      {u"mouseenter", kEventMouseEnter},
      {u"mouseleave", kEventMouseLeave},
      {u"mousehover", kEventMouseHover},
      {u"buttondown", kEventMouseButtonDown},
      {u"buttonup", kEventMouseButtonUp},
      {u"rbuttondown", kEventMouseRightButtonDown},
      {u"doubleclick", kEventMouseDoubleClick},
      {u"menu", kEventMouseMenu},
      {u"scrollwheel", kEventMouseScrollWheel},
      {u"setfocus", kEventSetFocus},
      {u"killfocus", kEventKillFocus},
      {u"setcursor", kEventSetCursor},
      {u"select", kEventSelect},
      {u"unselect", kEventUnSelect},
      {u"scrollappear", kEventScrollAppear},
      {u"scrolldisappear", kEventScrollDisappear},
      {u"scrollupover", kEventScrollUpOver},
      {u"scrolldownover", kEventScrollDownOver},
      {u"scrollchange", kEventScrollChange},
      {u"valuechange", kEventValueChange},
      {u"return", kEventReturn},
      {u"tab", kEventTab},
      {u"windowinit", kEventWindowInit},
      {u"windowclose", kEventWindowClose},
      {u"showactivex", kEventShowActiveX},
  };
  return *names;
}

}  // namespace

// The match is exact: "keydown" gives kEventKeyDown, while "KeyDown" gives kEventNone.
int32_t MarkupBuilder::GetEventType(const std::u16string& name) {
  auto it = EventNames().find(name);
  return it == EventNames().end() ? kEventNone : it->second;
}

Control* MarkupBuilder::Create(const std::u16string& markup, const CreateControlCallback& callback,
                               Window* window, Control* parent) {
  callback_ = callback;
  file_ = SkinBuildScope::FileKey(markup);
  // Entered before loading, so a file that includes itself is refused without being read again.
  // The scope must last until the return: the includes met in BuildLoaded compare themselves with
  // the files still open here.
  SkinBuildScope scope(file_);
  refused_ = !scope.entered();
  loaded_ = !refused_ && Load(markup);
  if (!loaded_) return nullptr;
  // The size is known only after parsing. Passing true marks the text as just read, which is what
  // makes markup text, whose key is empty, count as a new file. A refusal here leaves loaded()
  // true.
  refused_ = !SkinBuildScope::CountFileBuild(file_, document_->TextSize(), true);
  if (refused_) return nullptr;
  return BuildLoaded(window, parent);
}

void MarkupBuilder::BuildGlobalResources(const std::u16string& file) {
  // The global file only fills the tables: a window with no native window takes its settings.
  Window scratch;
  MarkupBuilder builder;
  // The returned control is bound to the scratch window, so it is deleted before that window goes
  // out of scope; a null result is harmless to delete.
  delete builder.Create(file, CreateControlCallback(), &scratch, nullptr);
}

// Tries inline text, then the skin archive, then the disk. Only the very first character decides
// between text and file name, so markup with a blank before its '<' is taken for a file name.
bool MarkupBuilder::Load(const std::u16string& markup) {
  document_ = std::make_unique<XmlDocument>();
  if (!markup.empty() && markup[0] == u'<') return document_->LoadText(markup.c_str());
  if (GlobalRegistry::GetSkinArchive()) {
    size_t entry_size = 0;
    std::optional<std::vector<uint8_t>> block = GlobalRegistry::GetZipData(
        GlobalRegistry::GetResourceRoot() + markup, XmlDocument::kMaxFileSize, &entry_size);
    // An oversized entry ends the load here; it does not fall back to a disk file of the same
    // name, as an entry that gave no block does.
    if (block && entry_size > XmlDocument::kMaxFileSize) {
      obase::LogWriter{obase::LV_ERR, __LINE__, __FILE__}.PrintW(
          u"skin file %s holds %d bytes, more than a skin file may hold; not built", file_,
          static_cast<long long>(entry_size));
      return false;
    }
    if (block) {
      // Up to the first NUL byte; a byte-order mark is left for the parser, which refuses it.
      std::u16string text;
      Utf8ToWide(&text, std::string(block->begin(), block->end()).c_str());
      return document_->LoadText(text.c_str());
    }
  }
  return document_->LoadFile(markup);
}

// The scope of Create ended with that call, so each repeat enters its own. Passing false counts
// another build and its characters but no new file: an include with a count of 3 costs one file
// read, three builds and three times the text.
Control* MarkupBuilder::BuildRoot(const CreateControlCallback& callback, Window* window,
                                  Control* parent) {
  callback_ = callback;
  if (!document_) return nullptr;
  SkinBuildScope scope(file_);
  refused_ =
      !scope.entered() || !SkinBuildScope::CountFileBuild(file_, document_->TextSize(), false);
  if (refused_) return nullptr;
  return BuildLoaded(window, parent);
}

Control* MarkupBuilder::BuildLoaded(Window* window, Control* parent) {
  if (!document_) return nullptr;
  XmlNode root = document_->Root();
  if (!root.Exists()) return nullptr;
  std::u16string root_name = root.Name();
  // Resources go in before BuildLevel runs, so a control can use a class that is written after it
  // in the file. The root element itself makes no control; only its children do.
  if (window) {
    if (root_name == u"Global") {
      ApplyGlobalAttributes(root);
      RegisterResources(root, window, true);
    } else if (root_name == u"Window") {
      // The settings need a native window, for instance to find the monitor or set the title.
      // Classes are registered either way.
      if (window->GetHWND()) ApplyWindowAttributes(root, window);
      RegisterResources(root, window, false);
    }
  }
  return BuildLevel(root, parent, window);
}

// Registered makers come first, then the global callback, then the one given to this build, so a
// callback can add names but cannot replace a registered one.
Control* MarkupBuilder::CreateByName(const std::u16string& name) {
  if (Control* control = ControlFactory::Create(name)) return control;
  const CreateControlCallback& global = GlobalRegistry::GetCreateControlCallback();
  if (global)
    if (Control* control = global(name)) return control;
  if (callback_) return callback_(name);
  return nullptr;
}

// Works depth first: a control gets its window, its attributes and its whole subtree before it is
// added to its parent. With a parent the controls are handed over to it, and the return value only
// tells which was accepted first; without one the caller owns the returned control.
Control* MarkupBuilder::BuildLevel(const XmlNode& element, Control* parent, Window* window) {
  Control* first = nullptr;
  std::vector<Control*> unattached;
  for (XmlNode node = element.FirstChild(); node.Exists(); node = node.NextSibling()) {
    std::u16string name = node.Name();
    if (IsResourceElement(name)) continue;
    // The included controls add themselves to the same parent, so nothing comes back to be
    // attached here.
    if (name == u"Include") {
      Include(node, parent, window);
      continue;
    }
    // An event element applies to the control that encloses it, not to a sibling. At the top level
    // it is still consumed, so it is not reported as an unknown control.
    if (AttachEvents(name, node, parent)) continue;
    // Stops the level instead of skipping one element, because a spent budget refuses every later
    // control too. What was already attached stays.
    if (!SkinBuildScope::CountControl()) break;
    Control* control = CreateByName(name);
    if (!control) {
      obase::LogWriter{obase::LV_WAR, __LINE__, __FILE__}.PrintW(u"unknown skin element %s skipped",
                                                                 name);
      // The children of an unknown element are dropped with it, and the element has already been
      // counted.
      continue;
    }
    // Bound before the attributes are set, since an attribute may depend on the window, such as
    // one naming a class registered there.
    control->BindWindow(window);
    for (int i = 0; i < node.AttributeCount(); ++i)
      control->SetAttribute(node.AttributeName(i), node.AttributeValue(i));
    // Its classes spent the budget: the control is not built whole.
    if (SkinBuildScope::BudgetSpent()) {
      delete control;
      break;
    }
    if (node.HasChildNodes()) BuildLevel(node, control, window);
    if (parent) {
      auto* container = dynamic_cast<IContainer*>(parent);
      if (!container) {
        delete control;
        // Every later sibling would meet the same parent, so the level ends. Nothing leaks from
        // unattached, which fills only when there is no parent.
        return nullptr;
      }
      // On false the control still belongs to this loop. TreeView::Add refuses everything, for
      // example, so markup children of a tree view end here.
      if (!container->Add(control)) {
        delete control;
        continue;
      }
      if (!first) first = control;
      continue;
    }
    // Only the first top-level control goes to the caller; the others would be attached nowhere.
    if (!first)
      first = control;
    else
      unattached.push_back(control);
  }
  for (Control* control : unattached) delete control;
  return first;
}

void MarkupBuilder::Include(const XmlNode& node, Control* parent, Window* window) {
  if (node.AttributeCount() == 0) return;
  // A missing count means one build; zero or a negative number builds nothing.
  int count = 1;
  std::u16string count_text;
  if (node.FindAttribute(u"count", &count_text))
    count = static_cast<int>(ReadDecimal(count_text, 0, nullptr));
  std::u16string source;
  if (!node.FindAttribute(u"source", &source)) return;
  // The file is read once and built count times; its repeats are bounded by the budget of the
  // build in progress (controls and bytes), not by the files read.
  MarkupBuilder builder;
  for (int i = 0; i < count; ++i) {
    Control* built = i == 0 ? builder.Create(source, callback_, window, parent)
                            : builder.BuildRoot(callback_, window, parent);
    // Without a parent the included controls reach nothing: they are not kept.
    if (!parent) delete built;
    // A file that did not load, or a refused build, gives nothing on any further round.
    if (!builder.loaded() || builder.refused() || SkinBuildScope::BudgetSpent()) break;
  }
}

// Attributes take effect in the order written, and heightpercent reads the size limits and width
// in force at that moment: a mininfo or maxinfo written after it does not clamp its height, and a
// later size replaces it.
void MarkupBuilder::ApplyWindowAttributes(const XmlNode& root, Window* window) {
  for (int i = 0; i < root.AttributeCount(); ++i) {
    std::u16string name = root.AttributeName(i);
    std::u16string value = root.AttributeValue(i);
    if (name == u"size") {
      std::vector<int> v = ReadNumberList(value, 2);
      window->SetInitialSize(v[0], v[1]);
    } else if (name == u"heightpercent") {
      // A number is plain ASCII, so narrowing unit by unit keeps it intact; text that is no number
      // gives 0.
      std::string narrow(value.begin(), value.end());
      double percent = std::strtod(narrow.c_str(), nullptr);
      window->SetHeightPercent(percent);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      HMONITOR handle = MonitorFromWindow(window->GetHWND(), MONITOR_DEFAULTTOPRIMARY);
      GetMonitorInfoW(handle, &monitor);
      // The value is a fraction, not a number out of 100: 0.5 of a work area 1040 pixels high
      // gives 520.
      int height = static_cast<int>((monitor.rcWork.bottom - monitor.rcWork.top) * percent);
      SIZE min = window->GetMinSize(false);
      SIZE max = window->GetMaxSize(false);
      // A limit of 0 means no limit. The maximum is applied last and wins a conflict: with a
      // minimum of 600 and a maximum of 500, 520 becomes 600 and then 500.
      if (min.cy != 0 && height < min.cy) height = min.cy;
      if (max.cy != 0 && height > max.cy) height = max.cy;
      window->SetInitialSize(window->GetInitialSize().cx, height);
    } else if (name == u"sizebox") {
      std::vector<int> v = ReadNumberList(value, 4);
      window->SetSizeBox(RECT{v[0], v[1], v[2], v[3]});
    } else if (name == u"caption") {
      std::vector<int> v = ReadNumberList(value, 4);
      window->SetCaptionRect(RECT{v[0], v[1], v[2], v[3]});
    } else if (name == u"textid") {
      std::u16string title = MutiLanSupport::GetInstance()->GetText(value);
      SetWindowTextW(window->GetHWND(), title.c_str());
    } else if (name == u"roundcorner") {
      std::vector<int> v = ReadNumberList(value, 2);
      window->SetRoundCorner(v[0], v[1]);
    } else if (name == u"mininfo") {
      std::vector<int> v = ReadNumberList(value, 2);
      window->SetMinSize(v[0], v[1]);
    } else if (name == u"maxinfo") {
      std::vector<int> v = ReadNumberList(value, 2);
      window->SetMaxSize(v[0], v[1]);
    } else if (name == u"shadowattached") {
      window->Shadow().SetAttached(IsTrue(value));
    } else if (name == u"custom_shadow") {
      std::vector<int> v = ReadNumberList(value, 4);
      window->SetCustomShadowRect(RECT{v[0], v[1], v[2], v[3]});
    }
  }
}

// Sets colour names, not values; it runs before RegisterResources stores the TextColor values of
// the same file.
void MarkupBuilder::ApplyGlobalAttributes(const XmlNode& root) {
  for (int i = 0; i < root.AttributeCount(); ++i) {
    std::u16string name = root.AttributeName(i);
    if (name == u"disabledfontcolor")
      GlobalRegistry::SetDisabledTextColorName(root.AttributeValue(i));
    else if (name == u"defaultfontcolor")
      GlobalRegistry::SetDefaultTextColorName(root.AttributeValue(i));
  }
}

// Looks at the root's direct children only. Classes go to the shared registry or to the window
// depending on global; fonts and colours are taken from a "Global" root alone.
void MarkupBuilder::RegisterResources(const XmlNode& root, Window* window, bool global) {
  for (XmlNode node = root.FirstChild(); node.Exists(); node = node.NextSibling()) {
    std::u16string name = node.Name();
    if (name == u"Class") {
      std::u16string class_name = AttributeOf(node, u"name");
      if (class_name.empty()) continue;
      std::u16string value = AttributeOf(node, u"value");
      // Checked before storing, so a class that would close a circle is left out while those
      // registered earlier remain. An empty result means no circle.
      std::u16string cycle = FindClassCycle(class_name, value, global ? nullptr : window);
      if (!cycle.empty()) {
        obase::LogWriter{obase::LV_ERR, __LINE__, __FILE__}.PrintW(
            u"skin file %s: class \"%s\" refers to itself (%s); not registered",
            file_.empty() ? std::u16string(u"(markup text)") : file_, class_name, cycle);
        continue;
      }
      if (global)
        GlobalRegistry::SetClassAttributes(class_name, value);
      else
        window->SetClassAttributes(class_name, value);
      continue;
    }
    if (!global) continue;
    if (name == u"Font") {
      std::u16string face = AttributeOf(node, u"name");
      if (face.empty()) continue;
      std::u16string size_text;
      // The default of 12 stands in only for a missing size attribute, not for one whose text is
      // no number.
      int size = node.FindAttribute(u"size", &size_text)
                     ? static_cast<int>(ReadDecimal(size_text, 0, nullptr))
                     : 12;
      GlobalRegistry::AddFont(size, face, IsTrue(AttributeOf(node, u"bold")),
                              IsTrue(AttributeOf(node, u"underline")),
                              IsTrue(AttributeOf(node, u"italic")));
    } else if (name == u"TextColor") {
      std::u16string colour_name = AttributeOf(node, u"name");
      if (!colour_name.empty())
        GlobalRegistry::SetTextColorValue(colour_name, AttributeOf(node, u"value"));
    }
  }
}

bool MarkupBuilder::AttachEvents(const std::u16string& name, const XmlNode& node,
                                 Control* control) {
  bool bubbled = name == u"BubbledEvent";
  if (name != u"Event" && !bubbled) return false;
  std::u16string types;
  std::u16string receivers;
  std::u16string attributes;
  // All three values are gathered before any handler is made, so their order in the element does
  // not matter.
  for (int i = 0; i < node.AttributeCount(); ++i) {
    std::u16string attribute = node.AttributeName(i);
    if (attribute == u"type") types = node.AttributeValue(i);
    if (attribute == u"receiver") receivers = node.AttributeValue(i);
    if (attribute == u"applyattribute") attributes = node.AttributeValue(i);
  }
  if (!control) return true;
  auto* container = dynamic_cast<IContainer*>(control);
  // Makes one handler for each pair of type and receiver: type "select unselect" with receiver "a
  // b" attaches four.
  for (const std::u16string& type_name : SplitString(types, u" ")) {
    int32_t type = GetEventType(type_name);
    for (const std::u16string& receiver : SplitString(receivers, u" ")) {
      // The receiver and attribute texts are copied, since the locals are gone when the event
      // fires. The control is held by plain pointer, and the handler is attached to that same
      // control.
      EventHandler handler = [control, receiver, attributes](EventArgs* args) {
        return control->ApplyAttributesToReceiver(receiver, attributes, args);
      };
      if (!bubbled)
        control->AttachMarkupEvent(type, handler);
      else if (container)
        container->AddMarkupBubbledHandler(type, handler);
    }
  }
  return true;
}

}  // namespace ui
