/*
 * Reads voxel blocks of a BossDB experiment over HTTP: JSON replies describe collections,
 * experiments and channels, and cutouts arrive as Blosc-compressed voxels. OpenExperiment must run
 * before ReadBlock, as it stores the data type, resolution, extent and channel lists that block
 * reads depend on. ReadBlock fetches channel by channel through GetRasterFromRequest, which hands
 * a block refused as too large to GetRasterChunksFromRequest; the two then call each other on ever
 * smaller pieces, sharing one CutoutBudget. Requests complete in callbacks, while the calling
 * thread blocks in SendAndWait until the callback has filled an Exchange. A cutout whose attempts
 * run out becomes a raster of zeros, while one stopped by a bound becomes an invalid raster.
 */
#include "foundation/voxels/readers/bossdbreader.h"

#include <blosc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "configsettings/configmanager.h"
#include "online/requestservice.h"
#include "platform/cloud/sigv4.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfcommon.h"

namespace {

using WebUtils::JoinUrlPath;
using WebUtils::Service;
using WebUtils::UrlRequest;
using WebUtils::UrlResponsePtr;

// A request that is not answered within this bound is cancelled and counts as failed.
constexpr auto kRequestBound = std::chrono::seconds(60);
// The service's code for a cutout too large to serve in one piece.
constexpr int kCodeTooLarge = 2000;
// What a block refused as too large may cost: its octants are split at most this many
// levels deep (a 256^3 block down to 32^3 pieces), ...
constexpr int kMaxSplitDepth = 3;
// ... the block and its pieces send at most this many cutout requests (retries included),
// and the pieces are fetched within this time from the first refusal. Past a bound the
// block fails: the read gives no raster and nothing is kept, so the block can be asked for
// again.
constexpr int kMaxCutoutRequests = 256;
constexpr auto kSplitTimeBound = std::chrono::seconds(120);

// What a completion handler hands back to the thread that waits for it. Shared with the
// handler, so that a handler arriving after the waiter gave up writes into live memory.
struct Exchange {
  // Guards the members below, which the handler writes and the waiting thread reads.
  std::mutex mutex;
  std::condition_variable answered;
  // The condition of the wait. It covers spurious wake-ups and a reply that lands before the wait
  // begins.
  bool done = false;

