/* Presentation files, learning modules, the volume and presentation libraries and their
 * entries (`PresentationFileWriter` to `PresentationEntry` in the table).
 */

%include "declarations/learningmodule.i"
%include "declarations/presentationfile.i"
%include "declarations/volumelibrary.i"
