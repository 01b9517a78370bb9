/* The block-tree tables of a conversion (conversiondriver.h): leaf paths by block position,
 * and node positions by node number. The host passes the map to fill.
 */

%{
#include "foundation/voxels/conversiondriver.h"
%}

#ifdef SWIGPYTHON
// Python also has the leaf table's ordering as a class of its own; the two tables have no
// class there, so only a table of exactly that type passes.
%rename(__call__) comparator::operator();
struct comparator {
  bool operator()(glm::ivec3 const & a, glm::ivec3 const & b) const;
};
#else
// The leaf table's ordering as the host's interface names it: an object without members.
struct comparator {};
#endif

void FillTable(int childCount, std::map< glm::ivec3,int,comparator >& table, int path,
               int depth, glm::ivec3 position, int blockCount, int gridSize);
// The host declares the branching unsigned, Python as the engine does.
#ifdef SWIGPYTHON
void FillTable(int branching, std::map< int,glm::ivec4,std::less< int > >& table, int index,
               int level, glm::ivec3 position, int tableSize);
#else
void FillTable(unsigned int branching, std::map< int,glm::ivec4,std::less< int > >& table,
               int index, int level, glm::ivec3 position, int tableSize);
#endif
