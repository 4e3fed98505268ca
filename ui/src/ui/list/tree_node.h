// A node of a tree view: a list container element with child nodes, shown only while every
// ancestor node is expanded.
#pragma once

#include <vector>

#include "ui/list/list_container_element.h"

namespace ui {

class TreeView;

class TreeNode : public ListContainerElement {
 public:
  TreeNode() = default;

  bool IsVisible() const override;

  // The sender node of `args` flips its expanded flag and the view re-arranges; true.
  virtual bool ToggleExpanded(EventArgs* args);

  // Inserts `child` into the view right after this node's last descendant; the view owns it.
  // False when this node is not in a view.
  bool AddChildNode(TreeNode* child);

  bool IsExpanded() const { return expanded_; }
  void SetExpanded(bool expanded);
  TreeView* GetTreeView() const { return tree_view_; }
  void SetTreeView(TreeView* view) { tree_view_ = view; }
  TreeNode* GetParentNode() const { return parent_node_; }
  const std::vector<TreeNode*>& GetChildNodes() const { return child_nodes_; }
  int GetDepth() const { return depth_; }

 private:
  // This node or its last descendant.
  TreeNode* LastDescendant();

  bool expanded_ = true;
  TreeView* tree_view_ = nullptr;
  TreeNode* parent_node_ = nullptr;
  std::vector<TreeNode*> child_nodes_;
  int depth_ = -1;
};

}  // namespace ui
