// Starting a video of the user's key frames: the keyboard's record key, the key-frame tool's
// menu and the host's video command share these steps.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

class Core;
class KeyFrameCaptureReceiver;

// A name (project, narration, title) as one path component: '/', '\' and control characters
// become '_', and "." or ".." (or nothing) becomes "_", so that it cannot lead a file out of
// its folder.
std::string OnePathComponent(std::string name);

// "<project>/<date and time>" in the user's videos folder (without the project's folder
// when none is open), without extension.
boost::filesystem::path KeyFrameVideoPath(Core* core);

// Stops the preview, installs a receiver writing `path` + ".mp4" at `size` up to the key
// frames' end, asks the capture to start with the next frame and puts the time at 0 (applied).
std::shared_ptr<KeyFrameCaptureReceiver> StartKeyFrameVideo(Core* core,
                                                            const boost::filesystem::path& path,
                                                            glm::ivec2 size);

// Films what plays from the next frame on (a narration, a presentation) into the first free
// "<UserVideos>/<name>.mp4", "<name>2.mp4", "<name>3.mp4" ..., at the size that the settings
// "videoCaptureMode" and "videoCaptureResolution" give, until the player ends it. `name` is
// used as it stands: callers reduce outside names to one component first. Returns the
// video's path.
boost::filesystem::path StartPlaybackVideo(Core* core, const std::string& name);
