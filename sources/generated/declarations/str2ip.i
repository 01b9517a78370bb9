/* Dotted IPv4 text and 32-bit addresses. `str2ip` consumes the native string it is given. */

%{
#include "network/str2ip.h"
%}

std::string ip2str(unsigned int address);
unsigned int str2ip(std::string& text);