  Json::Value json;    // JSON requests: the reply
  Raster raster;       // cutouts: the block, valid when it arrived whole
  bool split = false;  // cutouts: refused with code 2000
};

std::string BaseUrl() {
  // Trailing slashes are dropped, so the setting may be written with or without them.
  std::string base = ConfigManager::GetStringVariable(kRemoteVolumeServiceBaseSetting);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// One URL segment: RFC 3986 unreserved characters stay, every other byte is %XX.
std::string EncodeSegment(const std::string& name) {
  return Cloud::UriEncode(name);
}

// "", "." and ".." would change what the URL names.
bool Acceptable(const std::string& name) {
  // Percent-encoding cannot defuse the dot names, because a dot is an unreserved character and
  // stays as it is. They are therefore refused before a URL is built.
  if (name.empty() || name == "." || name == "..") {
    PRINTFUNC_LOCATED(2, "BossDB name \"%s\" cannot be part of a request", name.c_str());
    return false;
  }
  return true;
}

// Members of replies, read without JsonCpp's exceptions: a missing or mistyped member reads
// as the empty value.
const Json::Value& Member(const Json::Value& object, const char* key) {
  // Static, so that the reference returned for a missing member outlives the call. For a member
  // that is found, the reference points into `object`, which the caller must keep alive: passing a
  // temporary reply works only within the same full expression, as in
  // Names(Member(GetJsonRequest(url), "channels")).
  static const Json::Value kNull;
  // The type is tested first, because isMember may only be asked of an object or null.
  if (!object.isObject() || !object.isMember(key)) return kNull;
  return object[key];
}

std::string ScalarText(const Json::Value& value) {
  // Arrays and objects have no text form in JsonCpp and asString would throw for them, so they
  // read as empty, as null does.
  if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
  return std::string();
}

double Number(const Json::Value& value) {
  // A number written as a JSON string is not numeric here and reads as 0.
  return value.isNumeric() ? value.asDouble() : 0.0;
}

int ClampedInt(double value) {
  // Converting a double outside the range of int is undefined behaviour, so the value is bounded
  // first: 3e9 becomes 2147483647. NaN and both infinities give 0.
  if (!std::isfinite(value)) return 0;
  value = std::clamp(value, double(std::numeric_limits<int>::min()),
                     double(std::numeric_limits<int>::max()));
  return int(value);
}

std::vector<std::string> Names(const Json::Value& array) {
  std::vector<std::string> names;
  // A failed request yields a null value, so callers see the same empty list for a failure as for
  // an experiment or collection that lists nothing.
  if (!array.isArray()) return names;
  for (const Json::Value& element : array)
    if (element.isString() || element.isNumeric()) names.push_back(element.asString());
  return names;
}

std::string Lower(std::string text) {
  // The cast matters for bytes above 127: where char is signed they would be negative, which
  // std::tolower does not accept.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "uint8" ... "uint32" (lower case) as a data type; false for any other text.
bool DataTypeOf(const std::string& datatype, ProjectIO::DataType& type) {
  // The comma operator stores the type and then returns true. When no name matches, `type` is left
  // untouched.
  if (datatype == "uint8") return type = ProjectIO::UINT8, true;
  if (datatype == "uint16") return type = ProjectIO::UINT16, true;
  if (datatype == "uint32") return type = ProjectIO::UINT32, true;
  return false;
}

std::string Authorization() {
  // Read from the settings for each request, so a changed token takes effect with the next one.
  return "Token " + ConfigManager::GetStringVariable(kRemoteVolumeTokenSetting);
}

// The warning a failed reply earns: its "message", else its code.
void WarnFailure(const Json::Value& reply, int code) {
  // A "message" that is empty or not a scalar leaves the text empty and gets the general wording
  // below.
  std::string text = reply.isObject() && reply.isMember("message") ? ScalarText(reply["message"])
                                                                   : std::to_string(code);
  if (text.empty()) text = "Not connected to a network or bad request";
  PRINTFUNC_LOCATED(1, "%s", text.c_str());
}

// Queues `request` and waits for its handler to mark `exchange` done, at most `bound`
// (kRequestBound when longer); on time-out the request is cancelled and false returned.
bool SendAndWait(UrlRequest request, const std::shared_ptr<Exchange>& exchange,
                 std::chrono::steady_clock::duration bound = kRequestBound) {
  bound = std::min<std::chrono::steady_clock::duration>(bound, kRequestBound);
  Service* service = Service::GetInstance();
  service->AddRequest(request);
  // The handler may already have run by now. Nothing is lost, because wait_for tests `done` before
  // it sleeps.
  std::unique_lock<std::mutex> lock(exchange->mutex);
  if (exchange->answered.wait_for(lock, bound, [&] { return exchange->done; })) return true;
  // Released before the cancellation, as a handler running at that moment needs the same mutex to
  // finish.
  lock.unlock();
  PRINTFUNC_LOCATED(
      1, "BossDB request not answered within %lld ms: %s",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()),
      request.GetLoggedUrl().c_str());
  service->Cancel(request);
  return false;
}

// The last step of every handler: results must be stored before this call, since the waiter reads
// them as soon as it wakes. Setting the flag under the lock keeps the notification from slipping
// in between the waiter's test and its sleep.
void MarkDone(Exchange& exchange) {
  std::lock_guard<std::mutex> lock(exchange.mutex);
  exchange.done = true;
  exchange.answered.notify_all();
}

// Decompresses a cutout body into a raster of `type` and `size`, or gives false.
bool DecodeCutout(const uint8_t* body, size_t length, Raster::DataType type, const glm::ivec3& size,
                  Raster& block) {
  // Sizes are computed in 64 bits, since a product of ints can overflow: 2048 x 2048 x 1024
  // one-byte voxels are already 2^32 bytes.
  const uint64_t voxelBytes = Raster::GetBytesPerVoxel(type);
  const uint64_t rowBytes = voxelBytes * uint64_t(size.x);
  const uint64_t expected = rowBytes * uint64_t(size.y) * uint64_t(size.z);
  // Validation returns 0 on success and reports the uncompressed size named in the Blosc header.
  // Comparing it with the expected size before decompressing ensures that the output exactly fills
  // the buffer it is given.
  size_t stated = 0;
  if (body == nullptr || blosc_cbuffer_validate(body, length, &stated) != 0 || stated != expected)
    return false;

  block = Raster::ConstructForOverwrite(type, size);
  if (!block.Valid()) return false;
  // Without row padding the raster has the layout of the decompressed data, so Blosc can write
  // straight into it. The _ctx call uses no global Blosc state, which lets handlers on several
  // threads decode at once, and it returns the number of bytes written, so any other value means
  // failure.
  if (block.GetScanLineSizeAligned() == rowBytes) {
    return blosc_decompress_ctx(body, block.GetScanLinePtr(0, 0), expected, 1) == int(expected);
  }
  // Padded rows: decompress into scratch kept by this thread, then lay the rows out.
  thread_local std::vector<uint8_t> scratch;
  // The scratch only grows. After a larger cutout its tail holds old bytes, which the copy below
  // does not reach.
  if (scratch.size() < expected) scratch.resize(expected);
  if (blosc_decompress_ctx(body, scratch.data(), expected, 1) != int(expected)) return false;
  const uint8_t* row = scratch.data();
  // The data runs along x fastest, then y, then z. Three uint16 voxels, for example, fill 6 bytes
  // of a row; if the scan line takes 8, the last 2 are left alone.
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y, row += rowBytes)
      std::memcpy(block.GetScanLinePtr(y, z), row, rowBytes);
  return true;
}

}  // namespace

