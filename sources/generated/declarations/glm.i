/* The glm value types as the bindings declare them.
 *
 * The vectors are declared as the templates they instantiate, with their precision as a
 * template argument, so a type reached through a container reads as its template
 * ("glm::tvec2< int,glm::highp >") while a declaration that names the short form keeps it
 * ("glm::ivec2"); messages about null arguments name the type either way.
 *
 * `ivec2`, `ivec3`, `vec2` and `vec3` are classes the caller makes (from their components;
 * there is no default constructor) and frees. For the managed host `vec4` and `mat4` have no
 * constructor: it receives them from the engine and can only free them. Python makes `vec4`
 * from its four components like the others; `mat4` stays opaque there (no class at all).
 */

%{
#include <glm/glm.hpp>
%}

#ifdef SWIGPYTHON
// Python's classes print as the flat module's objects do: `ivec3(256, 256, 132)`.
%define OV_VECTOR_REPR
%pythoncode %{
def __repr__(self):
    return repr(self.this)
%}
%enddef
#else
#define OV_VECTOR_REPR
#endif

namespace glm {

enum precision { highp, mediump, lowp };

template <typename T, precision P> struct tvec2 {
  tvec2(T x, T y);
  T x;
  T y;
  OV_VECTOR_REPR
};

template <typename T, precision P> struct tvec3 {
  tvec3(T x, T y, T z);
  T x;
  T y;
  T z;
  OV_VECTOR_REPR
};

typedef tvec2<int, highp> ivec2;
typedef tvec2<float, highp> vec2;
typedef tvec3<int, highp> ivec3;
typedef tvec3<float, highp> vec3;

#ifdef SWIGPYTHON
template <typename T, precision P> struct tvec4 {
  tvec4(T x, T y, T z, T w);
  T x;
  T y;
  T z;
  T w;
  OV_VECTOR_REPR
};

typedef tvec4<float, highp> vec4;
#else
%nodefaultctor vec4;
struct vec4 {};
%nodefaultctor mat4;
struct mat4 {};
// Values the annotation managers, projects and cards hand out: the host passes them back and
// frees them.
%nodefaultctor ivec4;
struct ivec4 {};
%nodefaultctor uvec2;
struct uvec2 {};
%nodefaultctor quat;
struct quat {};
#endif

}  // namespace glm

%template(ivec2) glm::tvec2<int, glm::highp>;
%template(ivec3) glm::tvec3<int, glm::highp>;
%template(vec2) glm::tvec2<float, glm::highp>;
%template(vec3) glm::tvec3<float, glm::highp>;
#ifdef SWIGPYTHON
%template(vec4) glm::tvec4<float, glm::highp>;
#endif
