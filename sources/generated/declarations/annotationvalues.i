/* Values the annotation, skeleton and trace managers answer that have no class of their own
 * for the caller: it receives each as a copy, passes it back where a member takes that type,
 * and frees it. No member of theirs is offered.
 */

%define OV_OPAQUE_VALUE(Name, Template, Arguments)
namespace std {
%nodefaultctor Template< Arguments >;
template <> class Template< Arguments > {};
}  // namespace std
%template(Name) std::Template< Arguments >;
%enddef

OV_OPAQUE_VALUE(ColorPointList, vector, CountingPointManager::ColorPoint)
OV_OPAQUE_VALUE(IntToIntMap, map, %arg(int,int))
OV_OPAQUE_VALUE(IntBoolPair, pair, %arg(int,bool))
OV_OPAQUE_VALUE(IntVec3Pair, pair, %arg(int,glm::tvec3< float,glm::highp >))
OV_OPAQUE_VALUE(Vec3PairList, vector,
                %arg(std::pair< glm::tvec3< float,glm::highp >,glm::tvec3< float,glm::highp > >))
OV_OPAQUE_VALUE(FloatVec3Pair, pair, %arg(float,glm::tvec3< float,glm::highp >))
OV_OPAQUE_VALUE(BoolVec3Pair, pair, %arg(bool,glm::tvec3< float,glm::highp >))
