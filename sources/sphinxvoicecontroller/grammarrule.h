// Voice-command grammars: trees of words, alternatives and sequences that projects and menus
// contribute at run time, each rendered twice: as a JSGF rule body (the recogniser builds its
// finite-state grammar from it) and as an ECMAScript regular expression (the voice-command
// manager splits a recognised phrase into its captured parts with it).
//
// Words are inserted verbatim into both renderings, unescaped. A rule that renders to nothing
// yields the literal text "error message | empty rule"; nothing here fails.
// Ownership: a parent owns its children through shared pointers; contributors keep their own
// root alive, and the registry only holds weak references, so a contributor's phrases leave
// the grammar when it goes. Thread safety: none; the main thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VoiceCmd {

class IGrammarNode {
 public:
  enum Kind : int32_t { Rule = 0, Word = 1 };

  virtual ~IGrammarNode() = default;
  virtual std::string ToRegex() const = 0;
  virtual std::string ToJsgf() const = 0;
  // Forms a capture group in the regex rendering.
  virtual bool IsCaptured() const = 0;
  virtual Kind GetKind() const = 0;
  virtual void SetOptional(bool optional) = 0;
  virtual bool IsOptional() const = 0;
  // Contributes nothing: an empty word, or a rule whose children all contribute nothing.
  virtual bool IsEmpty() const = 0;
};

// A composite node. Copies share the children.
class GrammarRule : public IGrammarNode {
 public:
  // Any other value is accepted and renders as an empty rule.
  enum Composition : int32_t { Alternatives = 0, Sequence = 1 };

  GrammarRule(int32_t composition, bool captured)
      : m_captured(captured), m_composition(composition) {}

  // Both return the rule itself so that calls chain.
  GrammarRule& AddChild(std::shared_ptr<IGrammarNode> child);
  // Appends a word that is neither captured nor optional.
  GrammarRule& AddWord(const std::string& text);
  void ClearChildren() { m_children.clear(); }
  const std::vector<std::shared_ptr<IGrammarNode>>& GetChildren() const { return m_children; }

  std::string ToRegex() const override;
  std::string ToJsgf() const override;
  bool IsCaptured() const override { return m_captured; }
  Kind GetKind() const override { return Rule; }
  void SetOptional(bool optional) override { m_optional = optional; }
  bool IsOptional() const override { return m_optional; }
  bool IsEmpty() const override;

 private:
  std::vector<std::shared_ptr<IGrammarNode>> m_children;
  bool m_captured = false;
  bool m_optional = false;
  int32_t m_composition = Alternatives;
};

class GrammarWord : public IGrammarNode {
 public:
  GrammarWord(std::string text, bool captured) : m_text(std::move(text)), m_captured(captured) {}

  std::string ToRegex() const override;
  std::string ToJsgf() const override;
  bool IsCaptured() const override { return m_captured; }
  Kind GetKind() const override { return Word; }
  void SetOptional(bool optional) override { m_optional = optional; }
  bool IsOptional() const override { return m_optional; }
  bool IsEmpty() const override { return m_text.empty(); }

 private:
  std::string m_text;
  bool m_captured = false;
  bool m_optional = false;
};

// A rule with a name: the JSGF rule name and, in the recogniser, the name of its search.
class NamedGrammarRule {
 public:
  NamedGrammarRule(std::string name, std::shared_ptr<IGrammarNode> root)
      : m_name(std::move(name)), m_root(std::move(root)) {}

  // "<name> = body", prefixed by "public " when `isPublic`.
  std::string ToJsgfRule(bool isPublic) const;
  // A complete JSGF grammar named `grammarName` holding this rule as its one public rule.
  std::string ToGrammarText(const std::string& grammarName) const;

  const std::string& GetName() const { return m_name; }
  const std::shared_ptr<IGrammarNode>& GetRoot() const { return m_root; }

 private:
  std::string m_name;
  std::shared_ptr<IGrammarNode> m_root;
};

// The rules of all live contributors, per recogniser state (0 "DefaultCommands",
// 1 "MainMenuFilter", 2 "DenseVoxelViewer").
class GrammarRuleRegistry {
 public:
  GrammarRuleRegistry();

  // Adds a weak reference under `state`; a null rule changes nothing. The same rule may be
  // added under several states and more than once.
  void AddRule(int state, const std::shared_ptr<IGrammarNode>& rule);
  // The state's rule: an Alternatives rule of every live contributor, in the order they were
  // added, named after the state. Entries of destroyed rules are dropped; an id without a
  // name gets (and keeps) an empty one.
  std::shared_ptr<NamedGrammarRule> BuildStateRule(int state);

 private:
  std::map<int, std::vector<std::weak_ptr<IGrammarNode>>> m_rules;
  std::map<int, std::string> m_names;
};

}  // namespace VoiceCmd
