// Every texture the installation names is shipped: the names in the engine's sources (string
// literals ending in ".pvr"), the icons of the tool list and of the scheme file's options and
// the textures of the layouts are files of the resource folders (the reviewed one or the one
// the build generates), each a PVR version 3 texture the texture manager reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tempdir.h"

namespace {

TEST(ShippedTextures, EveryNamedTextureIsAShippedPvrFile) {
  OvTest::TempDir dir;
  const std::string script = (dir.Path() / "check.py").string();
  std::ofstream(script) << R"py(import os, re, struct, sys
import xml.etree.ElementTree as ET
sources, resources, generated = sys.argv[1:4]
names = {}
for folder, _, files in os.walk(sources):
    for name in files:
        if name.endswith(".cpp"):
            path = os.path.join(folder, name)
            for found in re.findall(r'"([A-Za-z0-9_/.-]+\.pvr)"', open(path, errors="replace").read()):
                names.setdefault(found, path)
for tool in ET.parse(os.path.join(resources, "Toolchain.xml")).getroot().iter("tool"):
    if tool.get("icon"):
        names.setdefault(tool.get("icon"), "Toolchain.xml")
for option in ET.parse(os.path.join(resources, "shaders", "RenderSchemes.xml")).getroot().iter("option"):
    if option.get("icon"):
        names.setdefault(option.get("icon"), "RenderSchemes.xml")
menus = os.path.join(resources, "Menus")
for layout in sorted(os.listdir(menus)):
    for node in ET.parse(os.path.join(menus, layout)).getroot().iter():
        for key in ("texture0", "texture1", "texture2", "texture3"):
            if node.get(key):
                names.setdefault(node.get(key), layout)
bad = []
for name, where in sorted(names.items()):
    if name == ".pvr":
        continue
    paths = [os.path.join(root, "Textures", name) for root in (resources, generated)]
    path = next((p for p in paths if os.path.isfile(p)), None)
    if path is None:
        bad.append("%s (named in %s) is not shipped" % (name, where))
        continue
    header = open(path, "rb").read(52)
    if len(header) < 52 or struct.unpack("<I", header[:4])[0] != 0x03525650:
        bad.append("%s is not a PVR version 3 file" % name)
print("\n".join(bad))
print("%d names" % len(names))
sys.exit(1 if bad or len(names) < 80 else 0)
)py";
  const std::string command = "/usr/bin/python3 '" + script + "' '" + OV_SOURCE_ROOT +
                              "sources' '" + OV_RESOURCES_DIR + "' '" + OV_GENERATED_RESOURCES_DIR +
                              "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
