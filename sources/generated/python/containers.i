/* The engine's vectors and maps as Python sequences and dictionaries, under the names Python
 * scripts know them by.
 *
 * The containers' own member functions come from SWIG's library (std_vector.i, std_map.i,
 * the patched pycontainer.swg and pyiterators.swg of this folder). This file adds the change
 * counts: every member that may move, shrink or free a container's storage (any change of
 * its size or capacity, of where its elements live, an exchange with another container)
 * gives the container a new count, so that element references and positions taken before
 * go stale instead of pointing into memory that moved.
 *
 * `back`, `front` and `pop_back` of an empty list raise IndexError instead of reaching an
 * element that is not there.
 */

%header %{
#include <map>
#include <type_traits>
#include <vector>

namespace ovpy {

// Compares a container before and after a member call; members of other classes that
// share a name with a container's (a path's `append`) pass through untouched.
template <class Object>
struct ChangeGuard {
  explicit ChangeGuard(const Object *) {}
};

template <class T, class A>
struct ChangeGuard<std::vector<T, A> > {
  explicit ChangeGuard(const std::vector<T, A> *vector)
      : vector(vector), size(vector->size()), capacity(vector->capacity()), data(vector->data()) {}
  ~ChangeGuard() {
    if (vector->size() != size || vector->capacity() != capacity || vector->data() != data)
      Changed(vector);
  }
  const std::vector<T, A> *vector;
  size_t size;
  size_t capacity;
  const T *data;
};

template <class K, class V, class C, class A>
struct ChangeGuard<std::map<K, V, C, A> > {
  explicit ChangeGuard(const std::map<K, V, C, A> *map) : map(map), size(map->size()) {}
  ~ChangeGuard() {
    if (map->size() != size) Changed(map);
  }
  const std::map<K, V, C, A> *map;
  size_t size;
};

// The storage of a standard allocator that `get_allocator` answered: the allocator is
// stateless and its destructor does nothing, so its storage is all there is to free.
inline void FreeAllocator(void *allocator) {
  ::operator delete(allocator);
}

template <class Pointer>
using ChangeGuardOf = ChangeGuard<typename std::remove_const<typename std::remove_pointer<Pointer>::type>::type>;

// The members that need an element: on an empty list they raise IndexError with `what`;
// members of other classes that share a name pass through.
template <class Object>
void RequireElement(const Object *, const char *) {}

template <class T, class A>
void RequireElement(const std::vector<T, A> *vector, const char *what) {
  if (vector->empty()) throw EmptyContainer{what};
}

}  // namespace ovpy
%}

// The members that change a container in place; arg1 is the container. An exchange changes
// both containers, whatever their sizes.
%define OV_PY_CHANGES(Name)
%exception Name OV_PY_EXCEPTION_BODY(ovpy::ChangeGuardOf<decltype(arg1)> guard(arg1);)
%enddef

OV_PY_CHANGES(append)
OV_PY_CHANGES(push_back)
OV_PY_CHANGES(pop)
%exception back OV_PY_EXCEPTION_BODY(ovpy::RequireElement(arg1, "back of empty container");)
%exception front OV_PY_EXCEPTION_BODY(ovpy::RequireElement(arg1, "front of empty container");)
%exception pop_back OV_PY_EXCEPTION_BODY(
    ovpy::RequireElement(arg1, "pop_back from empty container");
    ovpy::ChangeGuardOf<decltype(arg1)> guard(arg1);)
OV_PY_CHANGES(insert)
OV_PY_CHANGES(erase)
OV_PY_CHANGES(resize)
OV_PY_CHANGES(reserve)
OV_PY_CHANGES(clear)
OV_PY_CHANGES(assign)
OV_PY_CHANGES(__setitem__)
OV_PY_CHANGES(__delitem__)
OV_PY_CHANGES(__setslice__)
OV_PY_CHANGES(__delslice__)

%exception swap OV_PY_EXCEPTION_BODY(ovpy::Changed(arg1); ovpy::Changed(arg2);)

%init %{
  // Copies of the containers' allocators reach Python without a class; they are freed when
  // dropped all the same.
  for (swig_type_info *type : swig_types) {
    if (type && std::string_view(type->name).substr(0, 19) == "_p_std__allocatorT_")
      ovpy::OpaqueDestroyers()[type] = ovpy::FreeAllocator;
  }
%}