// The cost of one block of one channel so far (see kMaxCutoutRequests).
struct BossDBReader::CutoutBudget {
  int requestsLeft = kMaxCutoutRequests;
  // Set at the first refusal as too large: when the pieces must be in.
  bool splitting = false;
  // Meaningful only once `splitting` is set.
  std::chrono::steady_clock::time_point deadline;

  // May be zero or negative once the deadline has passed, so callers must test for that. Before
  // the first split it gives the full bound of a single request.
  std::chrono::steady_clock::duration TimeLeft() const {
    return splitting ? deadline - std::chrono::steady_clock::now()
                     : std::chrono::steady_clock::duration(kRequestBound);
  }
};

BossDBReader::BossDBReader() = default;

// Goes through the assignment operator, so the list of copied members exists once. A new member
// that copies should carry belongs in that list.
BossDBReader::BossDBReader(const BossDBReader& other) : IReader(other) {
  *this = other;
}

BossDBReader& BossDBReader::operator=(const BossDBReader& other) {
  if (this == &other) return *this;
  IReader::operator=(other);
  m_collection = other.m_collection;
  m_experiment = other.m_experiment;
  m_channel = other.m_channel;
  m_experimentInfo = other.m_experimentInfo;
  m_coordFrameInfo = other.m_coordFrameInfo;
  m_channelNames = other.m_channelNames;
  m_channelInfos = other.m_channelInfos;
  m_channelsCount = other.m_channelsCount;
  m_dataType = other.m_dataType;
  m_voxelUnit = other.m_voxelUnit;
  m_totalSize = other.m_totalSize;
  m_offset = other.m_offset;
  m_size = other.m_size;
  m_baseResolution = other.m_baseResolution;
  return *this;
}

