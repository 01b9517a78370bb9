/* The console's text colour: a text attribute and a high byte (see platform/consolecolor.h). */

%{
#include "platform/consolecolor.h"
%}

void SetConsoleColor(int attribute, int highByte);
