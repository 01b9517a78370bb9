// NotebookDatabaseImporter: the one-time import of the older local notebook database.
//
// So far it finds nothing to import; reading "localdb.sqlite" comes with the data libraries.
// Thread safety: the frame thread.
#pragma once


class NotebookDatabaseImporter {
 public:
  NotebookDatabaseImporter() = default;
  NotebookDatabaseImporter(const NotebookDatabaseImporter&) = delete;
  NotebookDatabaseImporter& operator=(const NotebookDatabaseImporter&) = delete;
};
