#pragma once
// The parse tree of the current script line, as the engine builds it: one
// node per evaluation step, tagged with what the token turned out to be.
// The interpreter window shows it in a tree control; the engine keeps a
// ParseTreeRecord of its own while no window is attached, and tests read
// one to see how a line was understood.

#include <string>
#include <vector>

namespace script {

using TreeNode = int;
constexpr TreeNode kNoNode = -1;

class ParseTreeView {
public:
    virtual ~ParseTreeView() = default;
    virtual void Clear() = 0;
    virtual TreeNode AddRoot(const std::string& text) = 0;
    // A node under `parent`; kNoNode as parent adds a root.
    virtual TreeNode AddChild(TreeNode parent, const std::string& text) = 0;
    virtual void SetText(TreeNode node, const std::string& text) = 0;
    // "" for kNoNode or a node that is gone.
    virtual std::string Text(TreeNode node) const = 0;
    // The newest child of `node`, kNoNode when it has none.
    virtual TreeNode LastChild(TreeNode node) const = 0;
    virtual void FullExpand() = 0;
};

// A tree kept in memory; Dump() writes it one node a line, indented by two
// blanks per level.
class ParseTreeRecord final : public ParseTreeView {
public:
    void Clear() override;
    TreeNode AddRoot(const std::string& text) override;
    TreeNode AddChild(TreeNode parent, const std::string& text) override;
    void SetText(TreeNode node, const std::string& text) override;
    std::string Text(TreeNode node) const override;
    TreeNode LastChild(TreeNode node) const override;
    void FullExpand() override {}

    int NodeCount() const { return static_cast<int>(nodes_.size()); }
    std::vector<TreeNode> Children(TreeNode node) const;
    std::string Dump() const;

private:
    struct Node {
        std::string text;
        TreeNode parent;
        std::vector<TreeNode> children;
    };
    bool Valid(TreeNode node) const { return node >= 0 && node < NodeCount(); }
    void DumpNode(std::string& out, TreeNode node, int depth) const;

    std::vector<Node> nodes_;
    std::vector<TreeNode> roots_;
};

} // namespace script