BossDBReader::~BossDBReader() = default;

// Blocks the calling thread until the reply is in. An error reply or a time-out gives a null
// value, which Member and Names read as empty, so callers need no separate failure path.
Json::Value BossDBReader::GetJsonRequest(const std::string& url) {
  auto exchange = std::make_shared<Exchange>();
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(UrlRequest::GET);
  request.SetUrl(url);
  request.AddHeader("Authorization", Authorization());
  request.SetCallback([exchange](UrlResponsePtr response) {
    if (response->IsError()) {
      WarnFailure(response->ParseJson(), response->GetResponseCode());
    } else {
      // Parsed before the lock is taken, so the mutex is held just for the move.
      Json::Value reply = response->ParseJson();
      std::lock_guard<std::mutex> lock(exchange->mutex);
      exchange->json = std::move(reply);
    }
    MarkDone(*exchange);
  });
  if (!SendAndWait(request, exchange)) return Json::Value();
  // Copied out under the lock, as the handler shares ownership of the exchange and may still hold
  // it.
  std::lock_guard<std::mutex> lock(exchange->mutex);
  return exchange->json;
}

std::vector<std::string> BossDBReader::GetCollections() {
  return Names(Member(GetJsonRequest(JoinUrlPath(BaseUrl(), "collection")), "collections"));
}

std::vector<std::string> BossDBReader::GetCollectionExperiments(const std::string& collection) {
  if (!Acceptable(collection)) return {};
  const std::string url =
      JoinUrlPath(BaseUrl(), "collection", EncodeSegment(collection), "experiment");
  return Names(Member(GetJsonRequest(url), "experiments"));
}

std::vector<std::string> BossDBReader::GetCollectionExperimentsChannels(
    const std::string& collection, const std::string& experiment) {
  if (!Acceptable(collection) || !Acceptable(experiment)) return {};
  const std::string url = JoinUrlPath(BaseUrl(), "collection", EncodeSegment(collection),
                                      "experiment", EncodeSegment(experiment));
  return Names(Member(GetJsonRequest(url), "channels"));
}

// Gives 0 for a refused name, a failed request or an unlisted datatype alike. It reports 64 for
// uint64 even though OpenExperiment refuses such a channel.
int BossDBReader::GetChannelBitDepth(const std::string& collection, const std::string& experiment,
                                     const std::string& channel) {
  if (!Acceptable(collection) || !Acceptable(experiment) || !Acceptable(channel)) return 0;
  const std::string url =
      JoinUrlPath(BaseUrl(), "collection", EncodeSegment(collection), "experiment",
                  EncodeSegment(experiment), "channel", EncodeSegment(channel));
  const std::string datatype = Lower(ScalarText(Member(GetJsonRequest(url), "datatype")));
  if (datatype == "uint8") return 8;
  if (datatype == "uint16") return 16;
  if (datatype == "uint32") return 32;
  if (datatype == "uint64") return 64;
  return 0;
}

