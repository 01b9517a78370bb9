// The voice audio, device and avatar exports, called as flat functions with the host's
// callbacks recorded, over OpenAL Soft's null back end (one output device, "No Output", and
// no microphone): the capture block's record copied at the host's boundary (a guard page
// behind the host's samples shows nothing past one block is read), device choice and its
// dirty flag, user slots outside the scene, and the avatar draw refusing null values before
// it draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "generated/hostrecorder.h"
#include "support/freshprocess.h"
#include "support/guardedbytes.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_new_AudioScene_AudioBuffer();
void CSharp_delete_AudioScene_AudioBuffer(void* record);
void CSharp_AudioScene_AudioBuffer_buffer_set(void* record, int16_t* samples);
int16_t* CSharp_AudioScene_AudioBuffer_buffer_get(void* record);
void CSharp_AudioScene_AudioBuffer_timestamp_set(void* record, double stamp);
double CSharp_AudioScene_AudioBuffer_timestamp_get(void* record);

void* CSharp_new_AudioScene(void* core);
void CSharp_delete_AudioScene(void* scene);
void CSharp_AudioScene_Update(void* scene, float seconds);
void CSharp_AudioScene_SetListenerPosition(void* scene, void* position);
void CSharp_AudioScene_SetListenerOrientation(void* scene, void* forward, void* up);
void CSharp_AudioScene_SetUserGain(void* scene, int slot, float gain);
float CSharp_AudioScene_GetUserGain(void* scene, int slot);
int CSharp_AudioScene_GetUserAmplitude(void* scene, int slot);
int CSharp_AudioScene_GetCaptureAmplitude(void* scene);
void CSharp_AudioScene_QueueTone(void* scene, int leave);
void* CSharp_AudioScene_GetDeviceSelector(void* scene);

void* CSharp_new_AudioDeviceSelector();
void CSharp_delete_AudioDeviceSelector(void* selector);
void* CSharp_AudioDeviceSelector_GetAvailableOutputDeviceNames(void* selector);
void* CSharp_AudioDeviceSelector_GetAvailableInputDeviceNames(void* selector);
const char* CSharp_AudioDeviceSelector_GetCurrentOutputDeviceName(void* selector);
const char* CSharp_AudioDeviceSelector_GetDefaultOutputDeviceName(void* selector);
unsigned int CSharp_AudioDeviceSelector_SetOutputDevice(void* selector, const char* name);
unsigned int CSharp_AudioDeviceSelector_SetInputDevice(void* selector, const char* name);
void* CSharp_AudioDeviceSelector_GetCurrentInputDevice(void* selector);
void* CSharp_AudioDeviceSelector_GetCurrentOutputContext(void* selector);
unsigned int CSharp_AudioDeviceSelector_GetIsContextDirty(void* selector);
void CSharp_AudioDeviceSelector_SetIsContextDirty(void* selector, unsigned int dirty);
void CSharp_delete_StringList(void* list);

void* CSharp_new_AvatarManager(void* core);
void CSharp_delete_AvatarManager(void* manager);
void CSharp_AvatarManager_Draw(void* manager, void* camera, int slot, void* transform,
                               float mouthOpen, void* emotion);
unsigned int CSharp_AvatarManager_HasUserAvatar(void* manager, int slot);
void CSharp_AvatarManager_AddModel__SWIG_1(void* manager, int slot);
unsigned int CSharp_AvatarManager_DownloadAvatar__SWIG_0(void* manager, const char* url,
                                                         unsigned int version, int slot,
                                                         unsigned int forOther);
unsigned int CSharp_AvatarManager_DownloadAvatar__SWIG_3(void* manager, const char* url);
void CSharp_AvatarManager_DeleteAvatar();
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;

class HostAudioTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    // OpenAL Soft reads its back end once per process, at the first call.
    m_audioEnv.Set("ALSOFT_DRIVERS", "null");
    OvTest::TempHomeTest::SetUp();
    HostRecorder::Clear();
  }
  static std::vector<std::string> TakeList(void* list) {
    std::vector<std::string> copy = *static_cast<std::vector<std::string>*>(list);
    CSharp_delete_StringList(list);
    return copy;
  }
  // True when this process's OpenAL Soft has the null back end: it reads its back end once,
  // at the first call, so after an earlier test of another (the program run whole) the
  // device lists are that back end's.
  static bool HasTheNullBackEnd() {
    void* selector = CSharp_new_AudioDeviceSelector();
    const bool null =
        selector && TakeList(CSharp_AudioDeviceSelector_GetAvailableOutputDeviceNames(selector)) ==
                        std::vector<std::string>({"No Output"});
    CSharp_delete_AudioDeviceSelector(selector);
    return null;
  }
  void ChooseDevicesByListedNames();
  HostRecorder m_recorder;
  OvTest::ScopedEnv m_audioEnv;
  Core m_core;
};

