/*
 * Turns each `tool` element into a primary and a secondary tool with the same components, and
 * files both by name. Loading walks the list twice, since the remote and the local sets must not
 * share objects. Remote tools have their scenes set up while loading; local ones wait until a
 * `Get` lookup hands them out. Within one set a repeated name replaces the earlier tool.
 */
#include "toolchain/toolfactory/toolfactory.h"

#include <pugixml.hpp>

#include <algorithm>

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/tool.h"
#include "toolchain/toolchainclassregistry.h"
#include "toolchain/toolscene.h"

// Fetches the raw text only; the callers parse it. On failure `content` keeps what it held.
bool ToolFactory::ReadList(const std::string& file, std::string& content) {
  QF::FileHandle handle = QF::FileSystem::OpenFile(file);
  if (!handle.Valid()) return false;
  content = handle.ReadToString();
  return true;
}

std::pair<ToolFactory::ToolPtr, ToolFactory::ToolPtr> ToolFactory::BuildPair(
    const pugi::xml_node& element, const std::shared_ptr<Toolchain>& toolchain) const {
  const std::string name = element.attribute("name").as_string();
  const std::string icon = element.attribute("icon").as_string();
  const std::string displayName = element.attribute("displayName").as_string();
  const std::string voiceCommand = element.attribute("voiceCmd").as_string();
  const std::string description = element.child("description").attribute("text").as_string();
  const int32_t order = element.attribute("order").as_int();

  auto primary = std::make_shared<Tool>(m_core, name);
  auto secondary = std::make_shared<Tool>(m_core, name);
  for (Tool* tool : {primary.get(), secondary.get()}) {
    tool->SetOrder(order);
    tool->SetVoiceCommand(voiceCommand);
    tool->SetToolchain(toolchain);
  }
  for (pugi::xml_node component : element.children("component")) {
    const std::string className = component.attribute("class").as_string();
    // The match is exact: a missing attribute or any text other than "queue" gives `Always`.
    const ToolComponent::InputMode mode =
        std::string(component.attribute("inputmode").as_string()) == "queue"
            ? ToolComponent::Queue
            : ToolComponent::Always;
    const int32_t priority = component.attribute("priority").as_int();
    ToolComponent* first = ToolchainClassRegistry::Create(primary.get(), className);
    // When the registry makes nothing for this class, the element is dropped before the secondary
    // tool's turn, so neither hand gets the component and loading goes on with the next one.
    if (!first) continue;
    ToolComponent* second = ToolchainClassRegistry::Create(secondary.get(), className);
    first->LoadParameters(component);
    second->LoadParameters(component);
    for (ToolComponent* made : {first, second}) {
      made->SetInputMode(mode);
      made->SetPriority(priority);
    }
  }
  // Sorting has to wait until the loop above has given every component its priority.
  for (Tool* tool : {primary.get(), secondary.get()}) {
    tool->SortComponents();
    tool->SetIcons(icon, displayName, description);
  }
  primary->SetIsPrimary(true);
  secondary->SetIsPrimary(false);
  return {std::move(primary), std::move(secondary)};
}

void ToolFactory::LoadTools(const std::shared_ptr<Toolchain>& toolchain, const std::string& file) {
  std::string content;
  // Remote pass: silent when the list is missing.
  if (ReadList(file, content)) {
    pugi::xml_document document;
    document.load_buffer(content.data(), content.size());
    for (pugi::xml_node element : document.child("tools").children("tool")) {
      auto [primary, secondary] = BuildPair(element, toolchain);
      primary->InitScene();
      secondary->InitScene();
      // `std::move` is only a cast here: the key is read from the tool before the map's assignment
      // takes the pointer over. Moving into a separate variable first would leave `GetName` a null
      // pointer.
      m_remotePrimary[primary->GetName()] = std::move(primary);
      m_remoteSecondary[secondary->GetName()] = std::move(secondary);
    }
  }

  PrintFunc(0, "Reading tools list: %s", file.c_str());
  if (!ReadList(file, content)) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", file.c_str());
    return;
  }
  pugi::xml_document document;
  document.load_buffer(content.data(), content.size());
  size_t count = 0;
  for (pugi::xml_node element : document.child("tools").children("tool")) {
    auto [primary, secondary] = BuildPair(element, toolchain);
    // This only logs; the tool is stored and counted all the same.
    if (!primary->GetDevices() || !primary->GetScene()) {
      PrintFunc(2, "Tool %s has no devices or no scene component", primary->GetName().c_str());
    }
    m_primary[primary->GetName()] = std::move(primary);
    m_secondary[secondary->GetName()] = std::move(secondary);
    ++count;
  }
  PrintFunc(0, "Tools list loaded: %zu tools", count);
}

// Uses `find` because `operator[]` would insert an empty entry for an unknown name, and that entry
// would then turn up in walks over the set.
ToolFactory::ToolPtr ToolFactory::Find(const ToolSet& set, const std::string& name) {
  const auto it = set.find(name);
  return it == set.end() ? nullptr : it->second;
}

ToolFactory::ToolPtr ToolFactory::GetPrimaryTool(const std::string& name) {
  ToolPtr tool = Find(m_primary, name);
  if (tool) tool->InitScene();
  return tool;
}

ToolFactory::ToolPtr ToolFactory::GetSecondaryTool(const std::string& name) {
  ToolPtr tool = Find(m_secondary, name);
  if (tool) tool->InitScene();
  return tool;
}

// For example, tools A (order 2), B (order 1) and C (order 1) come out as B, C, A.
std::vector<std::pair<std::string, int32_t>> ToolFactory::GetToolList() const {
  std::vector<std::pair<std::string, int32_t>> list;
  for (const auto& [name, tool] : m_primary) {
    if (name != "ToolSelector") list.emplace_back(name, tool->GetOrder());
  }
  // The set walks in name order, so a stable sort by order keeps equal orders by name.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  return list;
}
