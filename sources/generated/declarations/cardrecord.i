/* A card (a saved view), as the card map carries it. */

%{
#include "presentations/cardrecord.h"
%}

struct CardRecord {
  CardRecord();
};
