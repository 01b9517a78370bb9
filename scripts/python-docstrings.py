#!/usr/bin/env python3
"""Writes the Python module's one-line summaries (SWIG docstring features) from the engine's
headers: for every class and function that the declaration files (sources/generated/
declarations/*.i and generated/python/module/*.i) declare, the first sentence of the contract
comment above its declaration in the header the file includes ("// TIFFReader: the volume
source over TIFF images ..." at a header's top counts for its class). What has no comment
keeps its signature alone; a summary the interface files give themselves stands.

Usage: scripts/python-docstrings.py SOURCES_FOLDER OUTPUT.i
"""
import os
import re
import sys

IDENT = r"[A-Za-z_]\w*"


def first_sentence(lines):
    text = " ".join(line.strip() for line in lines).strip()
    text = re.sub(r"\s+", " ", text)
    if not text:
        return ""
    # The first sentence: up to a full stop that ends a word and is followed by a space and a
    # capital, a quote or a backquote, or by the end.
    match = re.search(r"(?<![A-Z])(?<!\be\.g)(?<!\bi\.e)\.(?=\s+[A-Z`\"(]|$)", text)
    sentence = text[: match.start() + 1] if match else text
    if len(sentence) > 300:
        cut = sentence.rfind("; ", 0, 300)
        sentence = (sentence[:cut] if cut > 60 else sentence[:297].rstrip()) + "..."
    sentence = sentence[0].upper() + sentence[1:]
    if not sentence.endswith((".", "...", "?", ")")):
        sentence += "."
    return sentence


def comment_above(lines, index):
    """The contract comment directly above line `index`: contiguous // lines, skipping
    template<...> and attribute lines between the comment and the declaration."""
    i = index - 1
    while i >= 0 and re.match(r"\s*(template\s*<|\[\[)", lines[i]):
        i -= 1
    block = []
    while i >= 0 and re.match(r"\s*//", lines[i]):
        text = re.sub(r"^\s*//+\s?", "", lines[i])
        # A section's heading ("---- Cut planes ----") is no part of the comment below it.
        if re.match(r"\s*[-=]{2,}", text):
            break
        block.append(text)
        i -= 1
    block.reverse()
    # Only the first paragraph; a comment that only marks a section is no summary.
    if "" in [b.strip() for b in block]:
        block = block[: [b.strip() for b in block].index("")]
    if len(block) == 1 and re.match(r"^[A-Z][\w ]+:$", block[0].strip()):
        return []
    return block


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def body_range(lines, start):
    """Lines [start, end) of the braces that open at or after line `start`."""
    depth = 0
    opened = False
    for i in range(start, len(lines)):
        code = re.sub(r"//.*", "", lines[i])
        code = re.sub(r'"(\\.|[^"\\])*"', '""', code)
        for ch in code:
            if ch == "{":
                depth += 1
                opened = True
            elif ch == "}":
                depth -= 1
                if opened and depth == 0:
                    return start, i + 1
        if not opened and code.rstrip().endswith(";"):
            return start, i + 1
    return start, len(lines)


class Header:
    def __init__(self, path):
        self.path = path
        self.lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
        top = []
        for line in self.lines:
            if not line.startswith("//"):
                break
            top.append(re.sub(r"^//+\s?", "", line))
        self.top = top

    def class_bodies(self):
        """The lines inside the bodies of the header's classes and structs."""
        if not hasattr(self, "_bodies"):
            self._bodies = set()
            for i, line in enumerate(self.lines):
                if re.match(r"^\s*(class|struct)\s+" + IDENT + r"\b[^;]*$", line):
                    start, end = body_range(self.lines, i)
                    self._bodies.update(range(start, end))
        return self._bodies

    def class_line(self, name):
        pattern = re.compile(r"^\s*(class|struct)\s+(\w+\s+)?" + re.escape(name) + r"\b(?!\s*;)")
        for i, line in enumerate(self.lines):
            if pattern.match(line):
                return i
        return -1

    def class_summary(self, name):
        i = self.class_line(name)
        if i >= 0:
            block = comment_above(self.lines, i)
            if block:
                return first_sentence(block)
        # The header's own first line, "// Name: what it is."
        if self.top:
            match = re.match(r"`?" + re.escape(name) + r"`?(\s*\([^)]*\))?\s*:\s*(.*)", self.top[0])
            if match:
                paragraph = [match.group(2)]
                for line in self.top[1:]:
                    if not line.strip():
                        break
                    paragraph.append(line)
                return first_sentence(paragraph)
        return ""

    def member_summary(self, owner, name):
        if owner:
            i = self.class_line(owner)
            if i < 0:
                return ""
            start, end = body_range(self.lines, i)
        else:
            start, end = 0, len(self.lines)
        inside = self.class_bodies() if not owner else set()
        pattern = re.compile(r"(^|[\s*&:~])" + re.escape(name) + r"\s*\(")
        for j in range(start, end):
            line = self.lines[j]
            if j in inside or line.lstrip().startswith("//") or not pattern.search(line):
                continue
            # A call inside an inline body is no declaration: the line must start one.
            if re.match(r"\s*(return|if|for|while)\b", line):
                continue
            block = comment_above(self.lines, j)
            if block:
                return first_sentence(block)
        return ""


