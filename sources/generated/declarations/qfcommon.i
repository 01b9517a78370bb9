/* Integer powers: base^exp, products wrapping modulo 2^32; a negative exponent is reported and
 * gives 0. */

%{
#include "qfframework/qfcommon.h"
%}

int ipow(int base, int exp);
