/* Wildcard matching of a text with a pattern: `WildCmp` ("*" any run, "?" one character) and
 * `WildDigit` ("*" a run of digits, "?" itself). The capturing forms take the star number and
 * two text positions, which the host passes as values: what the match records there is not
 * handed back, so they answer as the plain forms.
 */

%{
#include "qfframework/wildcmp.h"
%}

bool WildCmp(const char* text, const char* pattern);
bool WildCmp(char* text, const char* pattern, int n, char*& first, char*& last);
bool WildDigit(const char* text, const char* pattern);
bool WildDigit(char* text, const char* pattern, int n, char*& first, char*& last);
