/*
 * Shows a tree as a flat list in which a node's descendants directly follow it. Nodes enter
 * through AddChildNode, which works out the list position from the tree; collapsing removes
 * nothing, but makes descendants report themselves invisible and arranges the view again.
 */
#include "ui/list/tree_view.h"

#include "ui/box/vlayout.h"
#include "ui/markup/control_factory.h"
#include "ui/utils/ui_string_util.h"

namespace ui {

TreeView::TreeView() : ListBox(new VLayout()), root_node_(new TreeNode()) {
  root_node_->SetTreeView(this);
}

TreeView::~TreeView() = default;

// The plain list operations are refused, as they would bypass the parent and child links.
bool TreeView::Add(Control*) { return false; }

bool TreeView::AddAt(Control*, size_t) { return false; }

bool TreeView::Remove(Control*) { return false; }

bool TreeView::RemoveAt(size_t) { return false; }

void TreeView::SetWindow(Window* window, Control* parent, bool init) {
  ListBox::SetWindow(window, parent, init);
  // The root is not among the list's items, so it must be given the window separately.
  root_node_->SetWindow(window, parent, init);
}

void TreeView::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (name == u"indent")
    indent_ = static_cast<int>(ReadDecimal(value, 0, nullptr));
  else
    ListBox::SetAttribute(name, value);
}

// Climbs through the parents, so one collapsed or hidden ancestor hides the whole branch.
bool TreeNode::IsVisible() const {
  if (!ListContainerElement::IsVisible()) return false;
  return !parent_node_ || (parent_node_->IsExpanded() && parent_node_->IsVisible());
}

// Acts on the sender, which need not be this node; a sender of another type is ignored.
bool TreeNode::ToggleExpanded(EventArgs* args) {
  auto* node = dynamic_cast<TreeNode*>(args->sender);
  if (!node) return true;
  node->SetExpanded(!node->IsExpanded());
  return true;
}

void TreeNode::SetExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  if (tree_view_) tree_view_->Arrange();
}

TreeNode* TreeNode::LastDescendant() {
  return child_nodes_.empty() ? this : child_nodes_.back()->LastDescendant();
}

bool TreeNode::AddChildNode(TreeNode* child) {
  if (!tree_view_ || !child) return false;
  // The root node is not in the list: its children start at the top.
  TreeNode* after = LastDescendant();
  // If the last descendant is at 4, the child goes in at 5. A node not found in the list yields 0
  // and is refused below.
  int index = after == tree_view_->GetRootNode() ? tree_view_->GetCount()
                                                 : tree_view_->GetItemIndex(after) + 1;
  if (index <= 0 && after != tree_view_->GetRootNode()) return false;
  child->parent_node_ = this;
  child->tree_view_ = tree_view_;
  // The root has depth -1, so its children get 0.
  child->depth_ = depth_ + 1;
  if (!tree_view_->InsertNode(child, static_cast<size_t>(index))) return false;
  // Linked only after the view accepted the child, so a failed insertion leaves the list of
  // children unchanged.
  child_nodes_.push_back(child);
  return true;
}

UI_MARKUP_CONTROL(TreeView, new TreeView())
UI_MARKUP_CONTROL(TreeNode, new TreeNode())

}  // namespace ui
