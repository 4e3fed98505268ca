// A vertical list of tree nodes under an owned root node; nodes collapse and expand. The list's
// own insertion and removal roads are closed: nodes come in through their parent node.
#pragma once

#include <memory>

#include "ui/list/list_box.h"
#include "ui/list/tree_node.h"

namespace ui {

class TreeView : public ListBox {
 public:
  TreeView();
  ~TreeView() override;

  // Refused (false): markup children of a tree view are destroyed by the builder instead of
  // being kept nowhere.
  bool Add(Control* control) override;
  bool AddAt(Control* control, size_t index) override;
  // Nothing is removed (false).
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  void RemoveAll() override {}

  void SetWindow(Window* window, Control* parent, bool init) override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;

  TreeNode* GetRootNode() const { return root_node_.get(); }
  int GetIndent() const { return indent_; }

 private:
  friend class TreeNode;
  // The list's own insertion, for nodes.
  bool InsertNode(TreeNode* node, size_t index) { return ListBox::AddAt(node, index); }

  std::unique_ptr<TreeNode> root_node_;
  int indent_ = 0;
};

}  // namespace ui