// Reports failure through the state it leaves, as it returns nothing. The extent is filled in
// last, so after an early return m_totalSize is still zero and a region of positive extent fails
// the bounds checks in ReadBlock and GetBossDBDataProvider.
void BossDBReader::OpenExperiment(const std::string& collection, const std::string& experiment,
                                  const std::string& channel, glm::ivec3 offset, glm::ivec3 size) {
  m_collection = collection;
  m_experiment = experiment;
  m_channel = channel;
  m_offset = offset;
  m_size = size;
  m_totalSize = glm::ivec3(0);
  m_channelsCount = 1;
  if (!Acceptable(collection) || !Acceptable(experiment) || !Acceptable(channel)) return;

  const std::string base = BaseUrl();
  GetJsonRequest(JoinUrlPath(base, "collection"));  // the service answers before it serves

  const std::string experimentUrl = JoinUrlPath(base, "collection", EncodeSegment(collection),
                                                "experiment", EncodeSegment(experiment));
  m_experimentInfo = GetJsonRequest(experimentUrl);
  // The experiment only names its coordinate frame; extent, voxel size and unit come from a second
  // request for that frame.
  const std::string frame = ScalarText(Member(m_experimentInfo, "coord_frame"));
  if (Acceptable(frame))
    m_coordFrameInfo = GetJsonRequest(JoinUrlPath(base, "coord", EncodeSegment(frame)));
  m_voxelUnit = ScalarText(Member(m_coordFrameInfo, "voxel_unit"));

  // Joined as plain text, so this relies on experimentUrl ending in a slash.
  const std::string channelsUrl = experimentUrl + "channel/";
  const std::vector<std::string> listed = Names(Member(GetJsonRequest(channelsUrl), "channels"));
  if (listed.empty()) {
    PRINTFUNC_LOCATED(1, "Experiment has no channels");
    return;
  }
  std::string openedType;  // lower-cased "datatype" of the opened channel
  bool openedListed = false;
  for (const std::string& name : listed) {
    if (!Acceptable(name)) continue;
    Json::Value info = GetJsonRequest(channelsUrl + EncodeSegment(name));
    const std::string datatype = Lower(ScalarText(Member(info, "datatype")));
    // Noted before 64-bit channels are skipped, so that an opened uint64 channel is reported as
    // "64-bit" and not as missing from the experiment.
    if (name == channel) {
      openedListed = true;
      openedType = datatype;
      // Negative values are raised to 0, which keeps -1 free to mark a channel that cannot be
      // read.
      m_baseResolution = std::max(0, ClampedInt(Number(Member(info, "base_resolution"))));
    }
    // Names and infos are pushed together and share one index. Included-channel indices therefore
    // count the kept channels, not the service's list: with a (uint8), b (uint64) and c (uint8),
    // index 1 is c.
    if (datatype == "uint64") continue;
    m_channelNames.push_back(name);
    m_channelInfos.push_back(std::move(info));
  }

  // The order of the tests matters: DataTypeOf also rejects uint64, so that case comes first to
  // get its own wording. On success the same call sets m_dataType.
  const char* problem = nullptr;
  if (!openedListed)
    problem = "not in the experiment";
  else if (openedType == "uint64")
    problem = "64-bit";
  else if (!DataTypeOf(openedType, m_dataType))
    problem = "unknown type";
  if (problem != nullptr) {
    PRINTFUNC_LOCATED(2, "BossDB channel %s cannot be read (%s)", channel.c_str(), problem);
    // Makes ReadBlock return an invalid raster before sending any request.
    m_baseResolution = -1;
    return;
  }

  // Long unit names become short labels; other text is kept as it came. The micro sign is the
  // single Latin-1 byte B5, not UTF-8.
  if (m_voxelUnit == "nanometers")
    m_voxelUnit = "nm";
  else if (m_voxelUnit == "micrometers")
    m_voxelUnit = "\xB5m";
  else if (m_voxelUnit == "millimeters")
    m_voxelUnit = "mm";
  else if (m_voxelUnit == "centimeters")
    m_voxelUnit = "cm";

  if (m_coordFrameInfo.isObject()) {
    // Subtracted as doubles and clamped afterwards, so extreme coordinates cannot overflow an int.
    // An x_start of 100 and an x_stop of 1124 give an extent of 1024.
    const auto extent = [this](const char* start, const char* stop) {
      return ClampedInt(Number(Member(m_coordFrameInfo, stop)) -
                        Number(Member(m_coordFrameInfo, start)));
    };
    m_totalSize = glm::ivec3(extent("x_start", "x_stop"), extent("y_start", "y_stop"),
                             extent("z_start", "z_stop"));
  }
}

