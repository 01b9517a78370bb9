#include "toolchain/tooltables.h"

#include <algorithm>

const std::vector<std::string> CountingChannelLabels = {"Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
const std::vector<std::string> CountingResolutionLabels = {"Low", "High"};
const std::vector<std::string> CountingTabButtons = {"manualTab", "automatedTab", "proofreadTab"};
const std::vector<std::string> CountingTabContents = {"manualTabContent", "automatedTabContent",
                                                      "proofreadTabContent"};
const std::array<std::string, 3> CutPlaneSlicePlaneNames = {"YZ", "XZ", "XY"};
const std::vector<std::string> CutPlaneTabButtons = {"settingsTab", "cutsTab"};
const std::vector<std::string> CutPlaneTabContents = {"settingsTabContent", "cutsTabContent"};
const std::string MeshReviewEraserLabel = "Eraser";
const std::string MeshSelectorAllSurfacesLabel = "<b>All Surfaces</b>";
const std::vector<std::string> MultiplayerEmotionNames = {"neutral", "happy", "sad", "angry",
                                                          "party"};
const std::array<std::string, 5> NarratorStatusTexts = {
    "<b><c#FFFFFF88>IDLE</c></b>", "<b><c#FFFFFF88>RECORDING</c></b>",
    "<b><c#FFFFFF88>PLAYING</c></b>", "<b><c#FFFFFF88>PAUSED</c></b>",
    "<b><c#FFFFFF88>CONFIRM</c></b>"};
const std::vector<std::string> RoiChannelLabels = {"Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
const std::vector<std::string> RoiDilateDirectionLabels = {"YZ-planes", "XZ-planes", "XY-planes",
                                                           "None"};
const std::vector<std::string> RoiTabButtons = {"generalTab", "meshesTab", "segmentationTab",
                                                "2DSegTab"};
const std::vector<std::string> RoiTabContents = {"generalTabContent", "meshesTabContent",
                                                 "segmentationTabContent", "2DSegTabContent"};
const std::vector<std::string> SwcChannelLabels = {"None", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
const std::vector<std::string> SwcTabButtons = {"manualTab", "assistedTab"};
const std::vector<std::string> SwcTabContents = {"manualTabContent", "assistedTabContent"};
const std::array<std::string, 2> VoiceRecorderStatusTexts = {"<b><c#FFFFFF88>IDLE</c></b>",
                                                             "<b><c#FFFFFF88>RECORDING</c></b>"};
const std::vector<std::string> ControllerDirectionSuffixes = {"_up", "_down", "_left", "_right",
                                                              "_center"};

std::vector<std::string> ChannelLabels(const std::vector<std::string>& table, int count) {
  const int extra = &table == &SwcChannelLabels ? 1 : 0;
  const int n = std::clamp(count, extra ? 0 : 1, 4) + extra;
  return std::vector<std::string>(table.begin(),
                                  table.begin() + std::min<size_t>(size_t(n), table.size()));
}
