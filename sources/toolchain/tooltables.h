// The tools' own constant tables: option labels, tab buttons and their panels, status texts,
// emotion names, slice-plane names and the radial menu's direction suffixes. Read by index
// by the tool that owns each; never changed.
#pragma once

#include <array>
#include <string>
#include <vector>

extern const std::vector<std::string> CountingChannelLabels;
extern const std::vector<std::string> CountingResolutionLabels;
extern const std::vector<std::string> CountingTabButtons;
extern const std::vector<std::string> CountingTabContents;
extern const std::array<std::string, 3> CutPlaneSlicePlaneNames;
extern const std::vector<std::string> CutPlaneTabButtons;
extern const std::vector<std::string> CutPlaneTabContents;
extern const std::string MeshReviewEraserLabel;
extern const std::string MeshSelectorAllSurfacesLabel;
extern const std::vector<std::string> MultiplayerEmotionNames;
extern const std::array<std::string, 5> NarratorStatusTexts;
extern const std::vector<std::string> RoiChannelLabels;
extern const std::vector<std::string> RoiDilateDirectionLabels;
extern const std::vector<std::string> RoiTabButtons;
extern const std::vector<std::string> RoiTabContents;
extern const std::vector<std::string> SwcChannelLabels;
extern const std::vector<std::string> SwcTabButtons;
extern const std::vector<std::string> SwcTabContents;
extern const std::array<std::string, 2> VoiceRecorderStatusTexts;
extern const std::vector<std::string> ControllerDirectionSuffixes;

// The first `count` entries of a channel table, at least one and at most the table's four
// channel labels (`SwcChannelLabels` gives one more: "None" first).
std::vector<std::string> ChannelLabels(const std::vector<std::string>& table, int count);