glm::vec3 BossDBReader::GetVoxelDimensions() {
  glm::vec3 dimensions(1.0f);
  const char* keys[3] = {"x_voxel_size", "y_voxel_size", "z_voxel_size"};
  for (int axis = 0; axis < 3; ++axis) {
    const Json::Value& value = Member(m_coordFrameInfo, keys[axis]);
    // A missing or null size keeps the default of 1.
    if (!value.isNull()) dimensions[axis] = float(Number(value));
  }
  return dimensions;
}

ProjectIO::Channels BossDBReader::GetChannelsCount() const {
  // Clamped because the count follows the selection, which may be longer than the four channels a
  // raster can combine; ReadBlock refuses such a selection.
  return ProjectIO::Channels(std::clamp(m_channelsCount, 1, 4));
}

void BossDBReader::SetIncludedChannels(const std::vector<int>& channels) {
  // Indices are not checked here but at each ReadBlock. An empty list selects the opened channel
  // alone.
  m_includedChannels = channels;
  m_channelsCount = channels.empty() ? 1 : int(channels.size());
}

Raster BossDBReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  // Tested apart from the assertion, so that the call still returns an invalid raster where the
  // assertion does not stop the program.
  const bool inside = glm::all(glm::lessThanEqual(m_offset + m_size, m_totalSize));
  OVASSERT(glm::all(glm::lessThanEqual(m_offset + m_size, m_totalSize)), "Invalid dimensions.");
  if (!inside || m_baseResolution < 0 || glm::any(glm::lessThanEqual(size, glm::ivec3(0))))
    return Raster();
  // Block offsets are relative to the opened region: with a region at 100, a block at 64 is
  // requested from 164.
  offset += m_offset;

  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  std::vector<Raster> slots;
  if (m_includedChannels.empty()) {
    CutoutBudget budget;
    return GetRasterFromRequest(offset, size, frame, {m_channel, m_baseResolution}, type, budget,
                                0);
  }
  if (m_includedChannels.size() > 4) return Raster();
  // All indices are checked before the first download, so a bad one costs no requests.
  for (int index : m_includedChannels) {
    if (index < 0 || size_t(index) >= m_channelNames.size()) return Raster();
  }
  for (int index : m_includedChannels) {
    const Json::Value& info = m_channelInfos[size_t(index)];
    ProjectIO::DataType channelType;
    // The slots must share one data type to be combined. A channel of another type is filled with
    // zeros instead of being dropped, which keeps the later channels in their positions.
    if (!DataTypeOf(Lower(ScalarText(Member(info, "datatype"))), channelType) ||
        channelType != m_dataType) {
      m_warnOtherType("BossDB channel %s is not of the opened channel's type; it reads as zeros",
                      m_channelNames[size_t(index)].c_str());
      slots.push_back(Raster::ConstructEmpty(type, size));
      continue;
    }
    const CutoutSource source{m_channelNames[size_t(index)],
                              std::max(0, ClampedInt(Number(Member(info, "base_resolution"))))};
    // A fresh budget for each channel, so a costly one does not use up the requests of the next.
    CutoutBudget budget;
    slots.push_back(GetRasterFromRequest(offset, size, frame, source, type, budget, 0));
    // One channel stopped by a bound fails the whole block, so no partly filled raster is passed
    // on as complete.
    if (!slots.back().Valid()) return Raster();  // failed past a bound; warned
  }
  return CombineChannelSlots(slots);
}

