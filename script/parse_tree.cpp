/*
 * Records the tree of a script line in one flat vector, where a node's index is its handle. Nodes
 * are only appended until Clear empties everything, so handles stay valid up to then and mean
 * nothing afterwards.
 */
#include "script/parse_tree.h"

namespace script {

void ParseTreeRecord::Clear()
{
    nodes_.clear();
    roots_.clear();
}

TreeNode ParseTreeRecord::AddRoot(const std::string& text)
{
    nodes_.push_back({text, kNoNode, {}});
    roots_.push_back(NodeCount() - 1);
    return NodeCount() - 1;
}

TreeNode ParseTreeRecord::AddChild(TreeNode parent, const std::string& text)
{
    if (!Valid(parent))
        return AddRoot(text);
    nodes_.push_back({text, parent, {}});
    const TreeNode node = NodeCount() - 1;
    // The parent is indexed only after push_back, which may have moved all nodes.
    nodes_[parent].children.push_back(node);
    return node;
}

void ParseTreeRecord::SetText(TreeNode node, const std::string& text)
{
    if (Valid(node))
        nodes_[node].text = text;
}

std::string ParseTreeRecord::Text(TreeNode node) const
{
    return Valid(node) ? nodes_[node].text : std::string();
}

TreeNode ParseTreeRecord::LastChild(TreeNode node) const
{
    if (!Valid(node) || nodes_[node].children.empty())
        return kNoNode;
    return nodes_[node].children.back();
}

std::vector<TreeNode> ParseTreeRecord::Children(TreeNode node) const
{
    return Valid(node) ? nodes_[node].children : std::vector<TreeNode>{};
}

// Does not check node, so it must come from roots_ or a children list. A grandchild of a root has
// depth 2 and gets four blanks.
void ParseTreeRecord::DumpNode(std::string& out, TreeNode node, int depth) const
{
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += nodes_[node].text;
    out += '\n';
    for (TreeNode child : nodes_[node].children)
        DumpNode(out, child, depth + 1);
}

std::string ParseTreeRecord::Dump() const
{
    std::string out;
    for (TreeNode root : roots_)
        DumpNode(out, root, 0);
    return out;
}

} // namespace script