TEST_F(HostAudioTest, TheCaptureRecordTakesOneBlockAndHandsOutItsOwnSamples) {
  void* record = CSharp_new_AudioScene_AudioBuffer();
  ASSERT_NE(record, nullptr);
  auto* buffer = static_cast<AudioScene::AudioBuffer*>(record);
  EXPECT_EQ(CSharp_AudioScene_AudioBuffer_timestamp_get(record), 0.0);
  for (int16_t sample : buffer->buffer) ASSERT_EQ(sample, 0);
  EXPECT_EQ(CSharp_AudioScene_AudioBuffer_buffer_get(record), buffer->buffer);

  // The host's 1355 samples end one sample into a page that may not be read: a copy of more
  // than one block would fault.
  constexpr int kBlock = AudioScene::kBlockSamples;
  OvTest::GuardedBytes guarded(kBlock * sizeof(int16_t));
  ASSERT_NE(guarded.Data(), nullptr);
  int16_t* samples = reinterpret_cast<int16_t*>(guarded.Data());
  for (int i = 0; i < kBlock; ++i) samples[i] = int16_t(i - 600);
  const uint8_t paddingBefore = buffer->padding[0];
  CSharp_AudioScene_AudioBuffer_timestamp_set(record, 12.5);
  CSharp_AudioScene_AudioBuffer_buffer_set(record, samples);
  EXPECT_EQ(std::memcmp(buffer->buffer, samples, sizeof(buffer->buffer)), 0);
  EXPECT_EQ(buffer->padding[0], paddingBefore);
  EXPECT_EQ(CSharp_AudioScene_AudioBuffer_timestamp_get(record), 12.5);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // No array: refused, the block kept; no record: nothing to set.
  CSharp_AudioScene_AudioBuffer_buffer_set(record, nullptr);
  ExpectRaisedNull("int16_t [1354] type is null");
  EXPECT_EQ(buffer->buffer[kBlock - 1], int16_t(kBlock - 1 - 600));
  CSharp_AudioScene_AudioBuffer_buffer_set(nullptr, buffer->buffer);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  CSharp_delete_AudioScene_AudioBuffer(record);
}

void HostAudioTest::ChooseDevicesByListedNames() {
  void* selector = CSharp_new_AudioDeviceSelector();
  ASSERT_NE(selector, nullptr);
  const std::vector<std::string> outputs =
      TakeList(CSharp_AudioDeviceSelector_GetAvailableOutputDeviceNames(selector));
  ASSERT_EQ(outputs, std::vector<std::string>({"No Output"}));
  EXPECT_TRUE(TakeList(CSharp_AudioDeviceSelector_GetAvailableInputDeviceNames(selector)).empty());
  EXPECT_EQ(CSharp_AudioDeviceSelector_GetCurrentInputDevice(selector), nullptr);
  void* context = CSharp_AudioDeviceSelector_GetCurrentOutputContext(selector);
  EXPECT_NE(context, nullptr) << "a new selector opens the default output";
  EXPECT_EQ(std::string(CSharp_AudioDeviceSelector_GetCurrentOutputDeviceName(selector)),
            "No Output");

  // An unknown name changes nothing.
  EXPECT_EQ(CSharp_AudioDeviceSelector_SetOutputDevice(selector, "No Such Device"), 0u);
  EXPECT_EQ(CSharp_AudioDeviceSelector_SetInputDevice(selector, "No Such Device"), 0u);
  EXPECT_EQ(CSharp_AudioDeviceSelector_GetCurrentOutputContext(selector), context);
  EXPECT_EQ(CSharp_AudioDeviceSelector_GetIsContextDirty(selector), 0u);

  ASSERT_EQ(CSharp_AudioDeviceSelector_SetOutputDevice(selector, outputs[0].c_str()), 1u);
  EXPECT_EQ(CSharp_AudioDeviceSelector_GetIsContextDirty(selector), 1u);
  CSharp_AudioDeviceSelector_SetIsContextDirty(selector, 0);
  EXPECT_EQ(CSharp_AudioDeviceSelector_GetIsContextDirty(selector), 0u);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  EXPECT_EQ(CSharp_AudioDeviceSelector_SetOutputDevice(selector, nullptr), 0u);
  ExpectRaisedNull("null string");
  CSharp_delete_AudioDeviceSelector(selector);
}

