/* The conversion driver, its file-name ordering, table filling and directory descriptions
 * (`ConversionDriver` to `DirectoryDescription` in the table).
 */

%{
#include "foundation/voxels/directorydescription.h"
%}
%constant int DirectoryDescription_Invalid = DirectoryDescription::Invalid;
%constant int DirectoryDescription_Imaris = DirectoryDescription::Imaris;
%constant int DirectoryDescription_DICOM = DirectoryDescription::DICOM;
%constant int DirectoryDescription_TIFF = DirectoryDescription::TIFF;
%constant int DirectoryDescription_PNG = DirectoryDescription::PNG;
%constant int DirectoryDescription_JPEG = DirectoryDescription::JPEG;
%constant int DirectoryDescription_BMP = DirectoryDescription::BMP;
%constant int DirectoryDescription_VSI = DirectoryDescription::VSI;
%constant int DirectoryDescription_OIR = DirectoryDescription::OIR;
%constant int DirectoryDescription_ND2 = DirectoryDescription::ND2;
%constant int DirectoryDescription_CZI = DirectoryDescription::CZI;
%constant int DirectoryDescription_LIF = DirectoryDescription::LIF;
%constant int DirectoryDescription_SLD = DirectoryDescription::SLD;
%constant int DirectoryDescription_ZARR = DirectoryDescription::ZARR;
%constant int DirectoryDescription_Null = DirectoryDescription::Null;
