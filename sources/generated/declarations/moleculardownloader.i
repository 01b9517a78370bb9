/* `MolecularDownloader`: a protein structure downloaded or read from a file and parsed; its
 * state is 0 idle, 1 downloading, 2 parsing, 3 loaded, 4 failed, 5 cancelled.
 */

%{
#include "foundation/pdbmanager/moleculardownloader.h"
%}

class MolecularDownloader {
 public:
  MolecularDownloader();
  ~MolecularDownloader();
  bool DownloadPDB(std::string const& identifier);
  bool LoadPDB(std::string const& path);
  void Cancel();
  int GetState() const;
  int GetDownloadPercentage() const;
  int GetParsingPercentage() const;
};