TEST_F(HostAudioTest, DevicesAreChosenByListedNamesOnly) {
  // Another back end's lists (an earlier test of this process): the checks run in a process
  // of their own, whose first call finds the null back end.
  if (HasTheNullBackEnd())
    ChooseDevicesByListedNames();
  else
    OV_EXPECT_IN_FRESH_PROCESS(ChooseDevicesByListedNames());
}

TEST_F(HostAudioTest, UserSlotsOutsideTheSceneAreIgnoredAndNullVectorsRefused) {
  EXPECT_EQ(CSharp_new_AudioScene(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");
  void* scene = CSharp_new_AudioScene(&m_core);
  ASSERT_NE(scene, nullptr);
  ASSERT_NE(CSharp_AudioScene_GetDeviceSelector(scene), nullptr);
  CSharp_AudioScene_SetUserGain(scene, 3, 0.25f);
  EXPECT_EQ(CSharp_AudioScene_GetUserGain(scene, 3), 0.25f);
  for (int slot : {-1, 32, 1 << 30}) {
    CSharp_AudioScene_SetUserGain(scene, slot, 0.75f);
    EXPECT_EQ(CSharp_AudioScene_GetUserGain(scene, slot), 0.0f) << slot;
    EXPECT_EQ(CSharp_AudioScene_GetUserAmplitude(scene, slot), 0) << slot;
  }
  CSharp_AudioScene_Update(scene, 1.0f / 60.0f);
  CSharp_AudioScene_QueueTone(scene, 7);
  CSharp_AudioScene_Update(scene, 1.0f / 60.0f);
  EXPECT_EQ(CSharp_AudioScene_GetCaptureAmplitude(scene), 0) << "no microphone";
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  glm::vec3 up(0.0f, 1.0f, 0.0f);
  CSharp_AudioScene_SetListenerPosition(scene, nullptr);
  ExpectRaisedNull("glm::vec3 const & type is null");
  CSharp_AudioScene_SetListenerOrientation(scene, &up, nullptr);
  ExpectRaisedNull("glm::vec3 const & type is null");
  CSharp_AudioScene_GetUserGain(nullptr, 0);
  ExpectRaisedNull("Attempt to dereference null AudioScene");
  CSharp_delete_AudioScene(scene);
}

TEST_F(HostAudioTest, AvatarsRefuseNullPosesAndEmotionsAndForgetTheOwnAvatarWithoutAManager) {
  EXPECT_EQ(CSharp_new_AvatarManager(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");
  void* manager = CSharp_new_AvatarManager(&m_core);
  ASSERT_NE(manager, nullptr);
  glm::mat4 pose(1.0f);
  Avatar::Emotion emotion = Avatar::Happy;
  CSharp_AvatarManager_Draw(manager, nullptr, -1, &pose, 0.5f, nullptr);
  ExpectRaisedNull("Attempt to dereference null Avatar::Emotion");
  CSharp_AvatarManager_Draw(manager, nullptr, -1, nullptr, 0.5f, &emotion);
  ExpectRaisedNull("Attempt to dereference null glm::mat4");
  EXPECT_TRUE(static_cast<AvatarManager*>(manager)->GetDrawnMeshes().empty());

  EXPECT_EQ(CSharp_AvatarManager_HasUserAvatar(manager, 4), 0u);
  // Refused addresses: the short form is the long one with its defaults.
  for (const char* url : {"http://192.0.2.1/x.glb", "file:///etc/passwd"}) {
    EXPECT_EQ(CSharp_AvatarManager_DownloadAvatar__SWIG_3(manager, url),
              CSharp_AvatarManager_DownloadAvatar__SWIG_0(manager, url, 0, -1, 0))
        << url;
  }
  EXPECT_EQ(CSharp_AvatarManager_DownloadAvatar__SWIG_3(manager, nullptr), 0u);
  ExpectRaisedNull("null string");

  ConfigManager::SetStringVariable("avatarGlbURL", "https://example.invalid/own.glb");
  CSharp_AvatarManager_DeleteAvatar();
  EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), "");
  CSharp_delete_AvatarManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

}  // namespace
