/* `LiveProjectBuilder`: grows a project from frames delivered live, with its frame record
 * `DataFrame`. The frame's transformation crosses as a copy (a new `glm::mat4` the host
 * frees); its size and channel list as handles into the record.
 */

%{
#include "foundation/voxels/liveprojectbuilder.h"
%}

%include <stdint.i>

// The record's matrix is answered as a copy; the setters refuse null values.
OV_FIELD_ANSWERS_COPY(glm::mat4, transformation)
OV_SETTER_REFUSES_NULL(uint8_t const, data)
OV_SETTER_REFUSES_NULL(glm::ivec3, dataSize)
OV_SETTER_REFUSES_NULL(std::vector< int >, channels)
// The engine writes the frame's progress through it.
OV_ADDRESS_REFUSES_NULL(bool *, done, "Attempt to dereference null bool")

OV_NESTED_NAME(LiveProjectBuilder, DataFrame)
class LiveProjectBuilder {
 public:
  struct DataFrame {
    DataFrame();
    uint8_t const *data;
    glm::ivec3 dataSize;
    int timepointIndex;
    std::vector< int > channels;
    glm::mat4 transformation;
  };

  LiveProjectBuilder(ProjectIO::Project project, OctreeDriver *octreeDriver);

  void AddDataFrame(LiveProjectBuilder::DataFrame const & frame, bool *done);
  void Update();
  float GetLastFrameSeconds() const;
  int GetDroppedFramesCount() const;
};


%clear glm::mat4 *transformation;
%clear uint8_t const *data;
%clear glm::ivec3 *dataSize;
%clear std::vector< int > *channels;
%clear bool *done;
