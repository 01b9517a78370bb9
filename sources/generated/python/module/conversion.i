/* The conversion driver, the ordering of its leaf positions, table filling and directory
 * descriptions (`ConversionDriver` to `DirectoryDescription` in the table).
 */

// Classes whose own runs come later in the table.
class Raster;
namespace ProjectIO {
class Project;
}

%include "declarations/conversiondriver.i"
%include "declarations/conversiontables.i"

// The record of one numbered file has no Python class.
%ignore DirectoryDescription::FileKeyCombo;
%include "declarations/directorydescription.i"

%init %{
  // The series of a DICOM folder reach Python without a class: freed when dropped.
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_std__mapT_unsigned_int_std__string_std__lessT_unsigned_int_t_std__allocatorT_std__pairT_unsigned_int_const_std__string_t_t_t] =
      ovpy::Destroy<std::map<uint32_t, std::string> >;
%}
