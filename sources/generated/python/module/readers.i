/* The image readers and their data providers, the DICOM file descriptions and the reader
 * functions that open sources (`IReader` to `GetBossDBDataProvider` in the table).
 */

%{
#include "foundation/voxels/dicomreader.h"
#include "foundation/voxels/ireader.h"
%}
%constant int IReader_DEFAULT = IReader::DEFAULT;
%constant int IReader_ABSORPTION = IReader::ABSORPTION;
%constant int IReader_MIP = IReader::MIP;
%constant int TYPE_AE = DICOM_AE;
%constant int TYPE_AS = DICOM_AS;
%constant int TYPE_AT = DICOM_AT;
%constant int TYPE_CS = DICOM_CS;
%constant int TYPE_DA = DICOM_DA;
%constant int TYPE_DS = DICOM_DS;
%constant int TYPE_DT = DICOM_DT;
%constant int TYPE_FL = DICOM_FL;
%constant int TYPE_FD = DICOM_FD;
%constant int TYPE_IS = DICOM_IS;
%constant int TYPE_LO = DICOM_LO;
%constant int TYPE_LT = DICOM_LT;
%constant int TYPE_OB = DICOM_OB;
%constant int TYPE_OW = DICOM_OW;
%constant int TYPE_OF = DICOM_OF;
%constant int TYPE_PN = DICOM_PN;
%constant int TYPE_SH = DICOM_SH;
%constant int TYPE_SL = DICOM_SL;
%constant int TYPE_SQ = DICOM_SQ;
%constant int TYPE_SS = DICOM_SS;
%constant int TYPE_ST = DICOM_ST;
%constant int TYPE_TM = DICOM_TM;
%constant int TYPE_UI = DICOM_UI;
%constant int TYPE_UL = DICOM_UL;
%constant int TYPE_US = DICOM_US;
%constant int TYPE_UT = DICOM_UT;
%constant int TYPE_UN = DICOM_UN;
%constant int TYPE_Implicit = DICOM_Implicit;
