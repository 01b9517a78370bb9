# Checks the configuration menu's layouts against the names the menu uses: every file
# "<layout>.names" in the folder given first lists, one a line, "element NAME" or
# "action NAME" that the layout "<layout>" in the folder given second must carry (as a
# "name" or an "action" attribute of some node). Blank lines and lines starting with "#" are
# skipped. Prints what is missing; exits 1 when anything is.
import os
import sys
import xml.etree.ElementTree as ET

names_dir, layouts_dir = sys.argv[1], sys.argv[2]
missing = []
for entry in sorted(os.listdir(names_dir)):
    if not entry.endswith(".names"):
        continue
    layout = entry[: -len(".names")]
    root = ET.parse(os.path.join(layouts_dir, layout)).getroot()
    found = {"element": set(), "action": set()}
    for node in root.iter():
        if node.get("name") is not None:
            found["element"].add(node.get("name"))
        if node.get("action") is not None:
            found["action"].add(node.get("action"))
    with open(os.path.join(names_dir, entry), encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            kind, _, name = line.partition(" ")
            if name not in found.get(kind, ()):
                missing.append("%s: %s %s" % (layout, kind, name))
print("\n".join(missing))
sys.exit(1 if missing else 0)
