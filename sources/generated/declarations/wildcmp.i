/* Wildcard matching of a text with a pattern: `WildCmp` ("*" any run, "?" one character) and
 * `WildDigit` ("*" a run of digits, "?" itself). The capturing forms take the star number and
 * two text positions, which the host passes as values: what the match records there is not
 * handed back, so they answer as the plain forms.
 */

%{
#include "qfframework/wildcmp.h"
%}

#ifdef SWIGCSHARP
// A null text or pattern is refused with the host's null exception, as a null string is.
OV_ADDRESS_REFUSES_NULL(char const *, text, "null string")
OV_ADDRESS_REFUSES_NULL(char *, text, "null string")
OV_ADDRESS_REFUSES_NULL(char const *, pattern, "null string")
#endif

bool WildCmp(const char* text, const char* pattern);
bool WildCmp(char* text, const char* pattern, int n, char*& first, char*& last);
bool WildDigit(const char* text, const char* pattern);
bool WildDigit(char* text, const char* pattern, int n, char*& first, char*& last);

#ifdef SWIGCSHARP
%clear char const *text;
%clear char *text;
%clear char const *pattern;
#endif
