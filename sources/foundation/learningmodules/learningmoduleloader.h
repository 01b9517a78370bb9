// LearningModuleLoader: reads learning modules from an author's XML file.
//
// The file holds top-level `LearningModule` elements (attribute `name`), each with exercise
// elements read from their attributes (`prompt`, `explanation`, `points`: absent 1, else an
// int32 in decimal or 0x hexadecimal, no digits 0) and, per kind, `option`, `event`,
// `button` or `tool` children. A load never throws for content: each problem appends one
// line to the error message, which a later load with the same loader keeps and extends (a
// missing or unparsable file replaces it) and every module that could be read is returned.
// Loading builds new exercise objects that the returned modules own; it initialises none.
// Ownership: the caller's. `core` is handed to every exercise made and must outlive them.
// Thread safety: one thread per loader.
#pragma once

#include <string>
#include <vector>

#include "foundation/learningmodules/learningmodule.h"

class Core;

class LearningModuleLoader {
 public:
  explicit LearningModuleLoader(Core* core) : m_core(core) {}

  // The modules of the file at `path` (as given, relative to the working directory) in
  // document order. A missing file gives none and the message "  The file is invalid"; XML
  // that does not parse gives none and two spaces and the parser's description.
  std::vector<LearningModule> LoadFromXML(const std::string& path);
  std::string GetErrorMessage() const { return m_errorMessage; }

 private:
  Core* m_core;
  std::string m_errorMessage;
};
