// ToolFactory: the tools of the tool list "Toolchain.xml", in four sets by name: the local
// tools of each hand and the remote tools (each hand) that draw the other participants'
// tools. Each list entry gives one tool per set, all distinct objects.
//
// Lookups never create: an unknown name gives an empty handle. The local lookups that hand a
// tool out (`GetPrimaryTool`, `GetSecondaryTool`) first run its pending scene set-up.
// `GetToolList` gives the selectable tools ("ToolSelector" left out) by (order, name).
// Ownership: the sets share the tools with the hands and menus. Owned by the tool manager.
// Thread safety: the frame thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Core;
class Tool;
class Toolchain;

namespace pugi {
class xml_node;
}

class ToolFactory {
 public:
  using ToolPtr = std::shared_ptr<Tool>;
  static constexpr const char* kToolListFile = "Toolchain.xml";

  explicit ToolFactory(Core* core) : m_core(core) {}
  ToolFactory(const ToolFactory&) = delete;
  ToolFactory& operator=(const ToolFactory&) = delete;

  // Reads the tool list into the remote sets (setting up each remote tool's scene) and then
  // into the local sets. A missing list logs "Missing file: <file>" (local pass only). Tools
  // without devices or a scene are logged; the manager skips what they lack.
  void LoadTools(const std::shared_ptr<Toolchain>& toolchain,
                 const std::string& file = kToolListFile);

  ToolPtr FindPrimaryTool(const std::string& name) const { return Find(m_primary, name); }
  ToolPtr FindSecondaryTool(const std::string& name) const { return Find(m_secondary, name); }
  ToolPtr GetPrimaryTool(const std::string& name);
  ToolPtr GetSecondaryTool(const std::string& name);
  ToolPtr GetRemoteTool(const std::string& name, bool primary) const {
    return Find(primary ? m_remotePrimary : m_remoteSecondary, name);
  }
  // (name, order) of every local primary tool but "ToolSelector", by order then name.
  std::vector<std::pair<std::string, int32_t>> GetToolList() const;

 private:
  using ToolSet = std::map<std::string, ToolPtr>;
  static ToolPtr Find(const ToolSet& set, const std::string& name);
  // Reads and parses the list; false when the file is missing.
  static bool ReadList(const std::string& file, std::string& content);
  // Builds the primary and the secondary tool of one `tool` element.
  std::pair<ToolPtr, ToolPtr> BuildPair(const pugi::xml_node& element,
                                        const std::shared_ptr<Toolchain>& toolchain) const;

  Core* m_core;
  ToolSet m_primary;
  ToolSet m_secondary;
  ToolSet m_remotePrimary;
  ToolSet m_remoteSecondary;
};
