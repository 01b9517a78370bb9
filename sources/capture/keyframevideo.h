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

// The person's video of the key frames (the R key, the key-frame tool's "Export video"): into
// `KeyFrameVideoPath` at the configured size, where it goes told on the HUD and in the log.
std::shared_ptr<KeyFrameCaptureReceiver> StartPersonsKeyFrameVideo(Core* core);

// Films what plays from the next frame on (a narration, a presentation) into the first free
// "<UserVideos>/<name>.mp4", "<name>2.mp4", "<name>3.mp4" ..., at the size that the settings
// "videoCaptureMode" and "videoCaptureResolution" give, until the player ends it. `name` is
// used as it stands: callers reduce outside names to one component first. Returns the
// video's path.
boost::filesystem::path StartPlaybackVideo(Core* core, const std::string& name);

// A video of the key frames is being made or about to start (not one of a playing narration
// or presentation, which open and close projects themselves).
bool IsKeyFrameVideoBeingMade(Core* core);
// While one is: tells the person on the HUD (and the log) that the project stays open until
// the video is done, and answers true; the caller then leaves the project open.
bool KeepProjectForKeyFrameVideo(Core* core);

// How far the film being made is, 0 to 1: the key frames' clock over their end while no
// narration plays and no presentation is playing; with a presentation playing, its elapsed
// narrations over its length; else the playing narration's share.
float FilmProgress(Core* core);