def parse_interface(path):
    """(headers, [(qualified owner or "", name, kind)]) of one interface file."""
    text = open(path, encoding="utf-8").read()
    headers = re.findall(r'#include\s+"([^"]+\.h)"', text)
    code = strip_comments(text)
    # SWIG's inline blocks are C++ for the compiler, not declarations.
    code = re.sub(r"%\{.*?%\}", "", code, flags=re.S)
    code = re.sub(r"%(typemap|extend|pythoncode|inline|define|feature|rename|ignore)[^\n]*", "", code)
    lines = code.split("\n")
    names = []
    scopes = []  # (kind, name, depth)
    depth = 0
    for line in lines:
        stripped = line.strip()
        opened = None
        m = re.match(r"namespace\s+(" + IDENT + r")\s*\{", stripped)
        if m:
            opened = ("namespace", m.group(1))
        m = re.match(r"(class|struct)\s+(" + IDENT + r")\b[^;]*$", stripped)
        if m and not opened:
            qualified = "::".join([s[1] for s in scopes] + [m.group(2)])
            names.append(("", qualified, "class"))
            opened = ("class", m.group(2))
        elif not opened and "(" in stripped and not stripped.startswith(("%", "#", "typedef")):
            m = re.search(r"(~?" + IDENT + r")\s*\(", stripped)
            if m and m.group(1) not in ("operator", "if", "return", "sizeof"):
                owner = "::".join(s[1] for s in scopes)
                in_class = bool(scopes) and scopes[-1][0] == "class"
                names.append((owner if in_class else "", m.group(1),
                              "member" if in_class else "function:" + owner))
        for ch in stripped:
            if ch == "{":
                depth += 1
                if opened:
                    scopes.append((opened[0], opened[1], depth))
                    opened = None
            elif ch == "}":
                if scopes and scopes[-1][2] == depth:
                    scopes.pop()
                depth -= 1
    return headers, names


def main():
    sources, output = sys.argv[1], sys.argv[2]
    generated = os.path.join(sources, "generated")
    interfaces = []
    for folder in ("declarations", os.path.join("python", "module")):
        base = os.path.join(generated, folder)
        interfaces += [os.path.join(base, f) for f in sorted(os.listdir(base)) if f.endswith(".i")]
    own = set()
    for path in interfaces + [os.path.join(generated, "ovpy.i")]:
        for name in re.findall(r'%feature\("docstring"\)\s+([\w:]+)', open(path, encoding="utf-8").read()):
            own.add(name)
    entries = {}
    cache = {}
    for path in interfaces:
        headers, names = parse_interface(path)
        parsed = []
        for h in headers:
            full = os.path.join(sources, h)
            if os.path.isfile(full):
                parsed.append(cache.setdefault(full, Header(full)))
        for owner, name, kind in names:
            if name.startswith("~"):
                continue
            short_owner = owner.split("::")[-1] if owner else ""
            if kind == "class":
                key = name
                short = name.split("::")[-1]
                summary = next((s for s in (h.class_summary(short) for h in parsed) if s), "")
            else:
                key = (owner + "::" + name) if owner else name
                if kind.startswith("function:") and kind[9:]:
                    key = kind[9:] + "::" + name
                if short_owner == name:  # a constructor documents its class
                    continue
                summary = next((s for s in (h.member_summary(short_owner, name) for h in parsed) if s), "")
            if summary and key not in own and key not in entries:
                entries[key] = summary
    out = ["// Generated by scripts/python-docstrings.py from the headers' contract comments.",
           "// The Python module's one-line summaries; do not edit."]
    for key in sorted(entries):
        text = entries[key].replace("\\", "\\\\").replace('"', '\\"')
        out.append('%%feature("docstring") %s "%s";' % (key, text))
    data = "\n".join(out) + "\n"
    if not os.path.exists(output) or open(output, encoding="utf-8").read() != data:
        os.makedirs(os.path.dirname(output), exist_ok=True)
        with open(output + ".tmp", "w", encoding="utf-8") as f:
            f.write(data)
        os.replace(output + ".tmp", output)
    print("python-docstrings: %d summaries" % len(entries))


if __name__ == "__main__":
    main()
