/* The block-tree tables of a conversion (conversiondriver.h): leaf paths by block position,
 * and node positions by node number. The host passes the map to fill.
 */

%{
#include "foundation/voxels/conversiondriver.h"
%}

void FillTable(int childCount, std::map< glm::ivec3,int,comparator >& table, int path,
               int depth, glm::ivec3 position, int blockCount, int gridSize);
void FillTable(unsigned int branching, std::map< int,glm::ivec4,std::less< int > >& table,
               int index, int level, glm::ivec3 position, int tableSize);
