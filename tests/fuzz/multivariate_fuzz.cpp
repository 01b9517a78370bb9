// The multivariate readers over any bytes. The first byte chooses: a CSV file imported
// into a project database, or the stored data-set layout, which is then plotted and
// labelled. Read errors of the layout are the serialisation error by contract.
#include <cstdint>
#include <stdexcept>

#include "foundation/multivariatedata/mvddataset.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "fuzzsupport.h"
#include "projectfileio/dbaccessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  if (size < 1) return 0;
  const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    static ProjectIO::DBAccessor db = [] {
      ProjectIO::DBAccessor opened;
      opened.SetPath((OvFuzz::Scratch() / "mvd").string());
      leveldb::Options options;
      options.create_if_missing = true;
      opened.Open(options);
      return opened;
    }();
    const auto path = OvFuzz::Scratch() / "fuzz.csv";
    OvFuzz::WriteBytes(path, data + 1, size - 1);
    MVD::Loader::IngestFromCSV(db, path.string(), (data[0] & 2) != 0);
    return 0;
  }
  MVD::DataSet set;
  try {
    set = MVD::Parse(payload);
  } catch (const std::runtime_error&) {
    return 0;
  }
  MVD::Visualization plot(nullptr, set);
  plot.Rebuild();
  for (const MVD::VisualizationPoint& point : plot.GetPoints()) plot.BuildPointLabel(point);
  return 0;
}
