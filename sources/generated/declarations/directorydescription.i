/* `DirectoryDescription`: from one reference file, what kind of image source it is and which
 * files of its folder form the volume, in which order; with its record `FileKeyCombo`, one
 * file of a numbered stack.
 */

%{
#include "foundation/voxels/readers/directorydescription.h"
%}

%include <stdint.i>

OV_SETTER_REFUSES_NULL(std::vector< std::string >, keyValues)
// The shared comparison order crosses through two static functions of the record.
%ignore DirectoryDescription::FileKeyCombo::keyPosOrder;

OV_NESTED_NAME(DirectoryDescription, FileKeyCombo)
class DirectoryDescription {
 public:
  enum FileType {
    Invalid = 0, Imaris = 1, DICOM = 2, TIFF = 3, PNG = 4, JPEG = 5, BMP = 6, VSI = 7, OIR = 8,
    ND2 = 9, CZI = 10, LIF = 11, SLD = 12, ZARR = 13, Null = 14
  };

  struct FileKeyCombo {
    std::string filename;
    std::vector< std::string > keyValues;
    static std::vector< int > keyPosOrder;
  };

  DirectoryDescription();

  void InspectByReferenceFile(std::string referenceFile, bool anyExtension = false);
  DirectoryDescription::FileType GetFileType() const;
  std::string GetTemplateString() const;
  int GetKeyPosCount() const;
  int GetNumberOfKeyPositionsWithUniqueValues() const;
  void SetKeyPos(int pos);
  std::vector< std::string > GetFileList();
  std::string GetOnlyReferenceFile() const;
  std::map< uint32_t,std::string > InspectForDicomSeriesByReferenceFile(
      std::string const & referenceFile);
  void SelectDicomFilesBySeries(uint32_t series);
};

// The record is made from its file name and key values, as the stack sorting makes it.
%clear std::vector< std::string > *keyValues;

%extend DirectoryDescription::FileKeyCombo {
  FileKeyCombo(std::string filename, std::vector< std::string > const & keyValues) {
    return new DirectoryDescription::FileKeyCombo{filename, keyValues};
  }
  static std::vector< int > *keyPosOrder_get() {
    return &DirectoryDescription::FileKeyCombo::keyPosOrder;
  }
  // Like every setter, a null value sets nothing.
  static void keyPosOrder_set(std::vector< int > *order) {
    if (order) DirectoryDescription::FileKeyCombo::keyPosOrder = *order;
  }
}
