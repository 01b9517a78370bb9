/* What the OpenGL driver offers. The extension list is read at the first call made with a
 * current context; before that every check answers false. */

%{
#include "qfframework/qfglextensions.h"
%}

bool CheckExtension(const char* name);
bool HasGeometryShaders();
bool HasSPIRV();
bool HasShader4();