// Has three outcomes: the voxels, a valid raster of zeros when the attempts run out, or an invalid
// raster when a bound or the split depth is exceeded. `depth` counts the splits above this piece
// and is 0 for the whole block.
Raster BossDBReader::GetRasterFromRequest(const glm::ivec3& offset, const glm::ivec3& size,
                                          int frame, const CutoutSource& source,
                                          Raster::DataType type, CutoutBudget& budget, int depth) {
  // Ranges exclude their end: start 128 and length 64 give "128:192". The sum is taken in 64 bits
  // so that it cannot overflow.
  const auto range = [](int start, int length) {
    return std::to_string(start) + ":" + std::to_string(int64_t(start) + length);
  };
  const std::string url = JoinUrlPath(
      BaseUrl(), "cutout", EncodeSegment(m_collection), EncodeSegment(m_experiment),
      EncodeSegment(source.channel), std::to_string(source.resolution), range(offset.x, size.x),
      range(offset.y, size.y), range(offset.z, size.z), range(frame, 1));
  // A single voxel has nothing left to divide.
  const bool splittable = glm::any(glm::greaterThan(size, glm::ivec3(1)));
  // Counts all attempts, the first included, so a setting of 0 or 1 means one request and no
  // retry.
  const int attempts = std::max(1, ConfigManager::GetIntVariable("bossdbRetries"));
  const int delayMs = std::max(0, ConfigManager::GetIntVariable("bossdbRetryDelayMs"));

  for (int attempt = 1; attempt <= attempts; ++attempt) {
    // Checked before every attempt. The budget is passed by reference through all levels of
    // splitting, so retries and pieces draw on the same allowance.
    const char* bound = budget.requestsLeft <= 0         ? "too many cutout requests"
                        : budget.TimeLeft().count() <= 0 ? "its pieces took too long"
                                                         : nullptr;
    if (bound != nullptr) {
      PrintFunc(1, "BossDB block %s is not read (%s); it may be asked for again.", url.c_str(),
                bound);
      return Raster();
    }
    --budget.requestsLeft;
    auto exchange = std::make_shared<Exchange>();
    UrlRequest request = UrlRequest::Create();
    request.SetMethod(UrlRequest::GET);
    request.SetUrl(url);
    request.AddHeader("Authorization", Authorization());
    request.AddHeader("Accept", "application/blosc");
    // Captures by value, because the handler may run after a time-out, when this function's locals
    // are gone. Decoding also happens here, outside the lock.
    request.SetCallback([exchange, url, type, size](UrlResponsePtr response) {
      Raster block;
      bool split = false;
      if (response->IsError()) {
        const Json::Value reply = response->ParseJson();
        const Json::Value& codeValue = Member(reply, "code");
        // The code inside the reply body takes precedence over the HTTP status, as only the
        // service's own code tells a too large cutout from other failures.
        const int code =
            codeValue.isNumeric() ? ClampedInt(codeValue.asDouble()) : response->GetResponseCode();
        if (code == kCodeTooLarge) {
          split = true;  // fetched as octants by the waiting thread
        } else {
          WarnFailure(reply, code);
          PRINTFUNC_LOCATED(1, "BossDB request failed; retrying...");
        }
      } else {
        const uint8_t* body = nullptr;
        size_t length = 0;
        response->GetData(body, length);
        if (!DecodeCutout(body, length, type, size, block)) {
          // Decoding can fail after the raster was allocated. Resetting it makes the waiter see no
          // valid block and try again.
          block = Raster();
          PRINTFUNC_LOCATED(1, "BossDB cutout %s is malformed", url.c_str());
        }
      }
      {
        std::lock_guard<std::mutex> lock(exchange->mutex);
        exchange->raster = std::move(block);
        exchange->split = split;
      }
      MarkDone(*exchange);
    });

    if (SendAndWait(request, exchange, budget.TimeLeft())) {
      std::unique_lock<std::mutex> lock(exchange->mutex);
      if (exchange->raster.Valid()) return exchange->raster;
      if (exchange->split) {
        // Released before the split, which sends and waits for many further requests.
        lock.unlock();
        // A 256^3 block is depth 0, and its pieces are 128^3 at depth 1, 64^3 at depth 2 and 32^3
        // at depth 3. A refusal at depth 3 ends the read.
        if (!splittable || depth >= kMaxSplitDepth) {
          PrintFunc(1,
                    "BossDB block %s is not read: the service refuses even its pieces of "
                    "%d x %d x %d voxels as too large; it may be asked for again.",
                    url.c_str(), size.x, size.y, size.z);
          return Raster();
        }
        // The clock starts once; splits further down keep the first deadline, so nesting cannot
        // extend the time.
        if (!budget.splitting) {
          budget.splitting = true;
          budget.deadline = std::chrono::steady_clock::now() + kSplitTimeBound;
        }
        // Returns the pieces' result directly, without another attempt at the refused size.
        return GetRasterChunksFromRequest(offset, size, frame, source, type, budget, depth + 1);
      }
    }
    // No pause follows the last attempt. The delay is cut to the time left, and the inner max
    // turns an already passed deadline into no wait.
    if (attempt < attempts)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(delayMs), std::max(budget.TimeLeft(), {})));
  }
  PRINTFUNC_LOCATED(2, "BossDB cutout %s failed after %d attempts", url.c_str(), attempts);
  // Unlike Raster(), this one is valid, so the caller takes the area as read and shows zeros
  // there.
  return Raster::ConstructEmpty(type, size);
}

