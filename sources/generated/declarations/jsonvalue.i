/* `Json::Value`, the JSON library's document value: the host receives copies of the engine's
 * documents (render settings, cards) and hands them back; it only frees them. */

%{
#include <json/value.h>
%}

namespace Json {
%nodefaultctor Value;
class Value {};
}  // namespace Json
