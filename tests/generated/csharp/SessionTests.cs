// The multi-user records, the packet header, the meeting room's progress bar and the version
// check through the generated proxies, as a host program uses them.
using System;

static class SessionTests {
  public static void Run() {
    Harness.Scope("records", Records);
    Harness.Scope("header", Header);
    Harness.Scope("progress", Progress);
    Harness.Scope("version", Version);
  }

  static void Records() {
    var info = new ServerInfo();
    Harness.Equal(0u, info.address, "address");
    Harness.Equal("", info.name, "name");
    Harness.Equal(0.0, info.pingTime, "pingTime");
    info.name = "room";
    info.userCount = 3;
    var list = new ServerInfoList();
    list.Add(info);
    Harness.Equal("room", list[0].name, "a listed copy keeps the name");
    var e = Harness.Throws<ArgumentNullException>("accessCode = null",
                                                  () => info.accessCode = null);
    if (e != null) Harness.Equal("null string", e.Message, "Message");
    var credentials = new UserAuthenticator_UserCredentials();
    Harness.Equal(1, credentials.version, "a new credential record's version");
    var session = new UsageReporter_Session();
    Harness.Equal(0, session.buildNumber, "buildNumber");
    Harness.Check(session.events_get().Count == 0, "no events");
    list.Dispose();
    info.Dispose();
    credentials.Dispose();
    session.Dispose();
  }

  static void Header() {
    var header = new UDPPacketHeader();
    Harness.Equal(0u, header.groupSize_get(), "a host's header is zeroed");
    header.groupID_set(0x1FFFF);
    Harness.Equal(0xFFFFu, header.groupID_get(), "groupID keeps its low 16 bits");
    header.type_set(104);
    Harness.Equal(104u, header.type_get(), "type");
    Harness.Equal("ov01", libOrvanta.ov_protocol_id, "protocol id");
    header.Dispose();
  }

  class ProgressListener : CSharpCallback {
    public float last = float.NaN;
    public int calls;
    public override void PerformVoidCallbackFloatArg(float value) {
      last = value;
      ++calls;
    }
  }

  static void Progress() {
    var room = new RoomManager();
    var update = new ProgressListener();
    room.SetUpdateProgressBarCallback(update);
    room.UpdateProgressBar(0.5f);
    Harness.Equal(50.0f, update.last, "0.5 reaches the host as 50");
    room.UpdateProgressBar(1.0f);
    room.UpdateProgressBar(float.NaN);
    Harness.Equal(1, update.calls, "1.0 and NaN report nothing");
    var raster = new Raster();
    room.DisplayOffscreenCapture(raster);
    Harness.Equal(-100.0f, update.last, "a frame without a progress");
    room.SetUpdateProgressBarCallback(null);
    room.Dispose();
    update.Dispose();
    raster.Dispose();
  }

  static void Version() {
    var local = new VersionChecker("local");
    Harness.Equal(2147483647, local.GetBuildNumber(), "a local build's number");
    Harness.Check(local.IsLocalBuild(), "IsLocalBuild");
    Harness.Equal(7, local.AskShouldUpdate(), "without a box: not now");
    local.Dispose();
    var numbered = new VersionChecker("1234abc");
    Harness.Equal(1234, numbered.GetBuildNumber(), "leading digits");
    Harness.Check(!numbered.IsLocalBuild(), "not local");
    numbered.Dispose();
  }
}
