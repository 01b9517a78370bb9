/*
 * Prepares the environment and the resource path first and resets the settings last, so the reset
 * sees both.
 */
#include "support/defaultsettings.h"

#include "configsettings/configmanager.h"

namespace OvTest {

DefaultSettings::DefaultSettings() {
  m_env.Set("HOME", m_home.Str());
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) m_env.Unset(name);
  AddShippedResources();
  ConfigManager::ResetConfig();
}

}  // namespace OvTest
