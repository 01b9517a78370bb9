/* The framework's files, file handles, locations and file system (`IFile` to `FileSystem` in
 * the table).
 */

%{
#include "qfframework/qffilesystem/qffilesystem.h"
%}
%constant int IFile_FILE_READ = QF::IFile::FILE_READ;
%constant int IFile_FILE_WRITE = QF::IFile::FILE_WRITE;
%constant int IFile_FILE_APPEND = QF::IFile::FILE_APPEND;
%constant int IFile_FILE_APPEND_PLUS = QF::IFile::FILE_APPEND_PLUS;
%constant int IFile_FILE_READ_UPDATE = QF::IFile::FILE_READ_UPDATE;
%constant int IFile_FILE_WRITE_UPDATE = QF::IFile::FILE_WRITE_UPDATE;
%constant int IFile_FILE_APPEND_UPDATE = QF::IFile::FILE_APPEND_UPDATE;
%constant int Location_Resources = QF::Location::Resources;
%constant int Location_RoamingAppData = QF::Location::RoamingAppData;
%constant int Location_LocalAppData = QF::Location::LocalAppData;
%constant int Location_UserPictures = QF::Location::UserPictures;
%constant int Location_UserVideos = QF::Location::UserVideos;
%constant int Location_ProgramData = QF::Location::ProgramData;
%constant int Location_ProgramFiles = QF::Location::ProgramFiles;
%constant int Location_Documents = QF::Location::Documents;
%constant int Location_Temp = QF::Location::Temp;
%constant int Location_WorkingDir = QF::Location::WorkingDir;
%constant int Location_UserMusic = QF::Location::UserMusic;
%constant int Location_User = QF::Location::User;
%constant int Location_InstallationDir = QF::Location::InstallationDir;