// Fetches the block as up to eight pieces, one after another, and assembles them. `depth` is
// already that of the pieces, and a piece that is refused in turn comes back here one level
// deeper.
Raster BossDBReader::GetRasterChunksFromRequest(const glm::ivec3& offset, const glm::ivec3& size,
                                                int frame, const CutoutSource& source,
                                                Raster::DataType type, CutoutBudget& budget,
                                                int depth) {
  Raster result = Raster::ConstructEmpty(type, size);
  // Per axis the parts [0, h) and [h, size) with h = size / 2; an axis of length 1 is one part.
  glm::ivec3 half = size / 2;
  // For a length of 5 the half is 2, giving the parts [0, 2) and [2, 5); the odd voxel goes to the
  // second part. An axis of length 1 is not halved, as that would create an empty part.
  glm::ivec3 parts(1);
  for (int axis = 0; axis < 3; ++axis) {
    if (size[axis] > 1) parts[axis] = 2;
  }
  // Without retries, a block split twice throughout costs 1 + 8 + 64 = 73 requests, within the
  // limit of 256.
  for (int i = 0; i < parts.x; ++i)
    for (int j = 0; j < parts.y; ++j)
      for (int k = 0; k < parts.z; ++k) {
        const glm::ivec3 part(i, j, k);
        glm::ivec3 start, length;
        for (int axis = 0; axis < 3; ++axis) {
          if (parts[axis] == 1) {
            start[axis] = 0;
            length[axis] = size[axis];
          } else {
            start[axis] = part[axis] == 0 ? 0 : half[axis];
            length[axis] = part[axis] == 0 ? half[axis] : size[axis] - half[axis];
          }
        }
        const Raster piece =
            GetRasterFromRequest(offset + start, length, frame, source, type, budget, depth);
        // One piece past a bound fails the block: the rest is not fetched.
        if (!piece.Valid()) return Raster();
        // `start` is relative to this raster, whereas the request above added the block's offset.
        result.Place(piece, start);
      }
  return result;
}

// Opens the reader and returns an empty provider when the region ends beyond the experiment's
// extent. A failed opening leaves that extent at zero, so it is turned away by the same test.
DataProvider GetBossDBDataProvider(const std::string& collection, const std::string& experiment,
                                   const std::string& channel, glm::ivec3 offset, glm::ivec3 size) {
  auto reader = std::make_shared<BossDBReader>();
  reader->OpenExperiment(collection, experiment, channel, offset, size);
  // Compared as floats, as the region's end is a coordinate of the frame.
  const glm::vec3 end = glm::vec3(offset) + glm::vec3(size);
  const glm::vec3 total = glm::vec3(reader->GetTotalSize());
  if (end.x > total.x || end.y > total.y || end.z > total.z) return DataProvider();
  return DataProvider(reader);
}
