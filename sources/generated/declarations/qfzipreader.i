/* The framework's zip archives as the host reads them: `QF::ZipReader` with its folder tree
 * (`ZipReader_Directory`), the entry record `ZipFileEntry`, the signatures (`ZIP_ENUMS`) and
 * the on-disk header records, which the host can also make and fill as plain data.
 *
 * A record's fields are reached through accessor exports of the fields' names that answer the
 * field's address inside the record (`CSharp_ZIPCDFileHeader_FilenameLength`); a new record
 * is all zeros. An entry's `offset` crosses as 32 bits, logged when it does not fit.
 *
 * `OpenFile` by text is declared beside a `std::string` form that the host cannot tell from
 * it: SWIG drops that one, so the path form keeps its number (`__SWIG_2`) and there is no
 * `__SWIG_1`, as the host's proxies expect.
 */

%{
#include "qfframework/qffilesystem/qfzipreader.h"
%}

%warnfilter(516) QF::ZipReader::OpenFile;

// A field setter copies the value it is given: a null value for a live record is refused as a
// null argument is (a null record takes it and does nothing, as every setter does).
%typemap(check, canthrow=1) QF::ZIPFileHeader *header,
    std::map< std::string,QF::ZipReader::Directory > *m_subdirectories,
    std::map< std::string,int > *m_files %{
  if (arg1 && !$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null $*1_type", 0);
    return $null;
  }
%}

// The signatures, as constants of an empty class.
%immutable;
namespace QF {
struct ZIP_ENUMS {
  static const unsigned int LOCAL_HEADER;
  static const unsigned int CENTRAL_DIRECTORY_FILE_HEADER;
  static const unsigned int END_OF_CENTRAL_DIRECTORY_SIGN;
  static const unsigned int END_OF_CENTRAL_DIRECTORY_64_SIGN;
  static const unsigned int END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN;
};
}  // namespace QF
%mutable;

// One accessor per record field: the field's address.
%define OV_ZIP_FIELD(TYPE, NAME)
  TYPE& NAME() { return $self->NAME; }
%enddef
%define OV_ZIP16(NAME) OV_ZIP_FIELD(unsigned short, NAME) %enddef
%define OV_ZIP32(NAME) OV_ZIP_FIELD(unsigned int, NAME) %enddef
%define OV_ZIP64(NAME) OV_ZIP_FIELD(unsigned long, NAME) %enddef

namespace QF {

struct ZIPFileHeader {
  ZIPFileHeader();
  %extend {
    OV_ZIP32(Sig) OV_ZIP16(VersionToExtract) OV_ZIP16(GeneralBitFlag)
    OV_ZIP16(CompressionMethod) OV_ZIP16(LastModFileTime) OV_ZIP16(LastModFileDate)
    OV_ZIP32(CRC32) OV_ZIP32(CompressedSize) OV_ZIP32(UncompressedSize)
    OV_ZIP16(FilenameLength) OV_ZIP16(ExtraFieldLength)
  }
};

struct ZIPFileExtendedInformationExtraField {
  ZIPFileExtendedInformationExtraField();
  %extend {
    OV_ZIP16(HeaderID) OV_ZIP16(SizeOfExtraField) OV_ZIP64(UncompressedSize)
    OV_ZIP64(CompressedSize)
  }
};

struct ZIPCDFileHeader {
  ZIPCDFileHeader();
  %extend {
    OV_ZIP32(Sig) OV_ZIP16(VersionMadeBy) OV_ZIP16(VersionToExtract) OV_ZIP16(GeneralBitFlag)
    OV_ZIP16(CompressionMethod) OV_ZIP16(LastModFileTime) OV_ZIP16(LastModFileDate)
    OV_ZIP32(CRC32) OV_ZIP32(CompressedSize) OV_ZIP32(UncompressedSize)
    OV_ZIP16(FilenameLength) OV_ZIP16(ExtraFieldLength) OV_ZIP16(FileCommentLength)
    OV_ZIP16(DiskNumberStart) OV_ZIP16(InternalFileAttributes)
    OV_ZIP32(ExternalFileAttributes) OV_ZIP32(Offset)
  }
};

struct ZIPFileCDExtendedInformationExtraField {
  ZIPFileCDExtendedInformationExtraField();
  %extend {
    OV_ZIP16(HeaderID) OV_ZIP16(SizeOfExtraField) OV_ZIP64(UncompressedSize)
    OV_ZIP64(CompressedSize) OV_ZIP64(Offset)
  }
};

struct ZIP64EndOfCD {
  ZIP64EndOfCD();
  %extend {
    OV_ZIP32(Sig) OV_ZIP64(SizeOfEOCD) OV_ZIP16(VersionMadeBy) OV_ZIP16(VersionToExtract)
    OV_ZIP32(DiskNumber) OV_ZIP32(DiskNumberCDStart) OV_ZIP64(NbRecordsOnThisDisk)
    OV_ZIP64(TotalNbRecords) OV_ZIP64(SizeOfCD) OV_ZIP64(OffsetOfStartCD)
  }
};

struct ZIP64EndOfCDLocator {
  ZIP64EndOfCDLocator();
  %extend {
    OV_ZIP32(Sig) OV_ZIP32(DiskNumber) OV_ZIP64(OffsetOfEndCD) OV_ZIP32(TotalNbDisks)
  }
};

struct ZIPEndOfCD {
  ZIPEndOfCD();
  %extend {
    OV_ZIP32(Sig) OV_ZIP16(DiskNumber) OV_ZIP16(DiskNumberCDStart)
    OV_ZIP16(NbRecordsOnThisDisk) OV_ZIP16(TotalNbRecords) OV_ZIP32(SizeOfCD)
    OV_ZIP32(OffsetOfStartCD) OV_ZIP16(FileCommentLength)
  }
};

struct ZipFileEntry {
  ZipFileEntry();
  std::string filename;
  size_t offset;
  QF::ZIPFileHeader header;
};

}  // namespace QF

%rename(ZipReader_Directory) QF::ZipReader::Directory;

namespace QF {

class ZipReader {
 public:
  struct Directory {
    Directory();
    std::map< std::string,QF::ZipReader::Directory > m_subdirectories;
    std::map< std::string,int > m_files;
  };

  ZipReader(QF::FileHandle const& file, char const* key = "");
  ~ZipReader();
  bool IsValid() const;
  bool FileExists(boost::filesystem::path const& path) const;
  bool DirExists(boost::filesystem::path const& path) const;
  QF::ZipReader::Directory const* GetDirectory(boost::filesystem::path const& path) const;
  boost::filesystem::path GetFilePath() const;
  QF::FileHandle OpenFile(char const* name) const;
  QF::FileHandle OpenFile(std::string const& name) const;
  QF::FileHandle OpenFile(boost::filesystem::path const& path) const;
  void UnzipTo(boost::filesystem::path const& folder) const;
};

}  // namespace QF
