/* Values the host reads and writes beside the classes. The three format versions and the
 * voice-audio key are the host interface's own copies: writing them changes what the host
 * reads back (and the version of the exercise entries the host makes), never what the engine
 * writes, reads or scrambles. `MAX_KEY` is the project database's key buffer size.
 */

%{
#include "foundation/learningmodules/exercisekinds.h"
#include "foundation/learningmodules/learningmodule.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qffixedconstants.h"

namespace OvHost {
int k_learningModuleVersion = ::k_learningModuleVersion;
int k_mutipleChoiceExerciseVersion = ::k_mutipleChoiceExerciseVersion;
int k_shaderSettingLibraryVersion = 2;
const int k_UserCredentialVersion = 1;
const int MAX_KEY = int(ProjectIO::MAX_KEY);
// The session voice scrambler's shipped constant, never a session's configured key.
const char* s_audioEncryptionKey = QF::kVoiceScrambleKey;
}  // namespace OvHost
%}

// A new text is a new heap copy; the previous one stays allocated (it may still be in use).
%warnfilter(451) OvHost::s_audioEncryptionKey;

namespace OvHost {
int k_learningModuleVersion;
int k_mutipleChoiceExerciseVersion;
int k_shaderSettingLibraryVersion;
const char* s_audioEncryptionKey;
%immutable;
extern const int k_UserCredentialVersion;
extern const int MAX_KEY;
%mutable;
}  // namespace OvHost
