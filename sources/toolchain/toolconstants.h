// Constants shared by the tool units: the tools' seven-colour palette with its names, and the
// controller tilt (a rotation by -30 degrees about x) that turns a controller's pose into its
// pointing frame. The tilt's 4x4 form has a zero fourth column, so a pose times it carries
// no translation.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <glm/glm.hpp>

inline const std::vector<std::string> ToolColorNames = {"Red",  "Orange", "Yellow", "Green",
                                                        "Cyan", "Blue",   "Violet"};

inline const std::vector<glm::vec4> ToolColors = {{200 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1.0f},
                                                  {215 / 255.0f, 120 / 255.0f, 60 / 255.0f, 1.0f},
                                                  {200 / 255.0f, 200 / 255.0f, 10 / 255.0f, 1.0f},
                                                  {40 / 255.0f, 160 / 255.0f, 40 / 255.0f, 1.0f},
                                                  {0 / 255.0f, 150 / 255.0f, 200 / 255.0f, 1.0f},
                                                  {30 / 255.0f, 30 / 255.0f, 150 / 255.0f, 1.0f},
                                                  {140 / 255.0f, 80 / 255.0f, 215 / 255.0f, 1.0f}};

inline const glm::mat4 ControllerTiltMatrix4(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f),
                                             glm::vec4(0.0f, 0.8660254f, -0.5f, 0.0f),
                                             glm::vec4(0.0f, 0.5f, 0.8660254f, 0.0f),
                                             glm::vec4(0.0f));

inline const glm::mat3 ControllerTiltMatrix3(glm::vec3(1.0f, 0.0f, 0.0f),
                                             glm::vec3(0.0f, 0.8660254f, -0.5f),
                                             glm::vec3(0.0f, 0.5f, 0.8660254f));
