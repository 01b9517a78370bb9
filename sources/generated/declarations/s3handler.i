/* `S3Handler`: files moved between the local disk and the user's cloud folder, one queued
 * `S3TransferTask` at a time, its folder listed and files deleted from it. The host's
 * callbacks run on the transfers' worker threads. The handler keeps the authenticator it
 * was made with, which must outlive it.
 */

%{
#include "aws/s3handler.h"
%}

// The paths (and the running transfer's shared handle) are set from a copy of what the host
// passes and read as the record's own. A setter
// given no record does nothing (as every field setter); given a record, it refuses a null
// path.
%naturalvar S3TransferTask::sourcePath;
%naturalvar S3TransferTask::destinationPath;
%naturalvar S3TransferTask::transferHandle;
%typemap(in, canthrow=1) boost::filesystem::path const &sourcePath,
                         boost::filesystem::path const &destinationPath,
                         std::shared_ptr< Cloud::TransferHandle > const &transferHandle %{
  $1 = ($1_ltype)$input;
  if (!arg1) return;
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "$1_type type is null", 0);
    return;
  }
%}

namespace Cloud {
class TransferHandle;
}

// The start function is answered as a copy the host's proxy owns; a live record refuses a
// null one.
OV_FIELD_ANSWERS_COPY(std::function< std::shared_ptr< Cloud::TransferHandle > () >, StartTransfer)

struct S3TransferTask {
  S3TransferTask();
  boost::filesystem::path sourcePath;
  boost::filesystem::path destinationPath;
  std::function< std::shared_ptr< Cloud::TransferHandle > () > StartTransfer;
  CSharpCallback* transferStartedCallback;
  CSharpCallback* transferCompletedCallback;
  std::shared_ptr< Cloud::TransferHandle > transferHandle;
};

class S3Handler {
 public:
  S3Handler(UserAuthenticator* authenticator);
  ~S3Handler();
  void SetCredentials();
  void ClearCredentials();
  void AddDownloadTask(boost::filesystem::path const& source,
                       boost::filesystem::path const& destination,
                       CSharpCallback* started = nullptr, CSharpCallback* completed = nullptr);
  void AddUploadTask(boost::filesystem::path const& source, std::string const& destinationKey,
                     CSharpCallback* started = nullptr, CSharpCallback* completed = nullptr);
  void Update();
  bool CancelTransfer(boost::filesystem::path source, boost::filesystem::path destination);
  bool GetIsInProgress() const;
  float GetProgress() const;
  bool DeleteS3File(boost::filesystem::path const& name);
};

// The listing's sizes as the host's map holds them.
%extend S3Handler {
  std::map< std::string,unsigned long long > ListFiles() {
    std::map<std::string, unsigned long long> sizes;
    for (const auto& [name, size] : $self->ListFiles()) sizes.emplace(name, size);
    return sizes;
  }
}
